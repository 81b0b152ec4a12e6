#pragma once

#include "sys/fs/Path.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Where IAC servers announce themselves on disk, and the reading and
/// writing of those announcements.
///
/// A session directory is the per-user server path ("quarn::userServerPath")
/// with the component "IAC" and then the session's name ("args::session"),
/// or "session_" and the server's port when no session is named. In it,
/// each server of the session leaves a file named after its service whose
/// first word is the server's port.
///
/// The per-user directory is opened once (without following a link), checked
/// through the open descriptor (a directory of the effective user that no one
/// else may write in), and from then on everything below it is made, read
/// and removed relative to that descriptor. Whoever controls the folder that
/// holds it may rename it or put a link or another directory in its place
/// afterwards: reads and writes still go to the directory that was checked.
class IACSessionFiles {
public:
    /// False when start-up found the per-user directory untrustworthy
    /// (the property "quarn::userServerPathTrusted" set false), or when the
    /// directory at the per-user path fails the check when it is opened:
    /// then no session file is written there, nor read.
    static bool isTrusted();

    /// The session directory for a server on `port` (see above).
    static Path directory(int port);

    /// The address "localhost:" and the port that the server of `name` in
    /// the current session wrote; empty text when no such file exists (or
    /// the directory is not trusted). Only a regular file is read, and only
    /// its first bytes.
    static std::string findAddress(std::string_view name);

    /// The names of the session directories present, in the system's order;
    /// none when the directory is not trusted.
    static std::vector<std::string> sessionNames();

    /// Makes the session directory `directory(port)`, and its "IAC" parent,
    /// where missing, and enters it for removal at exit when it is empty by
    /// then. False when it cannot be made (or the per-user directory is not
    /// trusted).
    static bool makeDirectory(const Path& directory);

    /// Enters `file` for removal at exit, then creates it afresh (an old file
    /// of that name is removed first) holding the port in decimal and a line
    /// feed. `file` must lie in a directory made by makeDirectory(). False
    /// when the file cannot be written, and when an old file of that name
    /// names another port on which a server accepts connections: that
    /// server's file is left as it is.
    static bool writePort(const Path& file, int port);

    /// Removes `file` if writePort() wrote it, then its directory if that is
    /// empty now, and takes both off the list of removals at exit.
    static void remove(const Path& file);

    /// For tests: called once the per-user directory has been opened and
    /// checked, before anything is made or read in it. Empty to remove.
    static void setCheckedHook(std::function<void()> hook);
    /// For tests: forgets the open per-user directory, so the next use opens
    /// and checks it again.
    static void forgetDirectories();
};

} // namespace quarn
