/*
 * Registers EditorAction and QuarnRequest, each under Object; their shared base NamedArguments
 * stays unregistered.
 */
#include "editor/RequestRecords.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(EditorAction, Object);
QUARN_REGISTER_CLASS(QuarnRequest, Object);

} // namespace quarn
