#include "app/startup/QuarnDirectories.h"

#include "base/pot/PotDict.h"
#include "services/properties/Properties.h"
#include "sys/fs/DirectoryHandle.h"
#include "sys/fs/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace quarn {

namespace {

struct State {
    Path configDir;
    Path serverPath;
    Path userServerPath;
    Path resourceDir;
    bool userServerPathChecked = false;
    bool userServerPathTrusted = false;
    std::string runtimeDirectory;
};

State& state()
{
    static State s_state;
    return s_state;
}

Path expanded(std::string_view text)
{
    Path path(text);
    path.expand();
    return path;
}

PotString loginName()
{
    return Properties().getText("proc::user", "nobody");
}

// Why the existing directory must not hold our sessions; empty when it may.
// It is judged through a descriptor opened without following a link, as the
// session files use it.
std::string distrustReason(const Path& directory)
{
    DirectoryHandle handle = DirectoryHandle::open(directory.nativeText());
    if (!handle.isOpen()) {
        struct stat status;
        if (lstat(directory.nativeText().c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return "it is a symbolic link";
        return "it is not a directory";
    }
    return handle.distrustReason();
}

// The directory that holds every user's: whoever may write in it without the
// sticky bit can rename our directory away and put another in its place
// after we looked. (Its owner can too, but it is whichever user ran first,
// and refusing that would leave every other user without sessions.)
std::string parentDistrustReason(const Path& parent)
{
    struct stat status;
    if (stat(parent.nativeText().c_str(), &status) != 0)
        return {};
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        return "other users may rename it";
    return {};
}

} // namespace

const Path& QuarnDirectories::configDir()
{
    State& s = state();
    if (s.configDir.isEmpty()) {
        Path path(Properties().getText("env::QUARN_DIR4", "").view());
        path.append("config");
        path.expand();
        s.configDir = path;
    }
    return s.configDir;
}

const Path& QuarnDirectories::serverPath()
{
    State& s = state();
    if (s.serverPath.isEmpty()) {
        Path path = expanded(Properties().getText("os::tmpdir", "/tmp").view());
        path.append(".quarndir4");
        FileSystem fs;
        if (!fs.exists(path)) {
            // Made world-writable for every user's directory, with the sticky
            // bit so that nobody can remove or rename another user's.
            if (fs.makeDirectory(path, FileSystem::Parents::Yes))
                fs.setMode(path, 01777);
        }
        s.serverPath = path;
    }
    return s.serverPath;
}

const Path& QuarnDirectories::userServerPath()
{
    State& s = state();
    if (s.userServerPath.isEmpty()) {
        Path path = serverPath();
        path.append(loginName().view());
        FileSystem fs;
        struct stat status;
        if (lstat(path.nativeText().c_str(), &status) != 0)
            fs.makeDirectory(path, FileSystem::Parents::Yes, 0700);
        s.userServerPath = path;
    }
    if (!s.userServerPathChecked) {
        s.userServerPathChecked = true;
        // A directory that could not be made is not reported (nothing can be
        // planted where nothing is), but it holds no sessions either.
        struct stat status;
        if (lstat(s.userServerPath.nativeText().c_str(), &status) != 0)
            return s.userServerPath;
        std::string reason = distrustReason(s.userServerPath);
        if (reason.empty())
            reason = parentDistrustReason(s.userServerPath.parent());
        s.userServerPathTrusted = reason.empty();
        if (!reason.empty()) {
            std::fprintf(stderr, "quarnemacs: not using %s for sessions: %s\n", s.userServerPath.nativeText().c_str(),
                         reason.c_str());
            std::fflush(stderr);
        }
    }
    return s.userServerPath;
}

bool QuarnDirectories::isUserServerPathTrusted()
{
    userServerPath();
    return state().userServerPathTrusted;
}

const Path& QuarnDirectories::resourceDir()
{
    State& s = state();
    if (!s.resourceDir.isEmpty())
        return s.resourceDir;

    Properties properties;
    Path path;
    PotString fromEnvironment = properties.getText("env::QUARN_RESOURCE_DIR", "");
    if (!fromEnvironment.empty()) {
        path = expanded(fromEnvironment.view());
    } else if (properties.get("os::type") == Pot("win32")) {
        path = configDir();
        path.append("Profiles");
        path.append(loginName().view());
    } else {
        PotString home = properties.getText("env::HOME", "");
        if (!home.empty()) {
            path = expanded(home.view());
            path.append(".quarnrc");
        }
    }
    if (!path.isEmpty()) {
        FileSystem fs;
        if (!fs.exists(path))
            fs.makeDirectory(path, FileSystem::Parents::Yes);
    }
    s.resourceDir = path;
    return s.resourceDir;
}

void QuarnDirectories::publish()
{
    PotDict quarn;
    quarn.set("configDir", Pot(configDir().nativeText()));
    quarn.set("serverPath", Pot(serverPath().nativeText()));
    quarn.set("userServerPath", Pot(userServerPath().nativeText()));
    quarn.set("resourceDir", Pot(resourceDir().nativeText()));
    quarn.set("userServerPathTrusted", Pot(isUserServerPathTrusted()));
    Properties().setNamespace("quarn", quarn);
    state().runtimeDirectory = userServerPath().nativeText();
}

const std::string& QuarnDirectories::runtimeDirectory()
{
    return state().runtimeDirectory;
}

void QuarnDirectories::reset()
{
    state() = State();
}

} // namespace quarn
