#pragma once

#include "base/object/Object.h"
#include "base/pot/PotDict.h"

namespace quarn {

/// What a reader of the text format may lean on: a table of named
/// definitions, the import of other files, and a place for every frame read.
///
/// This base keeps definitions in a dictionary, imports nothing (every
/// import fails) and ignores frames; a subclass decides how files are found
/// and read and what frames are good for.
class PotContext : public Object {
public:
    QUARN_OBJECT(PotContext);

    PotContext() = default;

    /// The table of definitions.
    const PotDict& definitions() const { return m_definitions; }
    bool hasDefinition(const Pot& name) const { return m_definitions.hasKey(name); }
    /// Stores `value` under `name` (a null value removes the name).
    void define(const Pot& name, const Pot& value);

    /// The value defined under `name`; null when none.
    virtual Pot lookup(const Pot& name) const;
    /// Reads the file named `fileName` into this context; true on success.
    /// Always false here.
    virtual bool importFile(const Pot& fileName);
    /// Receives each frame a reader completes. Does nothing here.
    virtual void addFrame(const Pot& frame);

private:
    PotDict m_definitions;
};

} // namespace quarn
