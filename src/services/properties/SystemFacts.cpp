#include "services/properties/SystemFacts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace quarn {

static std::string loginName(uid_t uid)
{
    // getpwuid_r with a growing buffer: the static-result variant may be
    // overwritten by any other lookup in the process.
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry;
        struct passwd* result = nullptr;
        int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr || result->pw_name == nullptr || *result->pw_name == '\0')
            return "unknown";
        return result->pw_name;
    }
}

static gid_t primaryGroup(uid_t uid, gid_t fallback)
{
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry;
        struct passwd* result = nullptr;
        int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return (rc == 0 && result != nullptr) ? result->pw_gid : fallback;
    }
}

static std::string groupName(gid_t gid)
{
    std::vector<char> buffer(1024);
    for (;;) {
        struct group entry;
        struct group* result = nullptr;
        int rc = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr || result->gr_name == nullptr || *result->gr_name == '\0')
            return "unknown";
        return result->gr_name;
    }
}

int SystemFacts::megabytesRoundedUp(unsigned long long bytes)
{
    const unsigned long long megabyte = 1048576ULL;
    unsigned long long mb = bytes / megabyte + (bytes % megabyte != 0 ? 1 : 0);
    return mb > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(mb);
}

std::vector<std::pair<std::string, std::string>> SystemFacts::splitEnvironment(char** env)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (char** entry = env; entry && *entry; ++entry) {
        std::string text(*entry);
        size_t equals = text.find('=');
        if (equals == std::string::npos)
            result.emplace_back(text, std::string());
        else
            result.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

SystemFacts SystemFacts::gather()
{
    SystemFacts facts;
    facts.pid = static_cast<int>(getpid());
    facts.uid = static_cast<int>(getuid());
    facts.gid = static_cast<int>(getgid());
    // The user is the effective one: that is whose permissions the files we
    // make carry, and whose per-user directory we must use.
    uid_t euid = geteuid();
    facts.user = loginName(euid);
    facts.group = groupName(primaryGroup(euid, getegid()));

    facts.type = "unix";
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        facts.node = host;
    else
        facts.node = "unknown";

    struct utsname names;
    if (uname(&names) == 0) {
        facts.name = names.sysname;
        facts.release = names.release;
        facts.cpu = names.machine;
    } else {
        facts.name = "unknown";
        facts.release = "unknown";
        facts.cpu = "unknown";
    }

    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        facts.memory = megabytesRoundedUp(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize));

    const char* tmpdir = std::getenv("TMPDIR");
    facts.tmpdir = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
    facts.argmax = 4096;

    facts.environment = splitEnvironment(environ);
    return facts;
}

} // namespace quarn
