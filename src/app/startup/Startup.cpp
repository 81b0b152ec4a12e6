#include "app/startup/Startup.h"

#include "app/emacs/QuarnEmacsCommandLine.h"
#include "app/emacs/QuarnEmacsPlugin.h"
#include "app/startup/QuarnDirectories.h"
#include "base/pot/PotDict.h"
#include "iac/IACProxy.h"
#include "iac/IACSessionFiles.h"
#include "services/cmdline/DefaultCommandLineParser.h"
#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/Cleanup.h"
#include "services/framework/SFServiceFactory.h"
#include "services/properties/Properties.h"
#include "services/properties/SystemProperties.h"
#include "sys/System.h"
#include "sys/fs/Path.h"
#include "sys/loop/SysEvent.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

Startup::Startup()
    : m_properties(std::make_unique<Properties>())
    , m_system(std::make_unique<System>())
    , m_parser(std::make_unique<DefaultCommandLineParser>())
{
}

Startup::~Startup()
{
    release();
}

void Startup::release()
{
    m_parser.reset();
    m_system.reset();
    m_properties.reset();
}

bool Startup::registerOptions()
{
    bool port = m_parser->addOption("port", "p", "port", Pot(1), "-p number  --port=number  specify port number");
    bool session = m_parser->addOption("session", "s", "session", Pot(1),
                                       "-s session id  --session=sessionId  specify session id");
    // Ours: quarn.el asks for the marks that tie each output line to the
    // command line it answers.
    bool marks =
        m_parser->addOption("line-marks", "", "line-marks", Pot(0),
                            "            --line-marks      bracket each command's output lines with [N and ]N");
    return port && session && marks;
}

bool Startup::startSystem(int argc, char** argv)
{
    if (!m_system->initialize(argc, argv))
        return false;
    SystemProperties::install();
    return true;
}

void Startup::resolveConfiguration()
{
    QuarnDirectories::publish();
}

bool Startup::parseCommandLine(int argc, char** argv)
{
    return m_parser->parse(argc, argv);
}

void Startup::showParserMessage() const
{
    using Outcome = DefaultCommandLineParser::Outcome;
    Outcome outcome = m_parser->outcome();
    if (outcome == Outcome::Parsed || outcome == Outcome::NotParsed)
        return;
    std::FILE* stream = outcome == Outcome::Failed ? stderr : stdout;
    const PotString& message = m_parser->message();
    std::fwrite(message.c_str(), 1, message.length(), stream);
    if (message.empty() || message[message.length() - 1] != '\n')
        std::fputc('\n', stream);
    std::fflush(stream);
}

void Startup::startServices()
{
    AbstractInitServiceCommand::executeAll();
    SFServiceFactory::instance().start();
    m_servicesStarted = true;
}

void Startup::discoverSession()
{
    if (!m_properties->getText("args::session").empty())
        return;
    // An untrusted per-user directory holds no session worth trying.
    if (!QuarnDirectories::isUserServerPathTrusted())
        return;
    // Listed through the per-user directory as it was checked, whatever
    // has been put at its path since.
    const std::vector<std::string> sessions = IACSessionFiles::sessionNames();
    if (sessions.empty())
        return;
    // The parser's own dictionary: setting a key in place is seen by every
    // later read of args::session.
    PotDict args(m_properties->getNamespace("args"));
    if (!args.isKind(PotKind::Dict)) {
        args = PotDict();
        m_properties->setNamespace("args", args);
        args = PotDict(m_properties->getNamespace("args"));
    }
    const auto giveUp = std::chrono::steady_clock::now() + DiscoveryLimit;
    for (const std::string& name : sessions) {
        // Emacs may be gone, or have asked to quit, while dead sessions are
        // tried.
        if (readEarlyInput() || std::chrono::steady_clock::now() >= giveUp)
            return;
        args.set("session", Pot(name.data(), name.size()), InPlace::Yes);
        const std::string address = IACSessionFiles::findAddress("quarn");
        if (address.empty())
            continue;
        IACProxy proxy;
        if (proxy.tryConnectTo(Pot(address), 1))
            return;
    }
}

bool Startup::readEarlyInput()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!m_earlyInputEnded && ::poll(&input, 1, 0) == 1) {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count > 0) {
            m_earlyInput.append(chunk, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The end of input, or input that cannot be read: either way Emacs
        // is not there.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_earlyInputEnded = true;
        break;
    }
    std::string_view rest(m_earlyInput);
    for (std::size_t end = rest.find('\n'); !m_earlyQuit && end != std::string_view::npos; end = rest.find('\n')) {
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_earlyQuit = QuarnEmacsCommandLine::parse(line, ' ').command == 'q';
        rest.remove_prefix(end + 1);
    }
    return m_earlyQuit || m_earlyInputEnded;
}

void Startup::runPlugin(std::string_view address)
{
    Ref<QuarnEmacsPlugin> plugin = QuarnEmacsPlugin::create();
    // What Emacs sent during discovery comes first: before connecting when
    // it ends the session, so no IDE is waited for; otherwise once connected,
    // as lines that come while connecting are run.
    auto handEarlyInput = [&] {
        if (!m_earlyInput.empty())
            plugin->receive(m_earlyInput);
        m_earlyInput.clear();
        if (m_earlyInputEnded)
            plugin->endOfInput();
    };
    const bool endedEarly = m_earlyQuit || m_earlyInputEnded;
    if (endedEarly)
        handEarlyInput();
    plugin->connect(address, 0);
    if (!endedEarly)
        handEarlyInput();
    if (plugin->isConnected()) {
        // Every end of the session asks the loop to stop: "q", end of
        // input, the IDE's shutdown notice or a lost connection, an
        // interrupt or a termination signal.
        while (!m_system->isStopped() && m_system->dispatch(EventSets::All, -1)) {}
        // The last lines to Emacs and the last replies to the IDE may still
        // be queued.
        // A pass that only timed out saw nothing left to send: the rest
        // would wait for nothing.
        for (int pass = 0; pass < DrainPasses; ++pass) {
            bool idle = false;
            (void)m_system->dispatch(EventSets::All, DrainPassMs, &idle);
            if (idle)
                break;
        }
        plugin->disconnect();
    }
    // The last reference: the plugin ends here.
    plugin = nullptr;
}

void Startup::shutdown()
{
    if (m_servicesStarted) {
        SFServiceFactory::instance().shutdown();
        m_servicesStarted = false;
    }
    // The singletons end with the system layer; first, because the system's
    // shutdown may end the process when a signal stopped the loop.
    Cleanup::deleteAll();
    m_system->shutdown();
}

int Startup::run(int argc, char** argv)
{
    registerOptions();
    if (!startSystem(argc, argv)) {
        release();
        return 1;
    }
    resolveConfiguration();
    if (!parseCommandLine(argc, argv)) {
        showParserMessage();
        release();
        return 1;
    }
    startServices();
    discoverSession();
    runPlugin();
    shutdown();
    release();
    return 0;
}

} // namespace quarn
