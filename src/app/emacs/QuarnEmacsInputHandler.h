#pragma once

#include "base/pot/ByteBuffer.h"
#include "sys/loop/StdinHandler.h"

#include <cstddef>

namespace quarn {

/// Reads what Emacs writes to the bridge's standard input, in chunks of at
/// most 4096 bytes, and hands each chunk to its observers as a
/// SysIOHandlerNotification of kind DataRead; end of input reaches them as
/// kind EndOfInput. A read is always pending, so each chunk is taken as
/// soon as the loop sees it.
class QuarnEmacsInputHandler : public StdinHandler {
public:
    QUARN_OBJECT(QuarnEmacsInputHandler);

    static constexpr std::size_t ChunkSize = 4096;

    /// Reads `fd`: standard input, or a pipe in tests.
    explicit QuarnEmacsInputHandler(int fd = STDIN_FILENO);
    ~QuarnEmacsInputHandler() override;

    /// Both empty the buffer and start the next read into it.
    void OnRead(ByteBuffer& buffer) override;
    void OnInput() override;

private:
    void restartRead();

    ByteBuffer m_buffer;
};

} // namespace quarn
