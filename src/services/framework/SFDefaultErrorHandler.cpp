/*
 * Default error handler: hands each reported error's message to a log service handle made for the
 * call.
 */
#include "services/framework/SFDefaultErrorHandler.h"

#include "base/errors/ErrorObject.h"
#include "base/object/Class.h"
#include "services/log/LOGService.h"

namespace quarn {

QUARN_REGISTER_CLASS(SFDefaultErrorHandler, SFErrorHandler);

void SFDefaultErrorHandler::handle(const ErrorObject& error)
{
    LOGService().log(2, "Error", error.message());
}

} // namespace quarn
