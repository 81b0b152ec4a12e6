/*
 * Registers EditorAction through QUARN_REGISTER_CLASS, naming Object as its base.
 */
#include "editor/EditorAction.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(EditorAction, Object);

} // namespace quarn
