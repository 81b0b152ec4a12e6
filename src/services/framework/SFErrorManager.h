#pragma once

#include "base/errors/ErrorList.h"
#include "services/framework/Cleanup.h"
#include "services/framework/SFErrorHandler.h"

#include <memory>

namespace quarn {

class ErrorObject;

/// Collects the errors that services report and hands each to the installed
/// handler (an SFDefaultErrorHandler, which logs it, until another is set).
/// One per process, made on first use; ends at shutdown with the service
/// factory (Cleanup::deleteAll()), and a later use makes a fresh one.
class SFErrorManager : public Singleton {
public:
    static SFErrorManager& instance();

    /// Keeps a reference on the error in the list, then lets the handler
    /// deal with it.
    void report(ErrorObject& error);
    /// The errors collected so far; the manager's list starts empty again.
    ErrorList takeErrors();

    SFErrorHandler& handler() const { return *m_handler; }
    /// Installs another handler; null puts the default one back.
    void setHandler(std::unique_ptr<SFErrorHandler> handler);

private:
    SFErrorManager();
    ~SFErrorManager() override;

    ErrorList m_errors;
    std::unique_ptr<SFErrorHandler> m_handler;

    static SFErrorManager* s_instance;
};

} // namespace quarn
