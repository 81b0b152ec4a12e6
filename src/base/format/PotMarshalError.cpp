/*
 * Registers the error class and builds instances through create(), which adopts a newly allocated
 * object into a Ref.
 */
#include "base/format/PotMarshalError.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_ERROR_CLASS(PotMarshalError, ErrorObject);

Ref<PotMarshalError> PotMarshalError::create(std::string messages)
{
    return adoptRef(new PotMarshalError(std::move(messages)));
}

} // namespace quarn
