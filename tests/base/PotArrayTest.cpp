/*
 * Checks PotArray, an array handle over an interpreter list. Copies share one list until a change,
 * and the change makes a private list first unless InPlace::Yes asks to edit the shared one.
 * Further tests pin how set, insert, remove and setSize treat indexes past the end, and show that
 * handles of other kinds ignore changes. They also check that an adopted tuple turns into a list
 * before it is changed, and the order sort gives mixed kinds.
 */
#include "base/pot/PotArray.h"
#include "base/pot/Pot.h"
#include "base/pot/PotString.h"

#include <Python.h>
#include <gtest/gtest.h>

namespace quarn {
namespace {

// Builds a fresh array of Int values in the given order, so each case starts from a list of its
// own.
PotArray numbers(std::initializer_list<int> values)
{
    PotArray array;
    for (int value : values)
        array.append(Pot(value));
    return array;
}

TEST(PotArray, CopyOnWriteUnlessInPlace)
{
    PotArray first = numbers({1, 2});
    PotArray copy(first);
    // The copy still shares first's list here, so append gives copy its own list and first keeps
    // two entries.
    copy.append(Pot(3));
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(copy.size(), 3u);

    PotArray shared(first);
    // InPlace::Yes edits the shared list itself, so first sees the third entry and both handles
    // keep one object.
    shared.append(Pot(3), InPlace::Yes);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(first.at(2).asInt(), 3);
    EXPECT_EQ(shared.pyObject(), first.pyObject());
}

TEST(PotArray, EveryChangeCopiesASharedList)
{
    using Change = void (*)(PotArray&);
    // Each change runs on a copy sharing {3, 1, 2}. Whatever the change, the original must keep
    // its order and the copy must end on a different object.
    const Change changes[] = {
        [](PotArray& a) { a.set(0, Pot(9)); }, [](PotArray& a) { a.insert(0, Pot(9)); },
        [](PotArray& a) { a.append(Pot(9)); }, [](PotArray& a) { a.remove(0); },
        [](PotArray& a) { a.setSize(1); },     [](PotArray& a) { a.sort(); },
    };
    for (Change change : changes) {
        PotArray original = numbers({3, 1, 2});
        PotArray copy(original);
        change(copy);
        EXPECT_EQ(original.size(), 3u);
        EXPECT_EQ(original.at(0).asInt(), 3);
        EXPECT_EQ(original.at(1).asInt(), 1);
        EXPECT_NE(copy.pyObject(), original.pyObject());
    }
}

TEST(PotArray, SetPastTheEndPadsWithNulls)
{
    // Starting from a null value, set at index 5 grows the array to six entries and fills indexes
    // 0 to 4 with nulls.
    PotArray array(Pot{});
    array.set(5, Pot("x"));
    ASSERT_EQ(array.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(array.at(i).isNull()) << i;
    EXPECT_EQ(array.at(5).asString(), "x");
    // Setting null inside the range stores a null entry; it neither removes the entry nor shrinks
    // the array.
    array.set(1, Pot());
    EXPECT_TRUE(array.at(1).isNull());
    EXPECT_EQ(array.size(), 6u);
}

TEST(PotArray, InsertRemoveAndSetSize)
{
    PotArray array = numbers({1, 2, 3});
    array.insert(1, Pot(10));
    // An index past the end appends, so 20 lands at index 4 of five.
    array.insert(99, Pot(20));
    ASSERT_EQ(array.size(), 5u);
    EXPECT_EQ(array.at(1).asInt(), 10);
    EXPECT_EQ(array.at(4).asInt(), 20);
    array.remove(0);
    // Removing an index past the end is ignored; only remove(0) shrinks the array from five to
    // four.
    array.remove(99);
    EXPECT_EQ(array.size(), 4u);
    EXPECT_EQ(array.at(0).asInt(), 10);

    PotArray five = numbers({1, 2, 3, 4, 5});
    PotArray alias(five);
    // Shrinking in place from five to three shows through alias, and all three remaining entries
    // must read null rather than 1, 2, 3.
    five.setSize(3, InPlace::Yes);
    ASSERT_EQ(alias.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(alias.at(i).isNull());

    // The size constructor makes that many null entries.
    PotArray sized(2);
    EXPECT_EQ(sized.size(), 2u);
    EXPECT_TRUE(sized.at(1).isNull());
}

TEST(PotArray, ChangesOnOtherKindsDoNothing)
{
    // A handle holding an Int stays an Int: append, set and sort leave its kind and value as they
    // were.
    PotArray number(Pot(5));
    number.append(Pot(1));
    number.set(0, Pot(1));
    number.sort();
    EXPECT_EQ(number.kind(), PotKind::Int);
    EXPECT_EQ(number.asInt(), 5);
}

TEST(PotArray, TuplesBecomeListsBeforeAChange)
{
    // The first value brings the interpreter up for the calls below.
    ASSERT_EQ(Pot(PotKind::Array).kind(), PotKind::Array);
    // Py_BuildValue needs the interpreter, which the Pot made on the line above starts.
    PyObject* tuple = Py_BuildValue("(iii)", 3, 1, 2);
    ASSERT_NE(tuple, nullptr);
    PotArray array(Pot::adopt(tuple));
    EXPECT_EQ(array.kind(), PotKind::Array);
    EXPECT_EQ(array.size(), 3u);
    EXPECT_EQ(array.at(0).asInt(), 3);
    PotArray untouched(array);
    // The shared tuple cannot be changed, so the in-place sort first gives array its own list,
    // while untouched keeps the tuple in its order 3, 1, 2.
    array.sort(InPlace::Yes);
    EXPECT_TRUE(PyList_Check(array.pyObject()));
    EXPECT_TRUE(PyTuple_Check(untouched.pyObject()));
    EXPECT_EQ(array.at(0).asInt(), 1);
    EXPECT_EQ(untouched.at(0).asInt(), 3);

    PotArray removing(Pot::adopt(Py_BuildValue("(ii)", 1, 2)));
    // remove also turns the tuple into a list, leaving the single entry 2.
    removing.remove(0);
    EXPECT_EQ(removing.size(), 1u);
    EXPECT_EQ(removing.at(0).asInt(), 2);
}

TEST(PotArray, SortsMixedKindsByTheTotalOrder)
{
    PotArray array;
    array.append(Pot("b"));
    array.append(Pot(2.5));
    array.append(Pot(), InPlace::Yes);
    array.append(Pot(PotKind::Dict));
    array.append(Pot(true));
    array.append(Pot("a"));
    array.append(Pot(1));
    array.append(Pot(PotKind::Array));
    array.append(Pot(PotKind::Error));
    // Sort follows compare's total order: null, then numbers with bools placed by value, then
    // errors, arrays, dicts, and strings last.
    array.sort();
    ASSERT_EQ(array.size(), 9u);
    EXPECT_TRUE(array.at(0).isNull());
    EXPECT_EQ(array.at(1).kind(), PotKind::Bool); // true reads 1, before the int 1
    EXPECT_EQ(array.at(2).kind(), PotKind::Int);
    EXPECT_EQ(array.at(3).asDouble(), 2.5);
    EXPECT_EQ(array.at(4).kind(), PotKind::Error);
    EXPECT_EQ(array.at(5).kind(), PotKind::Array);
    EXPECT_EQ(array.at(6).kind(), PotKind::Dict);
    EXPECT_EQ(array.at(7).asString(), "a");
    EXPECT_EQ(array.at(8).asString(), "b");
    // Each neighbouring pair must compare less or equal, which holds however equal entries land.
    for (size_t i = 1; i < array.size(); ++i)
        EXPECT_LE(array.at(i - 1).compare(array.at(i)), 0) << i;
}

} // namespace
} // namespace quarn
