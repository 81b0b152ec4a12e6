/*
 * Checks SysEventSet as a set of SysEventType values: each predefined EventSets entry holds
 * exactly its listed types, and joining with |, without, intersects and isEmpty behave as set
 * operations.
 */
#include "sys/loop/SysEventSet.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Every type a set may hold, with SysNoEvent left out; the exactness test covers only the types
// listed here.
constexpr SysEventType EveryType[] = {
    SysInputAvailable, SysDataRead,     SysDataWritten, SysEndOfInput, SysOutputClosed,
    SysConnected,      SysTimerExpired, SysChildEnded,  SysStop,       SysQuit,
    SysError,          SysMessage,      SysWork,        SysTimeout,    SysWindowMessage,
};

struct NamedSet {
    const char* name;
    SysEventSet set;
    std::vector<SysEventType> holds;
};

// Returns EveryType minus the listed types, keeping EveryType's order: an empty list gives all
// fifteen types, and {SysWork} gives fourteen.
std::vector<SysEventType> everyTypeBut(std::initializer_list<SysEventType> left)
{
    std::vector<SysEventType> types;
    for (SysEventType type : EveryType) {
        if (std::find(left.begin(), left.end(), type) == left.end())
            types.push_back(type);
    }
    return types;
}

// Each named set holds exactly the types its name and comment promise, and
// no bit beyond them: a set is compared type by type and as a whole.
TEST(SysEventSetTest, NamedSetsHoldExactlyTheirTypes)
{
    const NamedSet cases[] = {
        {"All", EventSets::All, everyTypeBut({})},
        {"AllButWork", EventSets::AllButWork, everyTypeBut({SysWork})},
        {"AllButWorkAndWindow", EventSets::AllButWorkAndWindow, everyTypeBut({SysWork, SysWindowMessage})},
        {"ReadWait", EventSets::ReadWait, {SysInputAvailable, SysDataRead, SysEndOfInput, SysStop, SysError}},
        {"WriteWait", EventSets::WriteWait, {SysDataWritten, SysOutputClosed, SysStop, SysError}},
        {"Work", EventSets::Work, {SysWork}},
    };
    for (const NamedSet& c : cases) {
        // Built with operator| from the expected types alone, so comparing bits() with the named
        // set exposes any extra bit that belongs to no listed type.
        SysEventSet rebuilt;
        for (SysEventType type : EveryType) {
            const bool expected = std::find(c.holds.begin(), c.holds.end(), type) != c.holds.end();
            EXPECT_EQ(c.set.contains(type), expected) << c.name << " and type " << type;
            if (expected)
                rebuilt = rebuilt | type;
        }
        EXPECT_EQ(c.set.bits(), rebuilt.bits()) << c.name << " holds bits of no type";
    }
}

TEST(SysEventSetTest, JoiningRemovingAndComparing)
{
    const SysEventSet readAndWrite = SysDataRead | SysDataWritten;
    EXPECT_TRUE(readAndWrite.contains(SysDataRead));
    EXPECT_TRUE(readAndWrite.contains(SysDataWritten));
    EXPECT_FALSE(readAndWrite.contains(SysError));
    EXPECT_FALSE(readAndWrite.contains(SysNoEvent)) << "no set holds the empty type";

    EXPECT_EQ(readAndWrite.without(SysDataRead), SysEventSet(SysDataWritten));
    EXPECT_TRUE(readAndWrite.without(readAndWrite).isEmpty());
    EXPECT_EQ(readAndWrite.without(SysError), readAndWrite) << "removing a type not held changes nothing";

    EXPECT_TRUE(readAndWrite.intersects(EventSets::ReadWait));
    EXPECT_FALSE(EventSets::Work.intersects(EventSets::AllButWork));
    // The empty set intersects nothing, not even All.
    EXPECT_FALSE(SysEventSet().intersects(EventSets::All));
    EXPECT_TRUE(SysEventSet().isEmpty());
    EXPECT_FALSE(SysEventSet(SysWork).isEmpty());
}

} // namespace
} // namespace quarn
