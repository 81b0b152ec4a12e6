/*
 * Exercises the service framework through two implementation classes that record each lifecycle
 * hook into s_events and count live objects in s_liveInstances. Three handle classes name the
 * services ALPHA, BETA and NOSUCH, which has no implementation. Constructing an implementation
 * with Registration::Registered hands it to the SFServiceFactory singleton as a prototype. A
 * handle's implementation() asks the factory for the one working instance of that name, starting
 * the prototype first when needed. Each test begins and ends with the factory shut down, and
 * TearDown checks that the shutdown destroyed every implementation object.
 */
#include "services/framework/SFServiceFactory.h"

#include "base/object/Class.h"
#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/Cleanup.h"
#include "services/framework/InitServiceCommand.h"
#include "services/framework/SFBaseService.h"
#include "services/framework/SFBaseServiceImpl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {

// What the hooks of the test services did, in order.
static std::vector<std::string> s_events;
// Raised by each implementation constructor and lowered by its destructor; TearDown expects it
// back at 0.
static int s_liveInstances = 0;

// Two services; each records its hooks with "P" for a prototype and "I" for
// a working instance.
class AlphaServiceImpl : public SFBaseServiceImpl {
public:
    QUARN_OBJECT(AlphaServiceImpl);

    // The name-only constructor registers nothing; the tests use such objects as plain values and
    // lookup keys.
    AlphaServiceImpl() : SFBaseServiceImpl("ALPHA") { ++s_liveInstances; }
    // The registering constructor: the factory keeps this object as a prototype.
    explicit AlphaServiceImpl(Registration r) : SFBaseServiceImpl("ALPHA", r) { ++s_liveInstances; }
    ~AlphaServiceImpl() override { --s_liveInstances; }

    void onCreate() override { record("create"); }
    void onShutdown() override { record("shutdown"); }
    void onStart() override { record("start"); }
    void onStop() override { record("stop"); }

private:
    void record(const char* what) const
    {
        // Example: onStart on a registered BETA records "start BETA P".
        s_events.push_back(std::string(what) + " " + name().str() + (isRegistered() ? " P" : " I"));
    }
};
QUARN_REGISTER_CLASS(AlphaServiceImpl, SFBaseServiceImpl);

class BetaServiceImpl : public AlphaServiceImpl {
public:
    QUARN_OBJECT(BetaServiceImpl);

    // AlphaServiceImpl's constructor runs first and names the object ALPHA, so the name is set to
    // BETA afterwards.
    BetaServiceImpl() { setName("BETA"); }
    explicit BetaServiceImpl(Registration r) : AlphaServiceImpl(r) { setName("BETA"); }
};
QUARN_REGISTER_CLASS(BetaServiceImpl, AlphaServiceImpl);

class AlphaService : public SFBaseService {
public:
    QUARN_OBJECT(AlphaService);

    // The name the handle asks the factory for; it must match an implementation's name to find
    // one.
    PotString serviceName() const override { return "ALPHA"; }
};
QUARN_REGISTER_CLASS(AlphaService, SFBaseService);

class BetaService : public SFBaseService {
public:
    QUARN_OBJECT(BetaService);

    PotString serviceName() const override { return "BETA"; }
};
QUARN_REGISTER_CLASS(BetaService, SFBaseService);

class NoSuchService : public SFBaseService {
public:
    QUARN_OBJECT(NoSuchService);

    // No implementation carries this name, so its lookups return null.
    PotString serviceName() const override { return "NOSUCH"; }
};
QUARN_REGISTER_CLASS(NoSuchService, SFBaseService);

namespace {

class SFServiceFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears any prototypes or instances left by an earlier test before events are recorded.
        SFServiceFactory::instance().shutdown();
        s_events.clear();
    }
    void TearDown() override
    {
        SFServiceFactory::instance().shutdown();
        // Shutdown must delete every prototype and instance, or the counter stays above 0.
        EXPECT_EQ(s_liveInstances, 0);
    }

    static void registerBoth()
    {
        // Registered in the order BETA, ALPHA.
        new BetaServiceImpl(SFBaseServiceImpl::Registration::Registered);
        new AlphaServiceImpl(SFBaseServiceImpl::Registration::Registered);
    }
};

