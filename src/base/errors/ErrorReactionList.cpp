/*
 * Registers ErrorReactionList under Object and defines its destructor out of line.
 */
#include "base/errors/ErrorReactionList.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(ErrorReactionList, Object);

ErrorReactionList::~ErrorReactionList() = default;

} // namespace quarn
