#pragma once

#include "services/framework/SFBaseServiceImpl.h"
#include "services/log/LoggerSet.h"

#include <memory>
#include <string_view>

namespace quarn {

/// The implementation of the service "LOG". Hands each line to its back
/// ends; with none installed, writes it to standard error when the property
/// env::QUARN_LOG_STDERR reads as true, and drops it otherwise.
///
/// A line logged from inside a back end's log (directly or through
/// anything it calls) is written straight to standard error, with the level
/// as a number, instead of recursing.
class LOGServiceImpl : public SFBaseServiceImpl {
public:
    QUARN_OBJECT(LOGServiceImpl);

    /// The working instance, with an empty back-end set.
    LOGServiceImpl();
    /// The prototype (no back-end set), owned by the factory.
    explicit LOGServiceImpl(Registration);
    ~LOGServiceImpl() override;

    virtual void log(int level, std::string_view category, std::string_view message);

    /// Null on the prototype.
    LoggerSet* backends() const { return m_backends.get(); }

private:
    std::unique_ptr<LoggerSet> m_backends;
    int m_depth = 0;
};

} // namespace quarn
