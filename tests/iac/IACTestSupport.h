#pragma once

#include "base/object/Ref.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "iac/IACServiceDispatcher.h"
#include "net/iacrecords/IACResult.h"
#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/SFServiceFactory.h"
#include "services/properties/Properties.h"
#include "support/LoopDriving.h"
#include "support/ScratchDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::testsupport {

inline Pot callOf(const char* method, const Pot& params = PotArray())
{
    PotDict call;
    call.set(Pot("MethodName"), Pot(method));
    call.set(Pot("Params"), params);
    return call;
}

/// Sets one property, making its namespace when missing; in place, so every
/// reader sees it.
inline void setProperty(const char* space, const char* key, const Pot& value)
{
    Properties properties;
    Pot existing = properties.getNamespace(space);
    if (existing.isKind(PotKind::Dict)) {
        PotDict(existing).set(Pot(key), value, InPlace::Yes);
        return;
    }
    PotDict fresh;
    fresh.set(Pot(key), value);
    properties.setNamespace(space, fresh);
}

inline bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

inline std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A dispatcher that answers every call with [true, method name, params]
/// and records the calls; counts its own deaths in `*deaths` when given.
class RecordingDispatcher : public IACServiceDispatcher {
public:
    static Ref<RecordingDispatcher> create(int* deaths = nullptr) { return adoptRef(new RecordingDispatcher(deaths)); }

    void dispatch(IACResult& result, const Pot& call) override
    {
        calls.push_back(call);
        result.addReturnValue(true);
        result.addReturnValue(call.at(Pot("MethodName")));
        result.addReturnValue(call.at(Pot("Params")));
    }

    std::vector<Pot> calls;

protected:
    explicit RecordingDispatcher(int* deaths) : m_deaths(deaths) {}
    ~RecordingDispatcher() override
    {
        if (m_deaths)
            ++*m_deaths;
    }

private:
    int* m_deaths;
};

/// A clean IAC service for each test: the service framework made afresh,
/// the per-user server path in a scratch directory, no session named, the
/// peer check on. The service stops (and its files go) when the framework
/// shuts down at the end.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        userServerPath = scratch.path() + "/user";
        ASSERT_EQ(::mkdir(userServerPath.c_str(), 0700), 0);
        Properties properties;
        PotDict quarn;
        quarn.set(Pot("userServerPath"), Pot(userServerPath));
        properties.setNamespace("quarn", quarn);
        properties.setNamespace("args", PotDict());
        SFServiceFactory::instance().shutdown();
        AbstractInitServiceCommand::executeAll();
        SFServiceFactory::instance().start();
    }
    void TearDown() override
    {
        SFServiceFactory::instance().shutdown();
        drainLoop();
        Properties().removeNamespace("args");
        Properties().removeNamespace("quarn");
    }

    std::string iacDirectory() const { return userServerPath + "/IAC"; }

    ScratchDir scratch{"iac-test"};
    std::string userServerPath;
};

} // namespace quarn::testsupport
