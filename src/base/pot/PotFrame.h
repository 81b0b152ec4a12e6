#pragma once

#include "base/pot/PotDict.h"

namespace quarn {

/// A record: a dictionary whose key "_frame_" holds the class name.
class PotFrame : public PotDict {
public:
    /// A new frame of class "_default_frame_".
    PotFrame();
    /// A new frame of class `className` ("_default_frame_" when null or
    /// empty).
    explicit PotFrame(const char* className);
    /// Shares `value` (no new frame is made).
    PotFrame(const Pot& value) : PotDict(value) {}
    PotFrame(Pot&& value) noexcept : PotDict(std::move(value)) {}

    /// A new frame whose class name is `name` ("_default_frame_" when its
    /// size is 0).
    static PotFrame ofClass(const Pot& name);

    /// The class name (the value under "_frame_"); null for a non-frame.
    Pot className() const;
};

} // namespace quarn
