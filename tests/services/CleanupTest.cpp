#include "services/framework/Cleanup.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors/ErrorList.h"
#include "services/framework/SFDefaultErrorHandler.h"
#include "services/framework/SFErrorManager.h"
#include "services/framework/SFErrorObject.h"
#include "services/framework/SFServiceFactory.h"

namespace quarn {
namespace {

// Writes its name to `ended` when deleted; with a `successor`, makes it while
// being deleted, as a destructor that needs a service may.
class Recorded : public Cleanup {
public:
    Recorded(std::string name, std::vector<std::string>& ended, std::string successor = "")
        : m_name(std::move(name))
        , m_ended(ended)
        , m_successor(std::move(successor))
    {
    }
    ~Recorded() override
    {
        m_ended.push_back(m_name);
        if (!m_successor.empty())
            new Recorded(m_successor, m_ended);
    }

private:
    std::string m_name;
    std::vector<std::string>& m_ended;
    std::string m_successor;
};

// The service-layer singletons end at shutdown, newest first, and whatever
// their ending makes ends too, so nothing registered outlives the cleanup.
TEST(CleanupTest, DeleteAllEndsNewestFirstIncludingWhatItMakesOnTheWay)
{
    Cleanup::deleteAll();
    std::vector<std::string> ended;
    new Recorded("first", ended);
    new Recorded("second", ended, "made while ending");
    new Recorded("third", ended);
    ASSERT_EQ(Cleanup::registeredCount(), 3u);

    Cleanup::deleteAll();
    EXPECT_EQ(ended, (std::vector<std::string>{"third", "second", "made while ending", "first"}));
    EXPECT_EQ(Cleanup::registeredCount(), 0u);
}

class RecordingErrorHandler : public SFErrorHandler {
public:
    explicit RecordingErrorHandler(bool& ended) : m_ended(ended) {}
    ~RecordingErrorHandler() override { m_ended = true; }
    void handle(const ErrorObject&) override {}

private:
    bool& m_ended;
};

// Unlike the never-destroyed singletons, the error manager ends with the
// cleanup, taking its errors and handler along; a later use gets a fresh one.
TEST(CleanupTest, ErrorManagerEndsWithTheCleanupAndIsMadeAgainOnUse)
{
    bool handlerEnded = false;
    SFErrorManager::instance().setHandler(std::make_unique<RecordingErrorHandler>(handlerEnded));
    Ref<SFErrorObject> error = SFErrorObject::create("disk full", "TEST");
    SFErrorManager::instance().report(*error);
    SFServiceFactory::instance();
    EXPECT_GE(Cleanup::registeredCount(), 2u);

    Cleanup::deleteAll();
    EXPECT_TRUE(handlerEnded);
    EXPECT_EQ(error->referenceCount(), 1) << "the ended manager's list let go of the error";

    SFErrorManager& fresh = SFErrorManager::instance();
    EXPECT_EQ(fresh.takeErrors().count(), 0u);
    EXPECT_TRUE(fresh.handler().isKindOf<SFDefaultErrorHandler>());
    EXPECT_EQ(Cleanup::registeredCount(), 1u);
}

} // namespace
} // namespace quarn
