/*
 * Registers the EditorFile class under its base class Object with QUARN_REGISTER_CLASS.
 */
#include "editor/EditorFile.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(EditorFile, Object);

} // namespace quarn
