/*
 * Tests QuarnDirectories, which works out its paths from the env, os and proc property namespaces.
 * It gives a config directory from QUARN_DIR4, a shared server directory under os::tmpdir, a
 * per-user directory named after proc::user, and a resource directory from QUARN_RESOURCE_DIR,
 * HOME or the config directory. The fixture makes a scratch folder with mkdtemp, points tmpdir
 * inside it and installs fresh namespaces. Each case calls QuarnDirectories::reset() before
 * installing its own values, so no result from an earlier case carries over. The tests also check
 * the modes of made directories and the one line written to standard error when the per-user
 * directory is refused.
 */
#include "app/startup/QuarnDirectories.h"

#include "base/pot/PotDict.h"
#include "services/properties/Properties.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Each test gets a private scratch folder and its own "env", "os" and
// "proc" namespaces, so nothing outside the folder is made.
class QuarnDirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/quarn-dirs-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the made
        // folder's path; the ASSERT ends the test when it failed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        QuarnDirectories::reset();
        m_env = PotDict();
        m_os = PotDict();
        m_proc = PotDict();
        // With tmpdir inside the scratch folder, every server directory is made there, and alice
        // is the login name that the server path tests expect.
        m_os.set("tmpdir", Pot(std::string_view(m_root + "/tmp")));
        m_proc.set("user", "alice");
        install();
    }
    void TearDown() override
    {
        QuarnDirectories::reset();
        std::filesystem::remove_all(m_root);
        Properties properties;
        // quarn is removed too, because publish() installs that namespace.
        for (const char* name : {"env", "os", "proc", "quarn"})
            properties.removeNamespace(name);
    }
    void install()
    {
        Properties properties;
        properties.setNamespace("env", m_env);
        properties.setNamespace("os", m_os);
        properties.setNamespace("proc", m_proc);
    }
    static mode_t modeOf(const std::string& path)
    {
        struct stat status;
        // lstat reports a symbolic link's own mode rather than its target's, and the mask keeps
        // the permission, setuid, setgid and sticky bits; a missing path gives 0.
        return lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
    }

    std::string m_root;
    PotDict m_env;
    PotDict m_os;
    PotDict m_proc;
};

