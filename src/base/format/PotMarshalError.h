#pragma once

#include "base/errors/ErrorObject.h"

#include <string>

namespace quarn {

/// The messages collected while reading a value, as one error (with the
/// default severity). Make one with create().
class PotMarshalError : public ErrorObject {
public:
    QUARN_OBJECT(PotMarshalError);
    [[noreturn]] void raise() const override;
    Ref<ErrorObject> cloneError() const override;

    static Ref<PotMarshalError> create(std::string messages);

    std::string message() const override { return m_messages; }

protected:
    PotMarshalError() = default;
    explicit PotMarshalError(std::string messages) : m_messages(std::move(messages)) {}
    PotMarshalError(const PotMarshalError& other) = default;
    ~PotMarshalError() override = default;

private:
    std::string m_messages;
};

} // namespace quarn