TEST_F(SFServiceFactoryTest, RegisteringConstructorHandsThePrototypeToTheFactory)
{
    registerBoth();
    SFServiceFactory& factory = SFServiceFactory::instance();
    ASSERT_EQ(factory.prototypeCount(), 2u);
    // Until start(), prototypes keep their registration order, so BETA comes first.
    EXPECT_EQ(factory.prototypes()[0]->name().str(), "BETA");
    EXPECT_TRUE(factory.prototypes()[0]->isRegistered());
    EXPECT_FALSE(factory.prototypes()[0]->isStarted());

    // The name-only constructor registers nothing: a lookup key.
    AlphaServiceImpl key;
    EXPECT_FALSE(key.isRegistered());
    EXPECT_EQ(factory.prototypeCount(), 2u);
}

TEST_F(SFServiceFactoryTest, StartSortsByNameAndStartsEachPrototypeOnce)
{
    registerBoth();
    SFServiceFactory& factory = SFServiceFactory::instance();
    factory.start();
    // start() sorts the prototypes by name, so ALPHA starts before BETA even though it registered
    // second.
    EXPECT_EQ(s_events, (std::vector<std::string>{"start ALPHA P", "start BETA P"}));
    EXPECT_EQ(factory.prototypes()[0]->name().str(), "ALPHA");
    EXPECT_TRUE(factory.prototypes()[0]->isStarted());
    factory.start();
    // A second start() adds no events, because started prototypes are skipped.
    EXPECT_EQ(s_events.size(), 2u);
}

TEST_F(SFServiceFactoryTest, HandlesShareOneInstanceMadeFromThePrototypesClass)
{
    registerBoth();
    AlphaService first;
    AlphaService second;
    SFBaseServiceImpl* impl = first.implementation();
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(second.implementation(), impl);
    // The instance is a new object of the prototype's class, not the prototype itself, which is
    // why it is not registered.
    EXPECT_EQ(impl->classObject(), AlphaServiceImpl::staticClass());
    EXPECT_FALSE(impl->isRegistered());
    EXPECT_EQ(SFServiceFactory::instance().findInstance("ALPHA"), impl);

    SFBaseServiceImpl* beta = BetaService().implementation();
    ASSERT_NE(beta, nullptr);
    EXPECT_NE(beta, impl);
    EXPECT_EQ(beta->classObject(), BetaServiceImpl::staticClass());
    // The one process-wide strategy was renamed, not stuck on the first name.
    EXPECT_EQ(AlphaService().implementation(), impl);
    // One instance per service name: one for ALPHA and one for BETA.
    EXPECT_EQ(SFServiceFactory::instance().instanceCount(), 2u);
}

TEST_F(SFServiceFactoryTest, FirstLookupStartsAnUnstartedPrototypeBeforeCreating)
{
    registerBoth();
    ASSERT_NE(AlphaService().implementation(), nullptr);
    // The lookup first started the ALPHA prototype and then created the instance, whose onCreate
    // reports I.
    EXPECT_EQ(s_events, (std::vector<std::string>{"start ALPHA P", "create ALPHA I"}));
    // A later factory start leaves it alone.
    SFServiceFactory::instance().start();
    EXPECT_EQ(s_events, (std::vector<std::string>{"start ALPHA P", "create ALPHA I", "start BETA P"}));
}

TEST_F(SFServiceFactoryTest, UnknownServiceHasNoImplementation)
{
    registerBoth();
    EXPECT_EQ(NoSuchService().implementation(), nullptr);
    // check() returns true even though no implementation was found.
    EXPECT_TRUE(NoSuchService().check());
    EXPECT_EQ(SFServiceFactory::instance().instanceCount(), 0u);
}

