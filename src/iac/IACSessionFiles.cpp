#include "iac/IACSessionFiles.h"

#include "services/properties/Properties.h"
#include "sys/exit/ExitFileRegistry.h"
#include "sys/fs/DirectoryHandle.h"
#include "sys/fs/FileSystem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace quarn {

namespace {

// A session file is a port number and a line feed; more is never needed.
constexpr std::size_t MaxSessionFileBytes = 64;
// How long a server named by a session file has to accept a connection: on
// this machine a port without a server refuses at once.
constexpr int LiveServerWaitMs = 500;

struct SessionDirectory {
    std::shared_ptr<DirectoryHandle> parent; // the "IAC" directory
    std::string name;                        // its name there
    std::shared_ptr<DirectoryHandle> handle;
};

struct State {
    std::string userPath; // the path text the user directory was opened at
    std::shared_ptr<DirectoryHandle> user;
    bool opened = false;
    // Session directories made here, by path text.
    std::map<std::string, SessionDirectory> sessions;
    // Session files written here, by path text: the only ones removed.
    std::set<std::string> written;
    std::function<void()> checkedHook;
};

State& state()
{
    static State* s_state = new State; // outlives every static user
    return *s_state;
}

std::string userPathText()
{
    return Properties().getPath("quarn::userServerPath", Path(".")).nativeText();
}

// The per-user directory, opened and checked once for its path; null when it
// must not be used.
const DirectoryHandle* userDirectory()
{
    State& s = state();
    const std::string path = userPathText();
    if (s.opened && s.userPath == path)
        return s.user.get();
    s.opened = true;
    s.userPath = path;
    s.user.reset();
    s.sessions.clear();

    DirectoryHandle handle = DirectoryHandle::open(path);
    if (!handle.isOpen() && errno == ENOENT) {
        // Missing: made for this user alone, and then looked at like any.
        FileSystem().makeDirectory(Path(path), FileSystem::Parents::Yes, 0700);
        handle = DirectoryHandle::open(path);
    }
    if (!handle.isOpen())
        return nullptr;
    const std::string reason = handle.distrustReason();
    if (!reason.empty()) {
        std::fprintf(stderr, "quarnemacs: not using %s for sessions: %s\n", path.c_str(), reason.c_str());
        std::fflush(stderr);
        return nullptr;
    }
    s.user = std::make_shared<DirectoryHandle>(std::move(handle));
    if (s.checkedHook)
        s.checkedHook();
    return s.user.get();
}

const DirectoryHandle* trustedUserDirectory()
{
    if (!Properties().getBool("quarn::userServerPathTrusted", true))
        return nullptr;
    return userDirectory();
}

std::string sessionName(const Path& directory)
{
    return directory.baseName();
}

// The port that a session file's text names, when its first word is one.
std::optional<int> portNamed(const std::string& content)
{
    const std::size_t first = content.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const long port = std::strtol(content.c_str() + first, &end, 10);
    if (end == content.c_str() + first || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<int>(port);
}

// Whether a server on this machine accepts connections on `port`.
bool serverListensOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!accepted && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        accepted = ::poll(&wait, 1, LiveServerWaitMs) == 1
                   && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return accepted;
}

} // namespace

bool IACSessionFiles::isTrusted()
{
    return trustedUserDirectory() != nullptr;
}

Path IACSessionFiles::directory(int port)
{
    Properties properties;
    Path path = properties.getPath("quarn::userServerPath", Path("."));
    path.append("IAC");
    PotString session = properties.getText("args::session");
    if (session.empty())
        path.append("session_" + std::to_string(port));
    else
        path.append(session.view());
    return path;
}

std::string IACSessionFiles::findAddress(std::string_view name)
{
    const DirectoryHandle* user = trustedUserDirectory();
    if (!user)
        return {};
    // Servers are looked for in the session named on the command line (or
    // found by start-up); the port part of an unnamed session is unknown
    // here, hence 0.
    DirectoryHandle iac = user->subdirectory("IAC", false);
    DirectoryHandle session = iac.subdirectory(sessionName(directory(0)), false);
    std::optional<std::string> content = session.readFile(name, MaxSessionFileBytes);
    if (!content)
        return {};
    // The first word, as a stream would read it.
    const std::size_t first = content->find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return "localhost:";
    const std::size_t end = content->find_first_of(" \t\r\n\v\f", first);
    return "localhost:" + content->substr(first, end == std::string::npos ? std::string::npos : end - first);
}

std::vector<std::string> IACSessionFiles::sessionNames()
{
    const DirectoryHandle* user = trustedUserDirectory();
    if (!user)
        return {};
    return user->subdirectory("IAC", false).names();
}

bool IACSessionFiles::makeDirectory(const Path& directory)
{
    const DirectoryHandle* user = trustedUserDirectory();
    if (!user)
        return false;
    State& s = state();
    auto iac = std::make_shared<DirectoryHandle>(user->subdirectory("IAC", true));
    if (!iac->isOpen())
        return false;
    const std::string name = sessionName(directory);
    auto session = std::make_shared<DirectoryHandle>(iac->subdirectory(name, true));
    if (!session->isOpen())
        return false;
    const std::string native = directory.nativeText();
    ExitFileRegistry::registerDirectoryAt(iac->fd(), name, native);
    s.sessions[native] = SessionDirectory{iac, name, session};
    return true;
}

bool IACSessionFiles::writePort(const Path& file, int port)
{
    const std::string native = file.nativeText();
    State& s = state();
    auto found = s.sessions.find(file.parent().nativeText());
    if (found == s.sessions.end())
        return false;
    const DirectoryHandle& session = *found->second.handle;
    const std::string name = file.baseName();
    // Another live server of that name holds the session: its file stays,
    // and so it can still be found. A file naming nobody is a dead
    // server's, and is replaced.
    if (const std::optional<std::string> old = session.readFile(name, MaxSessionFileBytes)) {
        const std::optional<int> other = portNamed(*old);
        if (other && *other != port && serverListensOn(*other))
            return false;
    }
    ExitFileRegistry::registerFileAt(session.fd(), name, native);
    s.written.insert(native);
    return session.writeNewFile(name, std::to_string(port) + "\n");
}

void IACSessionFiles::remove(const Path& file)
{
    const std::string native = file.nativeText();
    ExitFileRegistry::unregister(native);
    State& s = state();
    const std::string directoryText = file.parent().nativeText();
    auto found = s.sessions.find(directoryText);
    if (found == s.sessions.end())
        return;
    // Only a file written here is removed: another server's stays.
    if (s.written.erase(native) > 0)
        found->second.handle->removeFile(file.baseName());
    // A directory that still holds another server's file stays, and stays
    // registered: it goes at exit if it is empty by then.
    if (found->second.parent->removeDirectory(found->second.name)) {
        ExitFileRegistry::unregister(directoryText);
        s.sessions.erase(found);
    }
}

void IACSessionFiles::setCheckedHook(std::function<void()> hook)
{
    state().checkedHook = std::move(hook);
}

void IACSessionFiles::forgetDirectories()
{
    State& s = state();
    s.opened = false;
    s.user.reset();
    s.sessions.clear();
    s.written.clear();
}

} // namespace quarn
