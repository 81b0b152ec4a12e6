/*
 * Tests the class registry and basic object behaviour: classes registered through
 * QUARN_REGISTER_CLASS are looked up and created by name through ObjectManager, and their parent
 * chains drive isKindOf. Further tests cover identity and equality of Object, how copying treats
 * flags, flag persistence through ObjectStateWriter and ObjectStateReader in plain and
 * class-tagged modes, and the manager's cleanup queue, whose deleteLater and releaseLater entries
 * take effect only in runCleanup. Probe and CountedProbe count live instances in static counters,
 * so the tests can see exactly when destruction happens.
 */
#include "base/object/Object.h"
#include "base/object/Class.h"
#include "base/object/ClassDictionaryIterator.h"
#include "base/object/NotificationObjectCompatible.h"
#include "base/object/NotificationObjectSimple.h"
#include "base/object/ObjectManager.h"
#include "base/object/ObjectNull.h"
#include "base/object/ObjectStateReader.h"
#include "base/object/ObjectStateWriter.h"
#include "base/object/RefCounted.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarn {

// Classes of this test, registered like any framework class.
class ProbeBase : public Object {
public:
    QUARN_OBJECT(ProbeBase);

    // The pure virtual member makes ProbeBase abstract, and the registry reports it as such and
    // creates none.
    virtual void mustOverride() = 0;
};

class Probe : public ProbeBase {
public:
    QUARN_OBJECT(Probe);

    // Incremented by the constructor and decremented by the destructor; tests expect it back at 0
    // after each disposal.
    static int s_live;
    ~Probe() override { --s_live; }
    void mustOverride() override {}

protected:
    // Only the class object (a friend) and subclasses may make one.
    Probe() { ++s_live; }
};
int Probe::s_live = 0;

class ProbeWithArgument : public Object {
public:
    QUARN_OBJECT(ProbeWithArgument);

    // The only constructor takes an argument, so creation by name gives null for this class.
    explicit ProbeWithArgument(int) {}
};

class CountedProbe : public RefCounted {
public:
    QUARN_OBJECT(CountedProbe);

    static int s_live;
    static Ref<CountedProbe> create() { return adoptRef(new CountedProbe); }

protected:
    // Protected, so instances come from create or from creation by name.
    CountedProbe() { ++s_live; }
    ~CountedProbe() override { --s_live; }
};
int CountedProbe::s_live = 0;

// Each registration names the class and its parent; the first test expects all of them in the
// registry before it runs.
QUARN_REGISTER_CLASS(ProbeBase, Object);
QUARN_REGISTER_CLASS(Probe, ProbeBase);
QUARN_REGISTER_CLASS(ProbeWithArgument, Object);
QUARN_REGISTER_CLASS(CountedProbe, RefCounted);

// A class object that tries to take a name already in the dictionary.
class Impostor : public Class {
public:
    // A class object with a name that is already taken and Object as parent, used to check that
    // registration refuses duplicates.
    explicit Impostor(const char* name) : Class(name, Object::staticClass()) {}
};

namespace {

// Shortcut to the registry and cleanup singleton shared by all tests.
ObjectManager& manager()
{
    return ObjectManager::instance();
}

// For each case, lookup by name returns the class object, and its className, parent and PotString
// name agree; Object has no parent and Class itself derives from Object. Unknown and empty names
// give null.
TEST(ClassTest, NamesAndParentsAreRegisteredBeforeMain)
{
    struct Case {
        const char* name;
        const Class* expected;
        const Class* parent;
    } cases[] = {
        {"Object", Object::staticClass(), nullptr},
        {"Class", Class::staticClass(), Object::staticClass()},
        {"ProbeBase", ProbeBase::staticClass(), Object::staticClass()},
        {"Probe", Probe::staticClass(), ProbeBase::staticClass()},
        {"NotificationObjectCompatible", NotificationObjectCompatible::staticClass(),
         NotificationObjectSimple::staticClass()},
        {"ObjectNull", ObjectNull::staticClass(), Object::staticClass()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(manager().findClass(c.name), c.expected);
        EXPECT_STREQ(c.expected->className(), c.name);
        EXPECT_EQ(c.expected->parent(), c.parent);
        EXPECT_EQ(c.expected->name(), PotString(c.name));
    }
    EXPECT_EQ(manager().findClass("NoSuchClass"), nullptr);
    EXPECT_EQ(manager().findClass(""), nullptr);
}

// Creation by name returns an object that is disposed of with ObjectManager::dispose, after which
// the counter is back to 0.
TEST(ClassTest, CreateByName)
{
    Object* made = manager().createInstance("Probe");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->classObject(), Probe::staticClass());
    EXPECT_EQ(Probe::s_live, 1);
    ObjectManager::dispose(made);
    EXPECT_EQ(Probe::s_live, 0);

    // Each of these gives null: unregistered, abstract, no default constructor.
    for (const char* name : {"Unregistered", "ProbeBase", "ProbeWithArgument", "ErrorObject", "Severity"}) {
        EXPECT_EQ(manager().createInstance(name), nullptr) << name;
    }
    EXPECT_TRUE(ProbeBase::staticClass()->isAbstract());
    EXPECT_FALSE(Probe::staticClass()->isAbstract());
}

// An object of a RefCounted class created by name starts with one reference, and dispose destroys
// it.
TEST(ClassTest, CreatedCountedObjectCarriesOneReference)
{
    Object* made = manager().createInstance("CountedProbe");
    ASSERT_NE(made, nullptr);
    auto* counted = dynamic_cast<CountedProbe*>(made);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->referenceCount(), 1);
    EXPECT_EQ(CountedProbe::s_live, 1);
    ObjectManager::dispose(made);
    EXPECT_EQ(CountedProbe::s_live, 0);
}

