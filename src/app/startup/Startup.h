#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class DefaultCommandLineParser;
class Properties;
class System;

/// The program's start-up sequence, one method per step:
///
///  1. the constructor makes the property handle, the system handle and the
///     option parser (which registers "help" and "version");
///  2. registerOptions(): "port", then "session", then our "line-marks";
///  3. startSystem(): the system layer (interpreter, low-level layer), then
///     the namespaces "proc", "os" and "env";
///  4. resolveConfiguration(): the four per-user directories, published as
///     the namespace "quarn";
///  5. parseCommandLine(): the namespace "args"; help, version and errors
///     end the run with status 1, their message shown by showParserMessage();
///  6. startServices(): every service-initialisation command, then the
///     service factory's start (the services start in the order of their
///     names, not in the commands' order, which follows the link line);
///  7. discoverSession(): without "-s", the first live IDE session of the
///     per-user IAC directory becomes args::session;
///  8.-11. runPlugin(): makes the QuarnEmacsPlugin, connects it to the IDE,
///     runs the main loop while it stays connected, lets queued output
///     leave in ten passes of at most 100 ms, disconnects and releases the
///     plugin (which ends it).
///
/// At the end shutdown() stops the services and cleans up the system layer;
/// the destructor then destroys the parser, the system handle and the
/// property handle, in that order.
class Startup {
public:
    Startup();
    ~Startup();

    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    /// The whole run as far as it exists: the exit status, 1 when the
    /// system layer does not start or the parse fails (help and version
    /// included), 0 otherwise.
    int run(int argc, char** argv);

    bool registerOptions();
    bool startSystem(int argc, char** argv);
    void resolveConfiguration();
    bool parseCommandLine(int argc, char** argv);
    /// Writes the parser's message after a failed parse: the usage or the
    /// version line on standard output, an error (with its hint line) on
    /// standard error.
    void showParserMessage() const;
    void startServices();
    /// Session discovery: nothing when args::session is set; otherwise each
    /// entry of <quarn::userServerPath>/IAC in listing order is tried as
    /// args::session (set in place in the "args" namespace) until the IDE's
    /// server of one answers within 1 second. An entry without an IDE's
    /// session file, or whose port refuses, costs no wait; entries are tried
    /// for DiscoveryLimit at most. Without an answer args::session keeps the
    /// last entry tried. Runs the loop nested.
    ///
    /// Emacs's input is read meanwhile: "q" or the end of input ends the
    /// discovery at once. What was read goes to the plugin (runPlugin()).
    void discoverSession();
    /// Steps 8 to 11: the plugin's whole life, connected to the IDE session
    /// at `address` (empty: found by name) through standard input and
    /// output.
    void runPlugin(std::string_view address = {});
    void shutdown();

    /// The number of passes, and their time limit, that let queued output
    /// leave after the main loop.
    static constexpr int DrainPasses = 10;
    static constexpr int DrainPassMs = 100;
    /// How long discovery goes on trying entries.
    static constexpr std::chrono::milliseconds DiscoveryLimit{3000};

    DefaultCommandLineParser& parser() const { return *m_parser; }
    Properties& properties() const { return *m_properties; }
    System& system() const { return *m_system; }

private:
    /// Destroys the parser, the system handle and the property handle, in
    /// that order (also on the early exits).
    void release();
    /// Takes what Emacs has sent so far, without waiting; true once that
    /// holds the line "q" or the input has ended.
    bool readEarlyInput();

    std::unique_ptr<Properties> m_properties;
    std::unique_ptr<System> m_system;
    std::unique_ptr<DefaultCommandLineParser> m_parser;
    bool m_servicesStarted = false;
    // What Emacs sent during discovery, for the plugin.
    std::string m_earlyInput;
    bool m_earlyInputEnded = false;
    bool m_earlyQuit = false;
};

} // namespace quarn
