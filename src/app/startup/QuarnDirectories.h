#pragma once

#include "sys/fs/Path.h"

#include <string>

namespace quarn {

/// The program's four per-user directories, each computed once, on first
/// use, from the property store (an empty Path means "not computed yet"):
///
///  - configDir: env::QUARN_DIR4 with "config" appended, then expanded.
///  - serverPath: os::tmpdir (default "/tmp"), expanded, with ".quarndir4"
///    appended. Made when missing with mode 01777: every user keeps a
///    directory there, and the sticky bit stops them removing each other's.
///  - userServerPath: serverPath with the login name (proc::user, default
///    "nobody") appended. Made when missing with mode 0700, so no other user
///    can plant or remove session files in it. An existing one is trusted
///    only when it is a real directory (not a symbolic link) owned by the
///    effective user and writable by nobody else, in a parent that others
///    can write in only with the sticky bit set;
///    otherwise one line on standard error says why, and
///    isUserServerPathTrusted() is false.
///  - resourceDir: env::QUARN_RESOURCE_DIR expanded; else, on "win32",
///    configDir/Profiles/<user>; else env::HOME expanded with ".quarnrc"
///    appended; else empty. Made (with parents) when missing.
///
/// A directory that cannot be made is not reported: the path is used as
/// computed.
class QuarnDirectories {
public:
    static const Path& configDir();
    static const Path& serverPath();
    static const Path& userServerPath();
    static const Path& resourceDir();

    /// False when userServerPath exists but must not be used for sessions
    /// (see above), and when it could not be made.
    static bool isUserServerPathTrusted();

    /// Computes all four (configDir, serverPath, userServerPath,
    /// resourceDir) and installs the namespace "quarn": the four path texts
    /// and the bool "userServerPathTrusted". Keeps a copy of the
    /// userServerPath text as the runtime directory.
    static void publish();

    /// The directory in which the operating-system layer keeps its own
    /// runtime files: the userServerPath text as of the last publish().
    static const std::string& runtimeDirectory();

    /// Forgets everything computed, so the next use computes afresh.
    static void reset();
};

} // namespace quarn
