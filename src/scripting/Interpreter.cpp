/*
 * Registers the abstract Interpreter class under Object in the framework's class registry.
 */
#include "scripting/Interpreter.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(Interpreter, Object);

} // namespace quarn
