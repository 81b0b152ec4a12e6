#pragma once

#include <cstddef>
#include <optional>

#include "base/object/NotificationObjectSimple.h"
#include "base/pot/ByteBuffer.h"

namespace quarn {

/// What a SysIOHandler sends its observers. Kinds DataRead and DataWritten
/// carry a copy of the bytes concerned.
class SysIOHandlerNotification : public NotificationObjectSimple {
public:
    QUARN_OBJECT(SysIOHandlerNotification);

    enum Kind : std::int32_t {
        DataRead = 0,
        InputAvailable = 1,
        EndOfInput = 2,
        DataWritten = 3,
        OutputClosed = 4,
    };

    explicit SysIOHandlerNotification(Object* sender = nullptr, std::int32_t kind = DataRead);
    /// A notification carrying a copy of `count` bytes.
    SysIOHandlerNotification(Object* sender, std::int32_t kind, const char* data, std::size_t count);

    /// The bytes read or written, or null for the other kinds.
    const ByteBuffer* buffer() const { return m_buffer ? &*m_buffer : nullptr; }

    /// A copy with the same kind, sender and bytes; owned by the caller.
    NotificationObject* clone() const override;

private:
    std::optional<ByteBuffer> m_buffer;
};

} // namespace quarn
