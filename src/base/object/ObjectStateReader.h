#pragma once

#include "base/object/ObjectReader.h"
#include "base/pot/Pot.h"

namespace quarn {

/// Reads an object's state from a dictionary `Pot` written by
/// ObjectStateWriter in the same mode. Anything that is not a dictionary
/// reads as empty state.
class ObjectStateReader : public ObjectReader {
public:
    explicit ObjectStateReader(const Pot& state, Mode mode = Mode::Fields);

    bool readClassTag(const char* className) override;
    bool hasField(const char* field) const override;
    int32_t readInt(const char* field, int32_t fallback = 0) const override;
    Pot readPot(const char* field) const override;

private:
    Pot m_state;
    // The fields being read: the whole state, or one class's section.
    Pot m_section;
};

} // namespace quarn
