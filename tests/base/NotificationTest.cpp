/*
 * Exercises the notification manager with Object senders and Recorder observers: each test
 * registers directed sender-to-observer pairs, triggers sends and compares the shared Log of
 * deliveries with the expected sequence of observer, notification class, sender and kind.
 * Observers can act inside update through onUpdate, so the tests cover removal, addition and
 * destruction during a send, nested sends and death notices. The fixture's TearDown checks that no
 * send is still running and that the manager's node count is back to its starting value, so every
 * test must remove the pairs it added or destroy one end of them. The batch tests drive
 * BatchNotificationManager's nested open and close and the start and end notifications that come
 * with it.
 */
#include "base/object/BatchNotificationManager.h"
#include "base/object/Class.h"
#include "base/object/EndBatchNotification.h"
#include "base/object/NotificationAnyChange.h"
#include "base/object/NotificationManager.h"
#include "base/object/NotificationObjectCompatible.h"
#include "base/object/NotificationObjectSimple.h"
#include "base/object/NotificationSenderDied.h"
#include "base/object/Object.h"
#include "base/object/StartBatch.h"
#include "base/object/StartBatchNotification.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Shortcut to the manager singleton that every test shares; because it lives across tests, the
// fixture compares node counts with their value at the start rather than with zero.
NotificationManager& notifications()
{
    return NotificationManager::instance();
}

// One entry per delivery: who got what from whom.
struct Delivery {
    std::string observer;
    std::string notification;
    // Compared by address only, also after the sender has been destroyed, as in the sender-died
    // tests.
    Object* sender;
    // Stays -1 unless the notification is a NotificationObjectSimple or a subclass, the only
    // classes whose kind is read.
    int kind;
    // The defaulted comparison lets whole logs be compared with one EXPECT_EQ.
    bool operator==(const Delivery&) const = default;
};

using Log = std::vector<Delivery>;

// An observer that logs each delivery, then runs an optional action.
class Recorder : public Object {
public:
    // Keeps the log by reference, so the log must outlive the recorder; the fixture's log member
    // outlives every recorder declared in a test body.
    Recorder(std::string label, Log& log) : m_label(std::move(label)), m_log(log) {}

    // Logs first and then runs onUpdate, so whatever the action causes, such as nested sends or
    // death notices, appears in the log after this delivery.
    void update(const NotificationObject& n) override
    {
        int kind = -1;
        if (n.isKindOf<NotificationObjectSimple>())
            kind = static_cast<const NotificationObjectSimple&>(n).kind();
        // The dynamic class name from classObject() is how the tests tell changes, death notices
        // and batch notifications apart.
        m_log.push_back({m_label, n.classObject()->className(), n.sender(), kind});
        if (onUpdate)
            onUpdate(n);
    }

    // Optional hook run inside update; the tests use it to change pairs or destroy objects while a
    // send is running.
    std::function<void(const NotificationObject&)> onUpdate;

private:
    std::string m_label;
    Log& m_log;
};

// Reduces a log to observer labels in delivery order, for tests that only check who was notified.
std::vector<std::string> receivers(const Log& log)
{
    std::vector<std::string> names;
    for (const Delivery& d : log)
        names.push_back(d.observer);
    return names;
}

using Names = std::vector<std::string>;

class NotificationTest : public ::testing::Test {
protected:
    // Runs after each test body: a non-zero depth means a send never unwound, and a different node
    // count means a pair was left registered.
    void TearDown() override
    {
        EXPECT_EQ(notifications().sendingDepth(), 0);
        EXPECT_EQ(notifications().nodeCount(), m_nodesAtStart) << "a pair outlived the test";
    }

    Log log;
    // Initialized when the fixture is constructed, before the test body adds pairs, so state left
    // in the singleton by earlier tests does not count against this one.
    std::size_t m_nodesAtStart = notifications().nodeCount();
};

