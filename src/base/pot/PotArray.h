#pragma once

#include "base/pot/Pot.h"

#include <initializer_list>

namespace quarn {

/// The array operations of a `Pot`. Holds the same single reference as
/// `Pot`; a `PotArray` made from a value shares it, whatever its kind. A
/// change turns null into an array; on a value of another kind (a number, a
/// dictionary, ...) changes do nothing.
///
/// Every change first makes the array writable: null becomes a new empty
/// list, a tuple a new list, and a list shared with another handle a shallow
/// copy, unless `InPlace::Yes` is given, which changes a list where it stands
/// (and is then seen through every handle sharing it).
class PotArray : public Pot {
public:
    /// A new empty array.
    PotArray();
    PotArray(const Pot& value) : Pot(value) {}
    PotArray(Pot&& value) noexcept : Pot(std::move(value)) {}
    /// A new array of `size` nulls.
    explicit PotArray(size_t size);
    /// A new array of `values`, in order (where the constructor from a
    /// `Pot` would share that value instead).
    static PotArray of(std::initializer_list<Pot> values);

    /// Stores `value` at `index`, padding with nulls when `index` is past the
    /// end.
    void set(size_t index, const Pot& value, InPlace inPlace = InPlace::No);
    /// Inserts before `index`; appends when `index` is past the end.
    void insert(size_t index, const Pot& value, InPlace inPlace = InPlace::No);
    void append(const Pot& value, InPlace inPlace = InPlace::No);
    /// Removes element `index`; nothing when out of range.
    void remove(size_t index, InPlace inPlace = InPlace::No);
    /// With `InPlace::Yes` on a list: empties it where it stands and fills it
    /// with `size` nulls; otherwise the value becomes a new list of `size`
    /// nulls.
    void setSize(size_t size, InPlace inPlace = InPlace::No);
    /// Sorts by `Pot::compare` (a total order: mixed kinds never fail).
    void sort(InPlace inPlace = InPlace::No);

private:
    /// Makes this handle hold a list that may be changed; false when the
    /// value is of another kind (or memory ran out): then nothing changes.
    bool makeWritable(InPlace inPlace);
};

} // namespace quarn
