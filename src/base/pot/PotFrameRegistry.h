#pragma once

#include "base/pot/Pot.h"

namespace quarn {

/// Process-wide record of the slot names ever set on frames of each class,
/// so that `PotDict::keys` of a frame lists every slot of its class. Entries
/// only grow; the registry lives until the process ends.
class PotFrameRegistry {
public:
    /// Notes that `key` was set on `frame` (whose class name is taken from
    /// it). A class seen for the first time takes every key of the frame
    /// that has a value; "_frame_" is never recorded.
    static void record(const Pot& frame, const Pot& key);
    /// Records every key of `frame` when its class has no entry yet (a frame
    /// that arrived from a script).
    static void recordAll(const Pot& frame);
    /// The recorded slot names of class `className` as an array, or null
    /// when the class has no entry.
    static Pot keysOf(const Pot& className);
};

} // namespace quarn
