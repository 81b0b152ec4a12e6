#include "iac/IACAuthenticationHandler.h"

#include "IACTestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

Pot hostInfoOf(const char* name, const Pot& aliases, const Pot& addresses)
{
    PotDict info;
    info.set(Pot("name"), Pot(name));
    info.set(Pot("aliases"), aliases);
    info.set(Pot("addr_list"), addresses);
    return info;
}

TEST(IACAuthenticationHandlerTest, AdmitsOnlyNamesAndAddressesOfThisMachine)
{
    IACAuthenticationHandler handler(hostInfoOf("build7.example", iactest::arrayOf({"build7", "b7"}),
                                                iactest::arrayOf({"10.0.0.7", "192.0.2.7"})));
    struct Case {
        const char* peer;
        bool admitted;
    };
    const Case cases[] = {
        {"localhost", true},
        {"127.0.0.1", true},
        {"build7.example", true},
        {"build7", true},
        {"b7", true},
        {"10.0.0.7", true},
        {"192.0.2.7", true},
        {"127.0.0.2", false},
        {"10.0.0.70", false},
        {"Build7", false},
        {"LOCALHOST", false},
        {"localhost ", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handler.admits(c.peer), c.admitted) << "'" << c.peer << "'";
}

TEST(IACAuthenticationHandlerTest, WithoutResolvedNamesOnlyLoopbackIsAdmitted)
{
    for (const Pot& info : {Pot(PotDict()), Pot(), Pot("not a dictionary")}) {
        IACAuthenticationHandler handler(info);
        EXPECT_TRUE(handler.admits("127.0.0.1"));
        EXPECT_TRUE(handler.admits("localhost"));
        EXPECT_FALSE(handler.admits("10.0.0.7"));
        EXPECT_FALSE(handler.admits(""));
    }
}

TEST(IACAuthenticationHandlerTest, ResolvesLocalhostIntoNameAliasesAndAddresses)
{
    Pot info = IACAuthenticationHandler::resolve("localhost");
    ASSERT_TRUE(info.isKind(PotKind::Dict));
    EXPECT_FALSE(info.at(Pot("name")).asString().empty());
    EXPECT_TRUE(info.at(Pot("aliases")).isKind(PotKind::Array));
    Pot addresses = info.at(Pot("addr_list"));
    ASSERT_TRUE(addresses.isKind(PotKind::Array));
    bool loopback = false;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        loopback = loopback || addresses.at(i) == Pot("127.0.0.1");
    EXPECT_TRUE(loopback);

    EXPECT_EQ(IACAuthenticationHandler::resolve("").size(), 0u) << "nothing to resolve";
}

TEST(IACAuthenticationHandlerTest, TheDefaultHandlerResolvesTheNodeName)
{
    iactest::setProperty("os", "node", Pot("localhost"));
    IACAuthenticationHandler handler;
    EXPECT_EQ(handler.hostInfo(), IACAuthenticationHandler::resolve("localhost"));
    Properties().removeNamespace("os");
}

} // namespace
} // namespace quarn
