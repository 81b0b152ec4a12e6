#pragma once

#include <string>

namespace quarn {

/// Files and directories that must not outlive the process (session files
/// and their folder). They are removed on a normal exit (through atexit and
/// System shutdown), when SIGINT, SIGHUP, SIGTERM or SIGQUIT end the program, and
/// when a fault signal ends it.
///
/// The fault path runs inside a signal handler, so the registry keeps each
/// name as a ready C string in a list that is only ever prepended to and
/// whose nodes are never freed: the handler walks it with unlink/rmdir only.
class ExitFileRegistry {
public:
    /// Remove `path` (a file) at exit. Registering a name twice keeps one entry.
    static void registerFile(const std::string& path);
    /// Remove the directory `path` at exit when it is empty by then. Directories
    /// go after every file, newest first, so a folder registered before the
    /// files put in it is emptied first.
    static void registerDirectory(const std::string& path);
    /// The same for the entry `name` of the open directory `directoryFd`
    /// (the registry keeps a duplicate of the descriptor): the removal goes
    /// through that directory, wherever it has been moved and whatever now
    /// stands at its path. `path` is the entry's name for the other
    /// operations.
    static void registerFileAt(int directoryFd, const std::string& name, const std::string& path);
    static void registerDirectoryAt(int directoryFd, const std::string& name, const std::string& path);
    /// Forget `path` (the owner removed it, or wants to keep it).
    static void unregister(const std::string& path);
    /// Whether `path` is registered and not yet removed.
    static bool isRegistered(const std::string& path);

    /// Remove every registered entry now; entries removed are forgotten, so a
    /// second call does nothing. Not for signal handlers.
    static void removeAll();
    /// The same with async-signal-safe calls only.
    static void removeAllFromSignalHandler();
};

} // namespace quarn
