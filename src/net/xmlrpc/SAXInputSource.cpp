/*
 * Registers SAXInputSource with the class registry, with Object as its base.
 */
#include "net/xmlrpc/SAXInputSource.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(SAXInputSource, Object);

} // namespace quarn
