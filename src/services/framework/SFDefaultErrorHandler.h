#pragma once

#include "services/framework/SFErrorHandler.h"

namespace quarn {

/// Logs each error through the log service: level 2, category "Error", the
/// error's message.
class SFDefaultErrorHandler : public SFErrorHandler {
public:
    QUARN_OBJECT(SFDefaultErrorHandler);

    void handle(const ErrorObject& error) override;
};

} // namespace quarn
