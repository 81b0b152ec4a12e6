#pragma once

#include "base/object/Object.h"

namespace quarn {

/// How grave an error is: a name and a one-letter code. Each severity
/// class has a single instance (see the subclasses' instance()), made on
/// first use and never freed, and errors compare severities by identity.
class Severity : public Object {
public:
    QUARN_OBJECT(Severity);

    virtual const char* severityName() const = 0;
    virtual const char* code() const = 0;

    /// The severity name.
    PotString name() const override;

protected:
    Severity() = default;
};

} // namespace quarn