// Delivery follows registration order, a before b; duplicate, self and null pairs are refused, and
// removal works only in the direction the pair was added.
TEST_F(NotificationTest, DeliversInOrderAndRefusesBadPairs)
{
    Object sender;
    Recorder a("a", log), b("b", log);
    EXPECT_TRUE(sender.addObserver(&a));
    EXPECT_TRUE(sender.addObserver(&b));
    EXPECT_FALSE(sender.addObserver(&a)) << "duplicate pair";
    EXPECT_FALSE(sender.addObserver(&sender)) << "self";
    EXPECT_FALSE(sender.addObserver(nullptr));
    // The same refusal when going to the manager directly with an observer equal to its sender.
    EXPECT_FALSE(notifications().addObserver(&a, &a));
    EXPECT_TRUE(sender.isObserved());
    EXPECT_TRUE(a.isObserved()) << "both ends carry the flag";

    NotificationObjectSimple note(&sender, 5);
    sender.send(note);
    EXPECT_EQ(log, (Log{{"a", "NotificationObjectSimple", &sender, 5}, {"b", "NotificationObjectSimple", &sender, 5}}));

    EXPECT_TRUE(sender.removeObserver(&a));
    EXPECT_FALSE(sender.removeObserver(&a)) << "already gone";
    EXPECT_FALSE(a.removeObserver(&sender)) << "the pair is directed";
    log.clear();
    sender.send(note);
    EXPECT_EQ(receivers(log), Names{"b"});
    EXPECT_FALSE(a.isObserved()) << "a takes part in no pair any more";
    sender.removeObserver(&b);
    EXPECT_FALSE(sender.isObserved());
}

// A send to an object with no pairs must not create manager nodes, checked against the fixture's
// starting count.
TEST_F(NotificationTest, SendingWithoutObserversDoesNothing)
{
    Object lonely;
    NotificationObjectSimple note(&lonely, 1);
    lonely.send(note);
    lonely.changed();
    EXPECT_FALSE(lonely.isObserved());
    EXPECT_EQ(notifications().nodeCount(), m_nodesAtStart);
}

// changed() sends a NotificationAnyChange whose sender is the object; the kind is logged as -1
// because that class is not a simple notification.
TEST_F(NotificationTest, ChangedSendsAnyChangeFromTheObject)
{
    Object sender;
    Recorder a("a", log);
    sender.addObserver(&a);
    sender.changed();
    EXPECT_EQ(log, (Log{{"a", "NotificationAnyChange", &sender, -1}}));
    sender.removeObserver(&a);
}

