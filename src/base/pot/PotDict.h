#pragma once

#include "base/pot/Pot.h"

namespace quarn {

/// The dictionary operations of a `Pot`; a frame is a dictionary too.
/// Holds the same single reference as `Pot`; changes copy on write as for
/// `PotArray` (null becomes a new empty dictionary; on a value that is not a
/// dictionary changes do nothing).
class PotDict : public Pot {
public:
    /// A new empty dictionary.
    PotDict();
    PotDict(const Pot& value) : Pot(value) {}
    PotDict(Pot&& value) noexcept : Pot(std::move(value)) {}

    /// Stores the pair. A null key changes nothing; a null value removes the
    /// key. On a frame the key is recorded in the frame class registry.
    void set(const Pot& key, const Pot& value, InPlace inPlace = InPlace::No);
    /// Removes the key when present.
    void remove(const Pot& key, InPlace inPlace = InPlace::No);

    /// Appends `value` to the array under `key` as
    /// `PotArray a(at(key)); a.append(value); set(key, a);` does, but
    /// where the array stands when neither this dictionary nor the array is
    /// shared with anyone (no copy of either, no new entry).
    void appendToArray(const Pot& key, const Pot& value);

    /// An array of the keys, in the dictionary's order. For a frame whose
    /// class is in the frame class registry: every slot name ever set on a
    /// frame of that class (without "_frame_"). Null for a non-dictionary.
    Pot keys() const;

    /// Walks the pairs in insertion order: start with `cursor` 0 and call
    /// until it answers false. The dictionary must not change meanwhile.
    bool next(size_t& cursor, Pot& key, Pot& value) const;

private:
    /// Makes this handle hold a dictionary that may be changed; false when
    /// the value is of another kind (or memory ran out).
    bool makeWritable(InPlace inPlace);
};

} // namespace quarn
