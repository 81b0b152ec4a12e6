#pragma once

#include "base/errors/ErrorList.h"
#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/pot/PotString.h"

#include <string>

namespace quarn {

class SFBaseServiceImpl;
class SFErrorObject;

/// Base of the light handles through which code reaches a service: make one
/// as a local object, and it finds (or has the framework make and start)
/// the service's working implementation by name.
class SFBaseService : public Object {
public:
    QUARN_OBJECT(SFBaseService);

    SFBaseService() = default;

    /// The name of the service this handle reaches, e.g. "LOG".
    virtual PotString serviceName() const = 0;
    /// The errors that services reported to the error manager so far; the
    /// manager's list starts empty again.
    virtual ErrorList takeErrors() const;
    /// Asks for the service name; true.
    virtual bool check() const;
    /// A new error holding `text` and this service's name; the caller owns
    /// its one reference.
    virtual Ref<SFErrorObject> makeError(const std::string& text) const;
    /// The working implementation of serviceName(), made on first use; null
    /// when the service has no initialisation command (no prototype) or the
    /// factory was shut down.
    virtual SFBaseServiceImpl* implementation() const;
};

} // namespace quarn
