/*
 * Keeps the process's error list and its handler: report() appends each error and then passes it
 * to the handler, takeErrors() drains the list, and setHandler() swaps the handler without ever
 * leaving it null.
 */
#include "services/framework/SFErrorManager.h"

#include "base/errors/ErrorObject.h"
#include "services/framework/SFDefaultErrorHandler.h"

namespace quarn {

SFErrorManager* SFErrorManager::s_instance = nullptr;

SFErrorManager& SFErrorManager::instance()
{
    if (!s_instance)
        s_instance = new SFErrorManager();
    return *s_instance;
}

SFErrorManager::SFErrorManager() : m_handler(std::make_unique<SFDefaultErrorHandler>()) {}

SFErrorManager::~SFErrorManager()
{
    // Only the current instance resets the pointer, so instance() makes a fresh manager
    // afterwards.
    if (s_instance == this)
        s_instance = nullptr;
}

void SFErrorManager::report(ErrorObject& error)
{
    // Held for the duration: the handler may do anything, including taking
    // the errors collected so far.
    Ref<ErrorObject> protector(&error);
    // The error is listed before the handler runs, so a handler that takes the errors gets this
    // one too.
    m_errors.add(&error);
    m_handler->handle(error);
}

ErrorList SFErrorManager::takeErrors()
{
    ErrorList taken = m_errors;
    m_errors.clear();
    return taken;
}

void SFErrorManager::setHandler(std::unique_ptr<SFErrorHandler> handler)
{
    m_handler = handler ? std::move(handler) : std::make_unique<SFDefaultErrorHandler>();
}

} // namespace quarn
