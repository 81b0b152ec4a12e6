/*
 * Registers ErrorList under Object and defines its destructor out of line.
 */
#include "base/errors/ErrorList.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorList, Object);

ErrorList::~ErrorList() = default;

} // namespace quarn
