#pragma once

#include "base/errors/ErrorObject.h"
#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/pot/PotString.h"

namespace quarn {

class Pot;

/// Base of the value formats' writers: turns a value into the format's
/// text.
class PotWriter : public Object {
public:
    QUARN_OBJECT(PotWriter);

    // Object's own write() (of its state) stays callable beside the format's.
    using Object::write;

    /// The text of `value`, also kept by the writer (see text()) until the
    /// next write. What `flag` means is the format's own.
    virtual PotString write(const Pot& value, bool flag = false) = 0;
    /// The error of the last write, or null. Null here.
    virtual Ref<ErrorObject> error() const;

    /// The text of the last write.
    const PotString& text() const { return m_text; }

protected:
    PotWriter() = default;

    PotString m_text;
};

} // namespace quarn