TEST_F(QuarnDirectoriesTest, ConfigDir)
{
    struct Case {
        const char* dir4; // nullptr: unset
        std::string expected;
    };
    // The $ expansions in QUARN_DIR4 read this process environment variable, which the env
    // namespace does not hold; so the row "$QUARN_DIRS_TEST/q" gives /opt/q/config, while an
    // unknown variable stays as written.
    setenv("QUARN_DIRS_TEST", "/opt", 1);
    const Case cases[] = {
        {nullptr, "config"},
        {"/opt/q", "/opt/q/config"},
        {"/opt/q/", "/opt/q/config"},
        {"$QUARN_DIRS_TEST/q", "/opt/q/config"},
        {"$QUARN_DIRS_NOPE/q", "$QUARN_DIRS_NOPE/q/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir4 ? c.dir4 : "(unset)");
        QuarnDirectories::reset();
        m_env = PotDict();
        if (c.dir4)
            m_env.set("QUARN_DIR4", c.dir4);
        install();
        EXPECT_EQ(QuarnDirectories::configDir().text(), c.expected);
    }
    unsetenv("QUARN_DIRS_TEST");
}

TEST_F(QuarnDirectoriesTest, ServerPathsAreMadeWithSafeModes)
{
    const std::string server = m_root + "/tmp/.quarndir4";
    EXPECT_EQ(QuarnDirectories::serverPath().text(), server);
    // The shared directory is world-writable with the sticky bit (01777), so every user can make
    // an entry in it, and the per-user directory is 0700.
    EXPECT_EQ(modeOf(server), 01777u);
    EXPECT_EQ(QuarnDirectories::userServerPath().text(), server + "/alice");
    EXPECT_EQ(modeOf(server + "/alice"), 0700u);
    EXPECT_TRUE(QuarnDirectories::isUserServerPathTrusted());
}

TEST_F(QuarnDirectoriesTest, LoginNameDefaultsToNobody)
{
    // An empty proc namespace leaves no user name, so the per-user directory falls back to nobody.
    m_proc = PotDict();
    install();
    EXPECT_EQ(QuarnDirectories::userServerPath().baseName(), "nobody");
}

TEST_F(QuarnDirectoriesTest, ExistingServerPathKeepsItsMode)
{
    const std::string server = m_root + "/tmp/.quarndir4";
    std::filesystem::create_directories(server);
    chmod(server.c_str(), 0755);
    // A directory that already exists keeps its 0755: serverPath() does not change its mode.
    QuarnDirectories::serverPath();
    EXPECT_EQ(modeOf(server), 0755u);
}

TEST_F(QuarnDirectoriesTest, UntrustedUserServerPath)
{
    const std::string server = m_root + "/tmp/.quarndir4";
    const std::string user = server + "/alice";
    struct Case {
        const char* label;
        void (*make)(const std::string& user, const std::string& root);
        const char* reason;
    };
    const Case cases[] = {
        {"symbolic link",
         [](const std::string& user, const std::string& root) {
             std::filesystem::create_directories(root + "/other");
             std::filesystem::create_directory_symlink(root + "/other", user);
         },
         "it is a symbolic link"},
        {"plain file", [](const std::string& user, const std::string&) { std::ofstream(user) << "x"; },
         "it is not a directory"},
        {"writable by others",
         [](const std::string& user, const std::string&) {
             std::filesystem::create_directories(user);
             chmod(user.c_str(), 0777);
         },
         "other users may write in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all does not follow the symbolic link left by the first case, so its target under
        // other is removed separately.
        std::filesystem::remove_all(m_root + "/tmp");
        std::filesystem::remove_all(m_root + "/other");
        std::filesystem::create_directories(server);
        QuarnDirectories::reset();
        // Something is planted at the user path before the check: userServerPath() still returns
        // that path, but isUserServerPathTrusted() returns false and writes one line giving the
        // reason.
        c.make(user, m_root);
        testing::internal::CaptureStderr();
        EXPECT_EQ(QuarnDirectories::userServerPath().text(), user);
        EXPECT_FALSE(QuarnDirectories::isUserServerPathTrusted());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "quarnemacs: not using " + user + " for sessions: " + c.reason + "\n");
    }
}

TEST_F(QuarnDirectoriesTest, UnsafeParentMakesTheUserServerPathUntrusted)
{
    const std::string server = m_root + "/tmp/.quarndir4";
    std::filesystem::create_directories(server + "/alice");
    chmod((server + "/alice").c_str(), 0700);
    // In a world-writable parent without the sticky bit, other users could rename alice, so it is
    // refused even with mode 0700.
    chmod(server.c_str(), 0777); // world-writable without the sticky bit
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QuarnDirectories::isUserServerPathTrusted());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarnemacs: not using " + server + "/alice for sessions: other users may rename it\n");

    QuarnDirectories::reset();
    // After reset() the same tree with 01777 on the parent passes.
    chmod(server.c_str(), 01777);
    EXPECT_TRUE(QuarnDirectories::isUserServerPathTrusted());

    // Another user's shared directory (the first user to run made it) is
    // accepted: only root can hand a directory over, so check it as root.
    if (geteuid() == 0) {
        QuarnDirectories::reset();
        // Only root can change the owner; the empty capture shows that a shared parent owned by
        // another user gives no message.
        ASSERT_EQ(chown(server.c_str(), 65534, 65534), 0);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(QuarnDirectories::isUserServerPathTrusted());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(QuarnDirectoriesTest, ResourceDir)
{
    // Here QUARN_DIRS_TEST is the scratch root, so each expected path is m_root plus the case's
    // suffix, and both the $NAME and ${NAME} forms are expanded.
    setenv("QUARN_DIRS_TEST", m_root.c_str(), 1);
    struct Case {
        const char* label;
        const char* resource; // env::QUARN_RESOURCE_DIR, nullptr: unset
        const char* home;     // env::HOME, nullptr: unset
        const char* type;     // os::type, nullptr: unset
        std::string expected; // relative to m_root unless empty
        bool made;
    };
    const Case cases[] = {
        {"resource dir wins", "$QUARN_DIRS_TEST/res", "$QUARN_DIRS_TEST/h", "unix", "/res", true},
        {"home", nullptr, "${QUARN_DIRS_TEST}/h", "unix", "/h/.quarnrc", true},
        {"home without os type", nullptr, "$QUARN_DIRS_TEST/h2", nullptr, "/h2/.quarnrc", true},
        {"nothing", nullptr, nullptr, "unix", "", false},
        {"empty resource dir", "", nullptr, "unix", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QuarnDirectories::reset();
        m_env = PotDict();
        // A null Pot clears os::type left by the previous case, and the home rule still applies
        // without a type.
        m_os.set("type", c.type ? Pot(c.type) : Pot());
        if (c.resource)
            m_env.set("QUARN_RESOURCE_DIR", c.resource);
        if (c.home)
            m_env.set("HOME", c.home);
        install();
        // An empty QUARN_RESOURCE_DIR counts like an unset one, and with no HOME it gives an empty
        // path and nothing is made.
        std::string expected = c.expected.empty() ? "" : m_root + c.expected;
        EXPECT_EQ(QuarnDirectories::resourceDir().text(), expected);
        if (c.made) {
            EXPECT_TRUE(std::filesystem::is_directory(expected));
        }
    }
    unsetenv("QUARN_DIRS_TEST");
}

TEST_F(QuarnDirectoriesTest, ResourceDirOnWin32IsUnderTheConfigDir)
{
    m_env.set("QUARN_DIR4", Pot(std::string_view(m_root)));
    m_os.set("type", "win32");
    install();
    // On win32 the resource directory is config/Profiles/<user> under QUARN_DIR4, not under HOME,
    // and it is made.
    EXPECT_EQ(QuarnDirectories::resourceDir().text(), m_root + "/config/Profiles/alice");
    EXPECT_TRUE(std::filesystem::is_directory(m_root + "/config/Profiles/alice"));
}

TEST_F(QuarnDirectoriesTest, PublishInstallsTheQuarnNamespace)
{
    m_env.set("HOME", Pot(std::string_view(m_root + "/home")));
    install();
    // publish() puts exactly these five keys into the quarn namespace. userServerPathTrusted is
    // read as a bool, and configDir is the relative "config" because QUARN_DIR4 is unset.
    QuarnDirectories::publish();
    Properties properties;
    Pot keys = properties.keys("quarn");
    std::set<std::string> names;
    for (size_t i = 0; i < keys.size(); ++i)
        names.insert(keys.at(i).asString().str());
    EXPECT_EQ(names, (std::set<std::string>{"configDir", "serverPath", "userServerPath", "resourceDir",
                                            "userServerPathTrusted"}));
    EXPECT_EQ(properties.getText("quarn::configDir").str(), "config");
    EXPECT_EQ(properties.getText("quarn::serverPath").str(), m_root + "/tmp/.quarndir4");
    EXPECT_EQ(properties.getText("quarn::userServerPath").str(), m_root + "/tmp/.quarndir4/alice");
    EXPECT_EQ(properties.getText("quarn::resourceDir").str(), m_root + "/home/.quarnrc");
    EXPECT_TRUE(properties.getBool("quarn::userServerPathTrusted", false));
    // runtimeDirectory() returns the per-user server path.
    EXPECT_EQ(QuarnDirectories::runtimeDirectory(), m_root + "/tmp/.quarndir4/alice");
}

} // namespace
} // namespace quarn
