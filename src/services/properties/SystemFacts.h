#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// What the operating system tells about this process and machine, gathered
/// once at system start and published as the property namespaces "proc",
/// "os" and "env". Kept apart from the property store so the gathering can be
/// checked against the system calls directly.
struct SystemFacts {
    // proc
    int pid = 0;
    int uid = 0;
    int gid = 0;
    std::string user;  ///< login name of the effective user, "unknown" when the password database has none
    std::string group; ///< that user's group name, "unknown" when there is none

    // os
    std::string type;    ///< "unix"
    std::string node;    ///< host name, "unknown" when it cannot be had
    std::string name;    ///< uname sysname
    std::string release; ///< uname release
    std::string cpu;     ///< uname machine
    int memory = 0;      ///< total physical memory in megabytes, rounded up
    std::string tmpdir;  ///< TMPDIR when set and not empty, else "/tmp"
    int argmax = 4096;

    // env, in the order of the process environment
    std::vector<std::pair<std::string, std::string>> environment;

    static SystemFacts gather();

    /// Splits each "NAME=value" string at its first "="; a string without
    /// one is a name with the empty value.
    static std::vector<std::pair<std::string, std::string>> splitEnvironment(char** environ);

    /// Bytes to megabytes, rounded up.
    static int megabytesRoundedUp(unsigned long long bytes);
};

} // namespace quarn
