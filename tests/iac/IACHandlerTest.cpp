/*
 * Tests that IACHandler holds its own reference on its dispatcher, and that dispatchCall passes
 * each call on and returns the dispatcher's IACResult. An error record set by the dispatcher comes
 * back unchanged as the answer.
 */
#include "iac/IACHandler.h"

#include "IACTestSupport.h"
#include "iac/IACServiceDispatcher.h"
#include "net/iacrecords/IACExecError.h"
#include "net/iacrecords/IACResult.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

using testsupport::RecordingDispatcher;

TEST(IACHandlerTest, EachHandlerHoldsOneReference)
{
    int deaths = 0;
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create(&deaths);
    auto first = std::make_unique<IACHandler>(dispatcher.get());
    auto second = std::make_unique<IACHandler>(dispatcher.get());
    // Three references: the local Ref plus one for each handler.
    EXPECT_EQ(dispatcher->referenceCount(), 3);

    // The maker lets go: the handlers alone keep the dispatcher.
    RecordingDispatcher* raw = dispatcher.get();
    // After this only the two handlers keep the dispatcher; the raw pointer is used just to read
    // its count.
    dispatcher = nullptr;
    first.reset();
    EXPECT_EQ(deaths, 0) << "removing one of two handlers keeps the dispatcher alive";
    EXPECT_EQ(raw->referenceCount(), 1);
    second.reset();
    EXPECT_EQ(deaths, 1);
}

TEST(IACHandlerTest, ForwardsTheCallAndAnswersWithTheResultFrame)
{
    Ref<RecordingDispatcher> dispatcher = RecordingDispatcher::create();
    IACHandler handler(dispatcher.get());
    Pot params = PotArray::of({1, "two"});
    // The recording dispatcher keeps the call and answers [true, method name, params], so the
    // reply shows which call was served.
    IACResult answer(handler.dispatchCall(testsupport::callOf("Open", params)));

    ASSERT_EQ(dispatcher->calls.size(), 1u);
    EXPECT_EQ(dispatcher->calls[0].at(Pot("MethodName")), Pot("Open"));
    EXPECT_EQ(answer.className(), Pot("IACResult"));
    EXPECT_EQ(answer.returnValues(), PotArray::of({true, "Open", params}));
}

// Answers every call with an error record.
class FailingDispatcher : public IACServiceDispatcher {
public:
    static Ref<FailingDispatcher> create() { return adoptRef(new FailingDispatcher); }
    // Sets an error with message "gone" and code 7, which the test reads back from the answer.
    void dispatch(IACResult& result, const Pot&) override { result.setError(IACExecError("gone", 7)); }
};

TEST(IACHandlerTest, AnErrorRecordIsTheAnswerAsItIs)
{
    Ref<FailingDispatcher> dispatcher = FailingDispatcher::create();
    Ref<IACHandler> handler = adoptRef(new IACHandler(dispatcher.get()));
    Pot answer = handler->dispatchCall(testsupport::callOf("Bye"));
    ASSERT_TRUE(IACExecError::isErrorRecord(answer));
    EXPECT_EQ(IACExecError(answer).message(), "gone");
    EXPECT_EQ(IACExecError(answer).code(), 7);
}

} // namespace
} // namespace quarn
