/*
 * Registers the reader base; its error() answers null, reporting no error.
 */
#include "base/format/PotReader.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(PotReader, Object);

Ref<ErrorObject> PotReader::error() const
{
    return nullptr;
}

} // namespace quarn
