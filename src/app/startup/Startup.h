#pragma once

#include <memory>

namespace quarn {

class DefaultCommandLineParser;
class Properties;
class System;

/// The program's start-up sequence, one method per step, so the steps that
/// follow (session discovery, the editor plug-in, the main loop) can be
/// added in order:
///
///  1. the constructor makes the property handle, the system handle and the
///     option parser (which registers "help" and "version");
///  2. registerOptions(): "port", then "session";
///  3. startSystem(): the system layer (interpreter, low-level layer), then
///     the namespaces "proc", "os" and "env";
///  4. resolveConfiguration(): the four per-user directories, published as
///     the namespace "quarn";
///  5. parseCommandLine(): the namespace "args"; help, version and errors
///     end the run with status 1, their message shown by showParserMessage();
///  6. startServices(): every service-initialisation command, then the
///     service factory's start.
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
    void shutdown();

    DefaultCommandLineParser& parser() const { return *m_parser; }
    Properties& properties() const { return *m_properties; }
    System& system() const { return *m_system; }

private:
    /// Destroys the parser, the system handle and the property handle, in
    /// that order (also on the early exits).
    void release();

    std::unique_ptr<Properties> m_properties;
    std::unique_ptr<System> m_system;
    std::unique_ptr<DefaultCommandLineParser> m_parser;
    bool m_servicesStarted = false;
};

} // namespace quarn
