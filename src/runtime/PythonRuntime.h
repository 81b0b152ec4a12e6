#pragma once

#include <string>
#include <vector>

namespace quarn {

/// The process-wide embedded interpreter: brought up once by the first
/// caller, whoever that is (the first value made, or the program's start-up
/// with its arguments), and torn down at process end.
///
/// `PythonInterpreter` handles are light views on it; this class holds the
/// one-time work so that the value layer can start it without making one.
/// It depends on the interpreter's C API only, so every layer may use it.
class PythonRuntime {
public:
    /// Brings the interpreter up once. Later calls only clear a pending
    /// interpreter error. `argv[0]`, when given, is the program name and the
    /// arguments become the script-visible argument list. False when the
    /// interpreter could not be started (the reason is written to standard
    /// error).
    static bool start(int argc = 0, char** argv = nullptr);
    static bool isRunning();
    /// Clears any pending error, flushes the script-visible output streams
    /// and asks for the interpreter to be finalized. The finalization itself
    /// runs at process end, so values made or dropped after this call (say by
    /// static objects) still work.
    static void finalize();
    /// Sets the function run at process end once the interpreter is gone
    /// (finalized, or left as it was when no finalization was asked for):
    /// the value layer stops touching interpreter objects from then on.
    /// One hook; a later call replaces it.
    static void setTearDownHook(void (*hook)());

    /// The installation directory: `QUARN_DIR4` (the parent of its "config"
    /// directory), "." when the variable is unset or empty.
    static std::string installationDirectory();
    /// The interpreter home: the installation directory + "/python". It is
    /// given to the interpreter only when the directory exists.
    static std::string home();
    /// The module search path: the home, its "lib/pythonX.Y" and
    /// "lib/pythonX.Y/lib-dynload", the installation directory's "lib", then
    /// the standard library of the interpreter this program was built
    /// against, so that the program starts without a bundled interpreter.
    static std::vector<std::string> searchPath();
};

} // namespace quarn
