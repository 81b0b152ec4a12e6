#pragma once

namespace quarn {

/// The process's signal dispositions while the loop runs.
///
/// - SIGPIPE is ignored: a write to a closed pipe or socket reports EPIPE
///   instead of killing the process.
/// - SIGINT, SIGHUP, SIGTERM and SIGQUIT are only recorded and announced by
///   writing one byte to the loop's wake-up descriptor; the loop acts on them
///   at its next wait (takePending()).
/// - Unless QUARN_CREATE_CORE is set, the fault signals (SIGSEGV, SIGBUS,
///   SIGILL, SIGFPE, SIGABRT) remove the files registered for removal at exit
///   and end the process with the signal number as exit status; when it is
///   set they keep their default action, so a core can be written.
class SysSignals {
public:
    /// Installs the handlers; `wakeFd` is the write end of the loop's
    /// self-pipe (non-blocking). Installing again only updates the descriptor.
    static void install(int wakeFd);
    /// Restores the dispositions found by install().
    static void uninstall();
    static bool isInstalled();

    /// Signals received since the last call, as a bit set (bit n = signal n),
    /// cleared by the call.
    static unsigned long takePending();
    /// The same bit set without clearing it: for a wait outside the loop
    /// that must end when one of these signals arrives.
    static unsigned long pending();
};

} // namespace quarn