TEST_F(SFServiceFactoryTest, ShutdownStopsAllPrototypesBeforeAnyInstanceAndEmptiesTheFactory)
{
    registerBoth();
    SFServiceFactory::instance().start();
    AlphaService().implementation();
    BetaService().implementation();
    s_events.clear();

    SFServiceFactory::instance().shutdown();
    // Two stops come from the started prototypes, then two shutdowns from the instances.
    ASSERT_EQ(s_events.size(), 4u);
    EXPECT_EQ(s_events[0].substr(0, 4), "stop");
    EXPECT_EQ(s_events[1].substr(0, 4), "stop");
    EXPECT_EQ(s_events[2].substr(0, 8), "shutdown");
    EXPECT_EQ(s_events[3].substr(0, 8), "shutdown");
    EXPECT_EQ(s_liveInstances, 0);
    EXPECT_EQ(SFServiceFactory::instance().prototypeCount(), 0u);
    EXPECT_EQ(SFServiceFactory::instance().instanceCount(), 0u);
    // After shutdown a handle finds nothing rather than a deleted object.
    EXPECT_EQ(AlphaService().implementation(), nullptr);
}

TEST_F(SFServiceFactoryTest, InitCommandsRunFromTheLastConstructed)
{
    {
        InitServiceCommand<AlphaServiceImpl> alpha;
        InitServiceCommand<BetaServiceImpl> beta;
        // Each command places itself at the head of a list, so the last one constructed comes
        // first.
        EXPECT_EQ(AbstractInitServiceCommand::head(), &beta);
        EXPECT_EQ(beta.next(), &alpha);
        beta.execute();
        alpha.execute();
        // Executing beta first registered BETA first, and prototypes() keeps that order because
        // start() was never called.
        std::vector<SFBaseServiceImpl*> prototypes = SFServiceFactory::instance().prototypes();
        ASSERT_EQ(prototypes.size(), 2u);
        EXPECT_EQ(prototypes[0]->name().str(), "BETA");
        EXPECT_EQ(prototypes[1]->name().str(), "ALPHA");
    }
    // Destroyed commands leave the list.
    for (AbstractInitServiceCommand* c = AbstractInitServiceCommand::head(); c; c = c->next())
        EXPECT_EQ(dynamic_cast<InitServiceCommand<AlphaServiceImpl>*>(c), nullptr);
}

TEST_F(SFServiceFactoryTest, ImplementationsCompareByName)
{
    AlphaServiceImpl a;
    AlphaServiceImpl b;
    BetaServiceImpl c;
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(&c));
    // Comparison follows the names: ALPHA sorts before BETA.
    EXPECT_LT(a.compare(&c), 0);
    EXPECT_GT(c.compare(&a), 0);
    // Renaming changes equality and hash together.
    b.setName("BETA");
    EXPECT_TRUE(b.isEqual(&c));
    EXPECT_EQ(b.hash(), c.hash()); // the cached hash follows the new name
}

TEST_F(SFServiceFactoryTest, PrintNameWritesTheNameToStandardError)
{
    AlphaServiceImpl a;
    testing::internal::CaptureStderr();
    a.printName();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ALPHA\n");
}

TEST_F(SFServiceFactoryTest, DeleteAllEndsTheFactoryAndItIsMadeAgainOnUse)
{
    registerBoth();
    AlphaService().implementation();
    // At least one cleanup entry exists once the factory has been used.
    EXPECT_GE(Cleanup::registeredCount(), 1u);
    Cleanup::deleteAll();
    EXPECT_EQ(Cleanup::registeredCount(), 0u);
    EXPECT_EQ(s_liveInstances, 0);
    SFServiceFactory& after = SFServiceFactory::instance();
    EXPECT_EQ(after.prototypeCount(), 0u);
    // Making the factory again registers it with Cleanup again, giving exactly one entry.
    EXPECT_EQ(Cleanup::registeredCount(), 1u);
}

} // namespace
} // namespace quarn
