#pragma once

#include "base/errors/ErrorObject.h"
#include "base/pot/PotString.h"

#include <string>

namespace quarn {

/// An error reported by a service: its text and the name of the service that
/// made it. Make one through SFBaseService::makeError().
class SFErrorObject : public ErrorObject {
public:
    QUARN_OBJECT(SFErrorObject);
    [[noreturn]] void raise() const override;
    Ref<ErrorObject> cloneError() const override;

    static Ref<SFErrorObject> create(const std::string& text, const PotString& serviceName);

    std::string message() const override { return m_text; }
    const PotString& serviceName() const { return m_serviceName; }

protected:
    SFErrorObject(const std::string& text, const PotString& serviceName);
    SFErrorObject(const SFErrorObject& other) = default;
    ~SFErrorObject() override = default;

private:
    std::string m_text;
    PotString m_serviceName;
};

} // namespace quarn
