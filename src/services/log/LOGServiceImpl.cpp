/*
 * Implements the log service: each line goes to every back end of the working instance, or to
 * standard error when there are none and the property asks for it. A depth counter catches lines
 * that are logged while a line is being handled.
 */
#include "services/log/LOGServiceImpl.h"

#include "base/object/Class.h"
#include "services/framework/InitServiceCommand.h"
#include "services/log/StderrLogger.h"
#include "services/properties/Properties.h"

#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(LOGServiceImpl, SFBaseServiceImpl);

// Creates the service's prototype when start-up runs the commands.
static InitServiceCommand<LOGServiceImpl> s_initLogService;

LOGServiceImpl::LOGServiceImpl() : SFBaseServiceImpl("LOG"), m_backends(std::make_unique<LoggerSet>()) {}

LOGServiceImpl::LOGServiceImpl(Registration registration) : SFBaseServiceImpl("LOG", registration) {}

LOGServiceImpl::~LOGServiceImpl() = default;

void LOGServiceImpl::log(int level, std::string_view category, std::string_view message)
{
    // A nested call writes the level as digits, so level 2 comes out as "2" rather than "ERROR",
    // and no back end is entered again.
    if (m_depth > 0) {
        StderrLogger::writeLine(std::to_string(level), category, message);
        return;
    }

    ++m_depth;
    // The prototype has no back-end set, so it falls through to the property check like an empty
    // set does.
    if (m_backends && !m_backends->empty()) {
        for (const Ref<LOGServiceBackend>& backend : m_backends->members())
            backend->log(level, category, message);
    } else if (Properties().getBool("env::QUARN_LOG_STDERR", false)) {
        StderrLogger::instance().log(level, category, message);
    }
    --m_depth;
}

} // namespace quarn
