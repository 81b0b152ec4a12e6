#pragma once

#include "sys/fs/Path.h"

#include <string>
#include <string_view>

namespace quarn {

/// Where IAC servers announce themselves on disk, and the reading and
/// writing of those announcements.
///
/// A session directory is the per-user server path ("quarn::userServerPath")
/// with the component "IAC" and then the session's name ("args::session"),
/// or "session_" and the server's port when no session is named. In it,
/// each server of the session leaves a file named after its service whose
/// first word is the server's port.
class IACSessionFiles {
public:
    /// False when start-up found the per-user directory untrustworthy
    /// (the property "quarn::userServerPathTrusted" set false): then no
    /// session file is written there, nor read.
    static bool isTrusted();

    /// The session directory for a server on `port` (see above).
    static Path directory(int port);

    /// The address "localhost:" and the port that the server of `name` in
    /// the current session wrote; empty text when no such file exists (or
    /// the directory is not trusted).
    static std::string findAddress(std::string_view name);

    /// Makes the directory with any missing parent, and enters it for
    /// removal at exit when it is empty by then. False when it cannot be
    /// made.
    static bool makeDirectory(const Path& directory);

    /// Enters `file` for removal at exit, then creates it (emptying any old
    /// content) holding the port in decimal and a line feed. False when the
    /// file cannot be written.
    static bool writePort(const Path& file, int port);

    /// Removes `file`, then its directory if that is empty now, and takes
    /// both off the list of removals at exit.
    static void remove(const Path& file);
};

} // namespace quarn
