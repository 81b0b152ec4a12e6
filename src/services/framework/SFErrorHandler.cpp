/*
 * Enters the abstract error handler class in the class registry under Object.
 */
#include "services/framework/SFErrorHandler.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(SFErrorHandler, Object);

} // namespace quarn
