#pragma once

#include "base/object/Object.h"

#include <exception>
#include <string>

namespace quarn {

/// Thrown by the parser operations that a SAXParser does not support.
/// Nothing in this program calls those operations.
class SAXException : public Object, public std::exception {
public:
    QUARN_OBJECT(SAXException);

    SAXException() = default;
    explicit SAXException(std::string message) : m_message(std::move(message)) {}

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

} // namespace quarn
