/*
 * Registers SAXException with the class registry, with Object as its base.
 */
#include "net/xmlrpc/SAXException.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(SAXException, Object);

} // namespace quarn
