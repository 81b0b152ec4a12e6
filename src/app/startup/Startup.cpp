#include "app/startup/Startup.h"

#include "app/startup/QuarnDirectories.h"
#include "services/cmdline/DefaultCommandLineParser.h"
#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/Cleanup.h"
#include "services/framework/SFServiceFactory.h"
#include "services/log/LOGServiceImpl.h"
#include "services/properties/Properties.h"
#include "services/properties/SystemProperties.h"
#include "sys/System.h"

#include <cstdio>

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
    return port && session;
}

bool Startup::startSystem(int argc, char** argv)
{
    if (!m_system->initialise(argc, argv))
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
    // The log service's command is a static object in its implementation's
    // file; naming the class here keeps that file in the program when it is
    // linked from a static library.
    (void)LOGServiceImpl::staticClass();
    AbstractInitServiceCommand::executeAll();
    SFServiceFactory::instance().start();
    m_servicesStarted = true;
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
    // Session discovery, the editor plug-in and the main loop follow here.
    shutdown();
    release();
    return 0;
}

} // namespace quarn