// A second class with a taken name is refused, the first stays in place and the count is
// unchanged; registering null fails as well.
TEST(ClassTest, DuplicateNameKeepsFirstClass)
{
    const std::size_t before = manager().classCount();
    Impostor impostor("Probe");
    EXPECT_FALSE(manager().registerClass(&impostor));
    EXPECT_EQ(manager().findClass("Probe"), Probe::staticClass());
    EXPECT_EQ(manager().classCount(), before);
    EXPECT_FALSE(manager().registerClass(nullptr));
}

// isKindOf holds for the object's own class and each ancestor up the parent chain, and fails for
// unrelated classes and null. Object::staticClass() is itself an object of class Class, which
// derives from Object, so it is of both kinds.
TEST(ClassTest, IsKindOfFollowsTheParentChain)
{
    NotificationObjectCompatible compatible;
    Probe* probe = static_cast<Probe*>(manager().createInstance("Probe"));
    struct Case {
        const Object* object;
        const Class* cls;
        bool expected;
    } cases[] = {
        {&compatible, NotificationObjectCompatible::staticClass(), true},
        {&compatible, NotificationObjectSimple::staticClass(), true},
        {&compatible, NotificationObject::staticClass(), true},
        {&compatible, Object::staticClass(), true},
        {&compatible, Probe::staticClass(), false},
        {&compatible, nullptr, false},
        {probe, ProbeBase::staticClass(), true},
        {probe, NotificationObject::staticClass(), false},
        {Object::staticClass(), Class::staticClass(), true},
        {Object::staticClass(), Object::staticClass(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->isKindOf(c.cls), c.expected)
            << c.object->classObject()->className() << " / " << (c.cls ? c.cls->className() : "null");
    }
    EXPECT_TRUE(probe->isKindOf<ProbeBase>());
    ObjectManager::dispose(probe);
}

// By these cases each byte, read as unsigned, is added after the running value is multiplied by
// 16: "AB" gives 65 * 16 + 66 = 1106, and "\xff" gives 255 rather than a negative value.
TEST(ClassTest, NameHash)
{
    struct Case {
        std::string name;
        uint32_t expected;
    } cases[] = {
        {"", 0},
        {"A", 65},
        {"AB", 65 * 16 + 66},
        {"\xff", 255}, // bytes count as unsigned
        {"Object", 89721764},
        // Long enough for the top bits to be folded back in.
        {"NotificationObjectSimple", 609573},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectManager::hashName(c.name), c.expected) << c.name;
}

TEST(ClassTest, DictionaryIteratorVisitsEveryClassOnce)
{
    std::set<std::string> seen;
    std::size_t visits = 0;
    // The loop ends when next() returns null; visits equal to classCount and a set of the same
    // size show that each class comes exactly once.
    for (ClassDictionaryIterator it; const Class* cls = it.next();) {
        seen.insert(cls->className());
        ++visits;
    }
    EXPECT_EQ(visits, manager().classCount());
    EXPECT_EQ(seen.size(), visits);
    for (const char* name : {"Object", "Class", "Probe", "RefCounted", "ErrorObject", "NotificationSenderDied"})
        EXPECT_TRUE(seen.contains(name)) << name;
}

// Plain Objects compare by identity: compare is zero only with itself and changes sign when
// swapped, isEqual holds only for the same object, these two hashes differ, and clone gives null.
TEST(ObjectTest, IdentityHashCompareAndEquality)
{
    Object a;
    Object b;
    EXPECT_EQ(a.compare(&a), 0);
    EXPECT_EQ(a.compare(&b), -b.compare(&a));
    EXPECT_NE(a.compare(&b), 0);
    EXPECT_TRUE(a.isEqual(&a));
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_TRUE(a.name().empty());
    EXPECT_TRUE(a.value().isNull());
    EXPECT_TRUE(a.isValid());
    EXPECT_EQ(a.clone(), nullptr);
    EXPECT_EQ(a.classObject(), Object::staticClass());
}

// ObjectNull objects all equal one another and the shared instance, but not a plain Object or
// null; instance() returns the same object each time.
TEST(ObjectTest, NullObjectsAreAlike)
{
    ObjectNull a;
    EXPECT_TRUE(a.isEqual(&ObjectNull::instance()));
    EXPECT_FALSE(a.isEqual(nullptr));
    Object plain;
    EXPECT_FALSE(a.isEqual(&plain));
    EXPECT_EQ(&ObjectNull::instance(), &ObjectNull::instance());
}

// Copy construction drops FlagObserved and keeps the other bits, so the copy has 16. Assignment
// copies the other bits but keeps the target's own FlagObserved, which belongs to its own pairs.
TEST(ObjectTest, CopiesDoNotInheritObservation)
{
    Object original;
    original.setFlags(Object::FlagObserved | 16);
    Object copy(original);
    EXPECT_EQ(copy.flags(), 16u);
    Object assigned;
    assigned.setFlag(Object::FlagObserved);
    assigned = original;
    EXPECT_EQ(assigned.flags(), 16u | Object::FlagObserved) << "keeps its own registration";
    original.setFlags(0); // it is not really registered
}

// Flags are written only when a bit other than FlagObserved is set, and that bit is never written,
// so FlagObserved | 1 writes 1. In class-tagged mode the value sits in an Object section instead
// of at the top level; a missing key is expected to read as 0.
TEST(ObjectStateTest, FlagsWrite)
{
    struct Case {
        uint32_t flags;
        bool written;
        int32_t value;
    } cases[] = {
        {0, false, 0},
        {Object::FlagObserved, false, 0},
        {Object::FlagObserved | 1, true, 1},
        {16 | 32, true, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Object object;
        object.setFlags(c.flags);
        PotDict plain = ObjectStateWriter::stateOf(object);
        EXPECT_EQ(plain.hasKey(Pot("flags")), c.written);
        EXPECT_EQ(plain.at(Pot("flags")).asInt(), c.value);

        PotDict tagged = ObjectStateWriter::stateOf(object, ObjectWriter::Mode::ClassTagged);
        EXPECT_EQ(tagged.hasKey(Pot("Object")), c.written);
        EXPECT_EQ(tagged.at(Pot("Object")).at(Pot("flags")).asInt(), c.value);
        EXPECT_FALSE(tagged.hasKey(Pot("flags")));
        object.setFlags(0);
    }
}

// Reading replaces the flags with the stored value minus its observed bit while keeping the
// object's own: stored 3 reads as 1 and stored 2 as 0 on a fresh object, an observed object keeps
// FlagObserved, and stored 48 replaces an earlier flag of 1.
TEST(ObjectStateTest, FlagsReadDropsTheRegistrationBit)
{
    struct Case {
        int32_t stored;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {3, 0, 1},
        {2, 0, 0},
        {3, Object::FlagObserved, 1 | Object::FlagObserved},
        {48, 1, 48},
    };
    for (const Case& c : cases) {
        PotDict state;
        state.set(Pot("flags"), Pot(c.stored));
        Object object;
        object.setFlags(c.before);
        ObjectStateReader reader(state);
        object.read(reader);
        EXPECT_EQ(object.flags(), c.after) << c.stored;
        object.setFlags(0);
    }
}

// A null Pot as the whole state counts as absent flags, which clears them to 0.
TEST(ObjectStateTest, AbsentFlagsReadAsZero)
{
    Object object;
    object.setFlags(5);
    ObjectStateReader fromNothing{Pot()};
    object.read(fromNothing);
    EXPECT_EQ(object.flags(), 0u);
}

// Class-tagged state holds one section per class in the chain, keyed by class name; reading it
// back in the same mode restores the flags and each subclass field.
TEST(ObjectStateTest, TaggedRoundTripKeepsEachClassSection)
{
    NotificationObjectCompatible original(nullptr, 7, 11, -13);
    original.setFlags(1);
    PotDict state = ObjectStateWriter::stateOf(original, ObjectWriter::Mode::ClassTagged);
    EXPECT_EQ(state.at(Pot("NotificationObjectSimple")).at(Pot("kind")).asInt(), 7);
    EXPECT_EQ(state.at(Pot("NotificationObjectCompatible")).at(Pot("second")).asInt(), -13);

    NotificationObjectCompatible copy;
    ObjectStateReader reader(state, ObjectReader::Mode::ClassTagged);
    copy.read(reader);
    EXPECT_EQ(copy.flags(), 1u);
    EXPECT_EQ(copy.kind(), 7);
    EXPECT_EQ(copy.first(), 11);
    EXPECT_EQ(copy.second(), -13);
}

// deleteLater only queues; the duplicate and the null add nothing, so the first cleanup disposes
// of one object and reports 1, and a second cleanup finds nothing.
TEST(ObjectManagerTest, DeleteLaterTwiceDisposesOnce)
{
    Probe* probe = static_cast<Probe*>(manager().createInstance("Probe"));
    manager().deleteLater(probe);
    manager().deleteLater(probe);
    manager().deleteLater(nullptr);
    EXPECT_TRUE(manager().hasPendingCleanup());
    EXPECT_TRUE(manager().isPendingCleanup(probe));
    EXPECT_EQ(Probe::s_live, 1) << "nothing dies before the cleanup step";
    EXPECT_EQ(manager().runCleanup(), 1u);
    EXPECT_EQ(Probe::s_live, 0);
    EXPECT_FALSE(manager().hasPendingCleanup());
    EXPECT_EQ(manager().runCleanup(), 0u);
}

// releaseLater queues a reference, not the object: the cleanup drops the extra reference taken
// here, leaving the one held by kept, and the object dies only when kept is cleared.
TEST(ObjectManagerTest, ReleaseLaterReleasesOneReference)
{
    Ref<CountedProbe> kept = CountedProbe::create();
    kept->addReference(); // the reference handed to the cleanup
    manager().releaseLater(kept.get());
    // The cast chooses the reference-counter form of the pending query.
    EXPECT_TRUE(manager().isPendingCleanup(static_cast<const ReferenceCounter*>(kept.get())));
    manager().runCleanup();
    EXPECT_EQ(kept->referenceCount(), 1);
    EXPECT_EQ(CountedProbe::s_live, 1);
    kept = nullptr;
    EXPECT_EQ(CountedProbe::s_live, 0);
}

// Queues another object from its destructor, as owners of parts may do.
class ChainedProbe : public Object {
public:
    explicit ChainedProbe(Object* next) : m_next(next) {}
    // Queues m_next while being disposed of, so a cleanup step adds entries to the queue it is
    // working through.
    ~ChainedProbe() override
    {
        if (m_next)
            ObjectManager::instance().deleteLater(m_next);
    }

private:
    Object* m_next;
};

// Entries queued during a cleanup wait for the next runCleanup: the first call disposes of only
// the ChainedProbe and reports 1, leaving last pending for the second call.
TEST(ObjectManagerTest, ObjectsQueuedDuringCleanupWaitForTheNextTurn)
{
    Probe* last = static_cast<Probe*>(manager().createInstance("Probe"));
    manager().deleteLater(new ChainedProbe(last));
    EXPECT_EQ(manager().runCleanup(), 1u);
    EXPECT_EQ(Probe::s_live, 1);
    EXPECT_TRUE(manager().isPendingCleanup(last));
    EXPECT_EQ(manager().runCleanup(), 1u);
    EXPECT_EQ(Probe::s_live, 0);
}

// A destructor that queues an object of its own batch (an owner handing its
// parts to delete-later) must not have that object disposed of twice.
TEST(ObjectManagerTest, ObjectQueuedAgainByItsBatchIsDisposedOnce)
{
    // part is already in the batch when ChainedProbe's destructor queues it again; the cleanup
    // disposes of each object once, reports 2 and leaves nothing pending.
    Probe* part = static_cast<Probe*>(manager().createInstance("Probe"));
    manager().deleteLater(new ChainedProbe(part));
    manager().deleteLater(part);
    EXPECT_EQ(manager().runCleanup(), 2u);
    EXPECT_EQ(Probe::s_live, 0);
    EXPECT_FALSE(manager().isPendingCleanup(part));
    EXPECT_EQ(manager().runCleanup(), 0u);
}

} // namespace
} // namespace quarn
