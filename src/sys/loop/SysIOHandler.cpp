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

constexpr std::uint32_t s_readMask = SysInputAvailable | SysDataRead | SysEndOfInput | SysStop | SysError;
constexpr std::uint32_t s_writeMask = SysDataWritten | SysOutputClosed | SysStop | SysError;
static_assert(s_readMask == 1291 && s_writeMask == 1300);

std::uint8_t* bytes(ByteBuffer& buffer) {
  return reinterpret_cast<std::uint8_t*>(buffer.data());
}

}  // namespace

SysIOHandler::SysIOHandler() {
  setFlag(FlagOpen);
}

SysIOHandler::~SysIOHandler() {
  // The channel goes first (in the base's destructor it would outlive the
  // request descriptors it points at).
  setSource(nullptr);
}

bool SysIOHandler::IsOpen() const {
  return hasFlag(FlagOpen);
}

bool SysIOHandler::AtEnd() const {
  return hasFlag(FlagAtEnd);
}

void SysIOHandler::setOpen(bool open) {
  open ? setFlag(FlagOpen) : clearFlag(FlagOpen);
}

void SysIOHandler::setAtEnd(bool atEnd) {
  atEnd ? setFlag(FlagAtEnd) : clearFlag(FlagAtEnd);
}

SysChannel* SysIOHandler::channel() const {
  return static_cast<SysChannel*>(source());
}

void SysIOHandler::setChannel(std::unique_ptr<SysChannel> channel) {
  m_readBuffer = nullptr;
  m_writeBuffer = nullptr;
  setSource(std::move(channel));
}

bool SysIOHandler::startRead(ByteBuffer& buffer) {
  stopRead();
  if (buffer.position() >= buffer.capacity() || !buffer.data())
    return false;
  // Aim at the length when it lies ahead; a request sized by the capacity
  // could overshoot it and leave Read() waiting for a position it passed.
  const std::size_t end = buffer.position() < buffer.length()
                              ? std::min(buffer.length(), buffer.capacity())
                              : buffer.capacity();
  m_readBuffer = &buffer;
  m_readRequest = SysRequest{bytes(buffer), end, buffer.position()};
  m_readStart = buffer.position();
  if (SysChannel* c = channel())
    c->setReadRequest(&m_readRequest);
  return true;
}

void SysIOHandler::stopRead() {
  if (SysChannel* c = channel(); c && c->readRequest() == &m_readRequest)
    c->setReadRequest(nullptr);
  m_readBuffer = nullptr;
}

bool SysIOHandler::startWrite(ByteBuffer& buffer) {
  stopWrite();
  if (buffer.position() >= buffer.length())
    return false;
  m_writeBuffer = &buffer;
  m_writeRequest = SysRequest{bytes(buffer), buffer.length(), buffer.position()};
  m_writeStart = buffer.position();
  if (SysChannel* c = channel()) {
    c->setWriteRequest(&m_writeRequest);
    // Only a channel this pass may serve writes early; one held back by a
    // nested wait keeps its bytes until the wait lets it run.
    if (c->isEnabled())
      c->writeNow();
  }
  return true;
}

void SysIOHandler::stopWrite() {
  if (SysChannel* c = channel(); c && c->writeRequest() == &m_writeRequest)
    c->setWriteRequest(nullptr);
  m_writeBuffer = nullptr;
}

void SysIOHandler::closeRead() {
  if (SysChannel* c = channel())
    c->closeRead();
}

void SysIOHandler::closeWrite() {
  if (SysChannel* c = channel())
    c->closeWrite();
}

bool SysIOHandler::Read(ByteBuffer& buffer) {
  if (buffer.position() >= buffer.length())
    return true;
  // The request can only fill the capacity; make room for every byte asked.
  buffer.reserve(buffer.length());
  startRead(buffer);
  while (buffer.position() < buffer.length()) {
    if (!IsOpen() || AtEnd() || m_readBuffer != &buffer ||
        !System().waitFor(this, s_readMask, -1)) {
      if (m_readBuffer == &buffer)
        stopRead();
      return false;
    }
  }
  return true;
}

bool SysIOHandler::Write(ByteBuffer& buffer) {
  if (buffer.position() >= buffer.length())
    return true;
  startWrite(buffer);
  while (buffer.position() < buffer.length()) {
    if (!IsOpen() || m_writeBuffer != &buffer || !System().waitFor(this, s_writeMask, -1)) {
      if (m_writeBuffer == &buffer)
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

void SysIOHandler::HandleEvent(const SysEvent& event) {
  switch (event.type) {
    case SysInputAvailable:
      OnInput();
      if (isObserved())
        send(SysIOHandlerNotification(this, SysIOHandlerNotification::InputAvailable));
      return;
    case SysDataRead:
      handleRead();
      return;
    case SysDataWritten:
      handleWritten();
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

void SysIOHandler::handleRead() {
  ByteBuffer* buffer = m_readBuffer;
  if (!buffer)
    return;  // the request was withdrawn after the bytes arrived
  buffer->setPosition(m_readRequest.position);
  if (buffer->position() == buffer->length())
    stopRead();
  if (!isObserved()) {
    OnRead(*buffer);
    return;
  }
  const std::size_t start = std::min(m_readStart, buffer->position());
  SysIOHandlerNotification notification(this, SysIOHandlerNotification::DataRead,
                                        buffer->data() + start, buffer->position() - start);
  OnRead(*buffer);
  send(notification);
}

void SysIOHandler::handleWritten() {
  ByteBuffer* buffer = m_writeBuffer;
  if (!buffer)
    return;
  buffer->setPosition(m_writeRequest.position);
  if (buffer->position() >= buffer->length())
    stopWrite();
  if (!isObserved()) {
    OnWritten(*buffer);
    return;
  }
  const std::size_t start = std::min(m_writeStart, buffer->position());
  SysIOHandlerNotification notification(this, SysIOHandlerNotification::DataWritten,
                                        buffer->data() + start, buffer->position() - start);
  OnWritten(*buffer);
  send(notification);
}

}  // namespace quarn
