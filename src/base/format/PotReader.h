#pragma once

#include "base/errors/ErrorObject.h"
#include "base/object/Object.h"
#include "base/object/Ref.h"

namespace quarn {

class Pot;
class PotContext;
class PotString;

/// Base of the value formats' readers: turns a format's text into a value.
class PotReader : public Object {
public:
    QUARN_OBJECT(PotReader);

    // Object's own read() (of its state) stays callable beside the format's.
    using Object::read;

    /// Containers nested deeper than this in a text are not read: the
    /// readers stop there, so that neither they nor whoever walks the value
    /// afterwards recurses without bound on hostile input.
    static constexpr int MaxNesting = 512;

    /// The value that `text` holds. `context`, when given, supplies
    /// definitions and receives every frame read (not owned).
    virtual Pot read(const PotString& text, PotContext* context = nullptr) = 0;
    /// The error of the last read, or null. Null here.
    virtual Ref<ErrorObject> error() const;

protected:
    PotReader() = default;
};

} // namespace quarn
