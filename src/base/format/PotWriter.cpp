/*
 * Registers the writer base; its error() answers null, reporting no error.
 */
#include "base/format/PotWriter.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(PotWriter, Object);

Ref<ErrorObject> PotWriter::error() const
{
    return nullptr;
}

} // namespace quarn
