/*
 * Keeps one read always pending on the descriptor. The constructor starts it, and each finished
 * read or input notice empties the buffer and starts the next read; the destructor stops it.
 */
#include "app/emacs/QuarnEmacsInputHandler.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(QuarnEmacsInputHandler, StdinHandler);

QuarnEmacsInputHandler::QuarnEmacsInputHandler(int fd) : StdinHandler(fd), m_buffer(ChunkSize)
{
    restartRead();
}

QuarnEmacsInputHandler::~QuarnEmacsInputHandler()
{
    stopRead();
}

void QuarnEmacsInputHandler::restartRead()
{
    m_buffer.clear();
    startRead(m_buffer);
}

void QuarnEmacsInputHandler::OnRead(ByteBuffer&)
{
    restartRead();
}

void QuarnEmacsInputHandler::OnInput()
{
    restartRead();
}

} // namespace quarn
