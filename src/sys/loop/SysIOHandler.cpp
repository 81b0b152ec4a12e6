#include "sys/loop/SysIOHandler.h"

#include <algorithm>

#include "base/object/Class.h"
#include "base/pot/ByteBuffer.h"
#include "sys/System.h"
#include "sys/loop/SysChannel.h"
#include "sys/loop/SysIOHandlerNotification.h"

namespace quarn {

QUARN_REGISTER_CLASS(SysIOHandler, SysEventHandler);

namespace {

std::uint8_t* bytes(ByteBuffer& buffer)
{
    return reinterpret_cast<std::uint8_t*>(buffer.data());
}

} // namespace

SysIOHandler::SysIOHandler()
{
    setFlag(FlagOpen);
}

SysIOHandler::~SysIOHandler()
{
    // The channel goes first (in the base's destructor it would outlive the
    // request descriptors it points at).
    setSource(nullptr);
}

bool SysIOHandler::IsOpen() const
{
    return hasFlag(FlagOpen);
}

bool SysIOHandler::AtEnd() const
{
    return hasFlag(FlagAtEnd);
}

void SysIOHandler::setOpen(bool open)
{
    open ? setFlag(FlagOpen) : clearFlag(FlagOpen);
}

void SysIOHandler::setAtEnd(bool atEnd)
{
    atEnd ? setFlag(FlagAtEnd) : clearFlag(FlagAtEnd);
}

SysChannel* SysIOHandler::channel() const
{
    return static_cast<SysChannel*>(source());
}

void SysIOHandler::setChannel(std::unique_ptr<SysChannel> channel)
{
    m_read.buffer = nullptr;
    m_write.buffer = nullptr;
    setSource(std::move(channel));
}

bool SysIOHandler::startRead(ByteBuffer& buffer)
{
    stopRead();
    if (buffer.position() >= buffer.capacity() || !buffer.data())
        return false;
    // Aim at the length when it lies ahead; a request sized by the capacity
    // could overshoot it and leave Read() waiting for a position it passed.
    const std::size_t end =
        buffer.position() < buffer.length() ? std::min(buffer.length(), buffer.capacity()) : buffer.capacity();
    m_read.buffer = &buffer;
    m_read.request = SysRequest{bytes(buffer), end, buffer.position()};
    m_read.start = buffer.position();
    if (SysChannel* c = channel())
        c->setReadRequest(&m_read.request);
    return true;
}

void SysIOHandler::stopRead()
{
    if (SysChannel* c = channel(); c && c->readRequest() == &m_read.request)
        c->setReadRequest(nullptr);
    m_read.buffer = nullptr;
}

bool SysIOHandler::startWrite(ByteBuffer& buffer)
{
    stopWrite();
    if (buffer.position() >= buffer.length())
        return false;
    m_write.buffer = &buffer;
    m_write.request = SysRequest{bytes(buffer), buffer.length(), buffer.position()};
    m_write.start = buffer.position();
    if (SysChannel* c = channel()) {
        c->setWriteRequest(&m_write.request);
        // Only a channel this pass may serve writes early; one held back by a
        // nested wait keeps its bytes until the wait lets it run.
        if (c->isEnabled())
            c->writeNow();
    }
    return true;
}

void SysIOHandler::stopWrite()
{
    if (SysChannel* c = channel(); c && c->writeRequest() == &m_write.request)
        c->setWriteRequest(nullptr);
    m_write.buffer = nullptr;
}

void SysIOHandler::closeRead()
{
    if (SysChannel* c = channel())
        c->closeRead();
}

void SysIOHandler::closeWrite()
{
    if (SysChannel* c = channel())
        c->closeWrite();
}

bool SysIOHandler::Read(ByteBuffer& buffer)
{
    if (buffer.position() >= buffer.length())
        return true;
    // The request can only fill the capacity; make room for every byte asked.
    buffer.reserve(buffer.length());
    startRead(buffer);
    while (buffer.position() < buffer.length()) {
        if (!IsOpen() || AtEnd() || m_read.buffer != &buffer || !System().waitFor(this, EventSets::ReadWait, -1)) {
            if (m_read.buffer == &buffer)
                stopRead();
            return false;
        }
    }
    return true;
}

bool SysIOHandler::Write(ByteBuffer& buffer)
{
    if (buffer.position() >= buffer.length())
        return true;
    startWrite(buffer);
    while (buffer.position() < buffer.length()) {
        if (!IsOpen() || m_write.buffer != &buffer || !System().waitFor(this, EventSets::WriteWait, -1)) {
            if (m_write.buffer == &buffer)
                stopWrite();
            return false;
        }
    }
    return true;
}

void SysIOHandler::OnRead(ByteBuffer&) {}
void SysIOHandler::OnInput() {}
void SysIOHandler::OnEnd() {}
void SysIOHandler::OnWritten(ByteBuffer&) {}
void SysIOHandler::OnClosed() {}

void SysIOHandler::HandleEvent(const SysEvent& event)
{
    switch (event.type) {
    case SysInputAvailable:
        OnInput();
        if (isObserved())
            send(SysIOHandlerNotification(this, SysIOHandlerNotification::InputAvailable));
        return;
    case SysDataRead:
        handleTransfer(SysDirection::Read);
        return;
    case SysDataWritten:
        handleTransfer(SysDirection::Write);
        return;
    case SysEndOfInput:
        setOpen(false);
        setAtEnd(true);
        OnEnd();
        if (isObserved())
            send(SysIOHandlerNotification(this, SysIOHandlerNotification::EndOfInput));
        return;
    case SysOutputClosed:
        setOpen(false);
        OnClosed();
        if (isObserved())
            send(SysIOHandlerNotification(this, SysIOHandlerNotification::OutputClosed));
        return;
    case SysError:
        setOpen(false);
        SysEventHandler::HandleEvent(event);
        return;
    default:
        SysEventHandler::HandleEvent(event);
    }
}

void SysIOHandler::handleTransfer(SysDirection direction)
{
    const bool reading = direction == SysDirection::Read;
    Transfer& transfer = reading ? m_read : m_write;
    ByteBuffer* buffer = transfer.buffer;
    if (!buffer)
        return; // the request was withdrawn after the bytes moved
    buffer->setPosition(transfer.request.position);
    // A read ends exactly at the length: one that started at or past it aims
    // at the capacity and goes on. A write ends once nothing is left.
    if (reading ? buffer->position() == buffer->length() : buffer->position() >= buffer->length())
        reading ? stopRead() : stopWrite();
    const auto hook = [&] { reading ? OnRead(*buffer) : OnWritten(*buffer); };
    if (!isObserved()) {
        hook();
        return;
    }
    // The observers' copy of the piece is taken before the hook, which may
    // change the buffer.
    const std::size_t start = std::min(transfer.start, buffer->position());
    SysIOHandlerNotification notification(
        this, reading ? SysIOHandlerNotification::DataRead : SysIOHandlerNotification::DataWritten,
        buffer->data() + start, buffer->position() - start);
    hook();
    send(notification);
}

} // namespace quarn
