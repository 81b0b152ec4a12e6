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

// Looks up a user or group entry with a reentrant call (getpwuid_r,
// getgrgid_r) and a buffer that grows while the entry does not fit: the
// static-result variants may be overwritten by any other lookup in the
// process. `take` reads what is wanted while the buffer still holds the
// entry's strings; `fallback` answers when there is no entry.
template <typename Entry, typename Id, typename Take, typename Result>
static Result lookUp(int (*lookup)(Id, Entry*, char*, size_t, Entry**), Id id, Take take, Result fallback)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry;
        Entry* result = nullptr;
        int rc = lookup(id, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return (rc == 0 && result != nullptr) ? take(*result) : fallback;
    }
}

static std::string nameOrUnknown(const char* name)
{
    return (name != nullptr && *name != '\0') ? name : "unknown";
}

static std::string loginName(uid_t uid)
{
    return lookUp(
        getpwuid_r, uid, [](const passwd& entry) { return nameOrUnknown(entry.pw_name); }, std::string("unknown"));
}

static gid_t primaryGroup(uid_t uid, gid_t fallback)
{
    return lookUp(
        getpwuid_r, uid, [](const passwd& entry) { return entry.pw_gid; }, fallback);
}

static std::string groupName(gid_t gid)
{
    return lookUp(
        getgrgid_r, gid, [](const group& entry) { return nameOrUnknown(entry.gr_name); }, std::string("unknown"));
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
        facts.memory =
            megabytesRoundedUp(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize));

    const char* tmpdir = std::getenv("TMPDIR");
    facts.tmpdir = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
    facts.argmax = 4096;

    facts.environment = splitEnvironment(environ);
    return facts;
}

} // namespace quarn