// A removal inside update takes the observer out of observersOf at once but leaves a hole: the
// victim keeps its flag until the send ends. A hole not yet reached is skipped, so when o0 removes
// o2 the first send reaches only o0 and o1; when o2 removes o0, o0 was already delivered, so only
// the second send lacks it.
TEST_F(NotificationTest, RemovalsInsideUpdateAreSkippedAndCompactedAfterwards)
{
    struct Case {
        const char* label;
        int remover; // index of the observer that acts
        int removed; // index of the observer it removes
        Names firstSend;
        Names secondSend;
    } cases[] = {
        {"removes itself", 1, 1, {"o0", "o1", "o2"}, {"o0", "o2"}},
        {"removes a later one", 0, 2, {"o0", "o1"}, {"o0", "o1"}},
        {"removes an earlier one", 2, 0, {"o0", "o1", "o2"}, {"o1", "o2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        Object sender;
        std::vector<std::unique_ptr<Recorder>> observers;
        for (int i = 0; i < 3; ++i) {
            observers.push_back(std::make_unique<Recorder>("o" + std::to_string(i), log));
            sender.addObserver(observers.back().get());
        }
        Recorder* victim = observers[c.removed].get();
        // done limits the action to the first send, so the second send shows the list after
        // compaction.
        bool done = false;
        observers[c.remover]->onUpdate = [&](const NotificationObject&) {
            if (done)
                return;
            done = true;
            EXPECT_TRUE(sender.removeObserver(victim));
            // Three registered minus the one just removed; the hole is already left out of the
            // count.
            EXPECT_EQ(notifications().observersOf(&sender).size(), 2u);
            EXPECT_TRUE(victim->isObserved()) << "compaction waits for the end of the send";
        };
        sender.changed();
        EXPECT_EQ(receivers(log), c.firstSend);
        EXPECT_FALSE(victim->isObserved()) << "compacted once the send ended";
        log.clear();
        sender.changed();
        EXPECT_EQ(receivers(log), c.secondSend);
        // Removes the remaining pairs so TearDown finds the node count restored.
        for (auto& o : observers)
            sender.removeObserver(o.get());
    }
}

// An observer added during a send is not reached by that send, even though it would come after a;
// it gets every send from the next one on.
TEST_F(NotificationTest, ObserverAddedDuringSendWaitsForTheNextOne)
{
    Object sender;
    Recorder a("a", log), late("late", log);
    a.onUpdate = [&](const NotificationObject&) { sender.addObserver(&late); };
    sender.addObserver(&a);
    sender.changed();
    EXPECT_EQ(receivers(log), Names{"a"});
    log.clear();
    sender.changed();
    EXPECT_EQ(receivers(log), (Names{"a", "late"}));
    sender.removeObserver(&a);
    sender.removeObserver(&late);
}

// Destroying a sender delivers NotificationSenderDied to each observer in registration order while
// the pairs still exist, as a's update checks, and only then removes the pairs, clearing the flag
// on both observers.
TEST_F(NotificationTest, SenderDiedArrivesWhileTheSenderIsStillRegistered)
{
    Recorder a("a", log), b("b", log);
    auto sender = std::make_unique<Object>();
    Object* raw = sender.get();
    sender->addObserver(&a);
    sender->addObserver(&b);
    a.onUpdate = [&](const NotificationObject& n) {
        EXPECT_EQ(n.sender(), raw);
        EXPECT_EQ(notifications().observersOf(raw).size(), 2u);
        EXPECT_EQ(notifications().observedBy(&a), std::vector<Object*>{raw});
    };
    // The Object destructor sends the death notice; raw is used afterwards only as an address for
    // comparison.
    sender.reset();
    EXPECT_EQ(log, (Log{{"a", "NotificationSenderDied", raw, -1}, {"b", "NotificationSenderDied", raw, -1}}));
    EXPECT_TRUE(notifications().observedBy(&a).empty());
    EXPECT_FALSE(a.isObserved());
    EXPECT_FALSE(b.isObserved());
}

// Destroying an observer removes it from every sender it watched, so later sends reach nobody and
// the senders lose their observed flag.
TEST_F(NotificationTest, DestroyedObserverLeavesItsSources)
{
    Object first, second;
    auto observer = std::make_unique<Recorder>("gone", log);
    first.addObserver(observer.get());
    second.addObserver(observer.get());
    observer.reset();
    EXPECT_FALSE(notifications().hasObservers(&first));
    first.changed();
    second.changed();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(first.isObserved());
}

TEST_F(NotificationTest, SenderDestroyedByItsOwnObserverMidSend)
{
    auto sender = std::make_unique<Object>();
    Object* raw = sender.get();
    Recorder killer("killer", log), after("after", log);
    // Acts only on the change, not on the death notice that its own reset causes.
    killer.onUpdate = [&](const NotificationObject& n) {
        if (n.isKindOf<NotificationAnyChange>())
            sender.reset();
    };
    raw->addObserver(&killer);
    raw->addObserver(&after);
    raw->changed();
    // The death notice went to both while the change was being delivered;
    // the rest of the change send found only holes.
    EXPECT_EQ(log, (Log{{"killer", "NotificationAnyChange", raw, -1},
                        {"killer", "NotificationSenderDied", raw, -1},
                        {"after", "NotificationSenderDied", raw, -1}}));
    EXPECT_FALSE(killer.isObserved());
}

// first destroys second during the send; third still gets the change, second's slot is skipped,
// and two pairs remain afterwards.
TEST_F(NotificationTest, ObserverDestroyedByAnEarlierObserverIsSkipped)
{
    Object sender;
    Recorder first("first", log);
    auto second = std::make_unique<Recorder>("second", log);
    Recorder third("third", log);
    sender.addObserver(&first);
    sender.addObserver(second.get());
    sender.addObserver(&third);
    first.onUpdate = [&](const NotificationObject&) { second.reset(); };
    sender.changed();
    EXPECT_EQ(receivers(log), (Names{"first", "third"}));
    EXPECT_EQ(notifications().observersOf(&sender).size(), 2u);
    sender.removeObserver(&first);
    sender.removeObserver(&third);
}

// relay's update makes inner send at depth 2, where x removes itself. The inner send ends while
// the outer one is still running, so compaction waits for the outermost send: x keeps its flag
// until outer.changed() returns.
TEST_F(NotificationTest, NestedSendsDeferCompactionToTheOutermost)
{
    Object outer, inner;
    Recorder relay("relay", log), x("x", log);
    outer.addObserver(&relay);
    inner.addObserver(&x);
    relay.onUpdate = [&](const NotificationObject&) {
        EXPECT_EQ(notifications().sendingDepth(), 1);
        // Set here so the action exists only for the nested send.
        x.onUpdate = [&](const NotificationObject&) {
            EXPECT_EQ(notifications().sendingDepth(), 2);
            inner.removeObserver(&x);
        };
        inner.changed();
        EXPECT_TRUE(x.isObserved()) << "still a hole: the outer send is running";
    };
    outer.changed();
    EXPECT_EQ(receivers(log), (Names{"relay", "x"}));
    EXPECT_FALSE(x.isObserved());
    EXPECT_FALSE(inner.isObserved());
    outer.removeObserver(&relay);
}

// The manager's send takes a predicate over observers and delivers only to those it accepts, here
// b alone.
TEST_F(NotificationTest, FilterChoosesReceivers)
{
    Object sender;
    Recorder a("a", log), b("b", log);
    sender.addObserver(&a);
    sender.addObserver(&b);
    NotificationAnyChange change(&sender);
    notifications().send(&sender, change, [&](Object* o) { return o == &b; });
    EXPECT_EQ(receivers(log), Names{"b"});
    sender.removeObserver(&a);
    sender.removeObserver(&b);
}

// Inside a batch, an observer's first notification is preceded by one StartBatchNotification with
// a null sender, and a gets only one even though it watches two senders. s1's send reaches a then
// c, and s2's send reaches a, already started, then b. Only the outermost close sends
// EndBatchNotification, to a and b.
TEST_F(NotificationTest, BatchBracketsEachObserverOnce)
{
    BatchNotificationManager& batch = BatchNotificationManager::instance();
    Object s1, s2;
    Recorder a("a", log), b("b", log), c("c", log);
    s1.addObserver(&a);
    s2.addObserver(&a);
    s2.addObserver(&b);
    s1.addObserver(&c);

    batch.openBatch();
    batch.openBatch(); // nested: only the outer close ends it
    EXPECT_TRUE(batch.isActive());
    s1.changed();
    s2.changed();
    s1.removeObserver(&c); // leaves the batch: no end for c
    batch.closeBatch();
    EXPECT_TRUE(batch.isActive());
    // Drops the changes so that only the batch notifications are compared.
    log.erase(std::remove_if(log.begin(), log.end(),
                             [](const Delivery& d) { return d.notification == "NotificationAnyChange"; }),
              log.end());
    EXPECT_EQ(log, (Log{{"a", "StartBatchNotification", nullptr, -1},
                        {"c", "StartBatchNotification", nullptr, -1},
                        {"b", "StartBatchNotification", nullptr, -1}}));
    log.clear();
    batch.closeBatch();
    EXPECT_FALSE(batch.isActive());
    std::vector<std::string> ends = receivers(log);
    // The order of the ends is not part of the expectation, so the names are sorted before
    // comparing.
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (Names{"a", "b"}));
    for (const Delivery& d : log)
        EXPECT_EQ(d.notification, "EndBatchNotification");

    log.clear();
    batch.closeBatch(); // without a batch: ignored
    s1.changed();
    EXPECT_EQ(receivers(log), Names{"a"}) << "no batch notifications outside a batch";
    s1.removeObserver(&a);
    s2.removeObserver(&a);
    s2.removeObserver(&b);
}

// An observer destroyed during the batch is forgotten by it and gets no end; the log is cleared
// first so the check covers only the close.
TEST_F(NotificationTest, ObserverDestroyedInsideBatchGetsNoEnd)
{
    BatchNotificationManager& batch = BatchNotificationManager::instance();
    Object sender;
    auto doomed = std::make_unique<Recorder>("doomed", log);
    sender.addObserver(doomed.get());
    batch.openBatch();
    sender.changed();
    EXPECT_TRUE(batch.isInBatch(doomed.get()));
    doomed.reset();
    log.clear();
    batch.closeBatch();
    EXPECT_TRUE(log.empty());
}

// Simple notifications compare by kind only: the sender is ignored (a and b), a subclass with the
// same kind counts (d), and a different class or null is unequal. The hash equals the kind, 4.
TEST(NotificationObjectTest, SimpleEqualityFollowsKind)
{
    Object sender;
    NotificationObjectSimple a(&sender, 4), b(nullptr, 4), c(&sender, 5);
    NotificationObjectCompatible d(nullptr, 4, 1, 2);
    NotificationAnyChange other(&sender);
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_TRUE(a.isEqual(&d)) << "a subclass is a simple notification too";
    EXPECT_FALSE(a.isEqual(&c));
    EXPECT_FALSE(a.isEqual(&other));
    EXPECT_FALSE(a.isEqual(nullptr));
    EXPECT_EQ(a.hash(), 4u);
}

// clone keeps the dynamic class and copies kind, first, second, flags and sender; the death notice
// clones to its own class too.
TEST(NotificationObjectTest, CloneKeepsClassStateAndSender)
{
    Object sender;
    NotificationObjectCompatible original(&sender, 9, 100, -1);
    original.setFlags(1);
    std::unique_ptr<NotificationObject> copy(original.clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->classObject(), NotificationObjectCompatible::staticClass());
    auto& typed = static_cast<NotificationObjectCompatible&>(*copy);
    EXPECT_EQ(typed.kind(), 9);
    EXPECT_EQ(typed.first(), 100);
    EXPECT_EQ(typed.second(), -1);
    EXPECT_EQ(typed.flags(), 1u);
    EXPECT_EQ(typed.sender(), &sender);

    NotificationSenderDied died(&sender);
    std::unique_ptr<NotificationObject> diedCopy(died.clone());
    ASSERT_NE(diedCopy, nullptr);
    EXPECT_TRUE(diedCopy->isKindOf<NotificationSenderDied>());
}

// Simple notifications are described between two 40-dash rules with class name, sender's class
// name or none, and kind; AnyChange has no kind line; StartBatchNotification prints a starred
// one-line banner.
TEST(NotificationObjectTest, Descriptions)
{
    const std::string rule(40, '-');
    Object sender;
    NotificationObjectSimple simple(&sender, 3);
    EXPECT_EQ(simple.describe(), "\n" + rule + "\nNotificationObjectSimple\nsender: Object\nkind: 3\n" + rule + "\n");
    NotificationAnyChange change;
    EXPECT_EQ(change.describe(), "\n" + rule + "\nNotificationAnyChange\nsender: none\n" + rule + "\n");
    StartBatchNotification start;
    EXPECT_EQ(start.describe(), "\n******** StartBatchNotification ********\n");
    // StartBatchNotification is also a StartBatch.
    EXPECT_NE(dynamic_cast<const StartBatch*>(&start), nullptr);
}

} // namespace
} // namespace quarn
