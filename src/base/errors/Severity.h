#pragma once

#include "base/object/Object.h"

namespace quarn {

/// How grave an error is: a name and a one-letter code. Each severity
/// class has a single instance (its instance()), made on first use and
/// never freed, and errors compare severities by identity. The four
/// severities are declared together in Severities.h.
class Severity : public Object {
public:
    QUARN_OBJECT(Severity);

    const char* severityName() const { return m_name; }
    const char* code() const { return m_code; }

    /// The severity name.
    PotString name() const override;

protected:
    Severity(const char* name, const char* code) : m_name(name), m_code(code) {}

private:
    const char* m_name;
    const char* m_code;
};

/// Declares the severity class `ClassName`, derived from `ParentName` (a
/// severity class), whose single instance is named `severityName` with the
/// code `severityCode`. A subclass passes its own name and code up.
#define QUARN_SEVERITY_CLASS(ClassName, ParentName, severityName, severityCode)   \
    class ClassName : public ParentName {                                         \
    public:                                                                       \
        QUARN_OBJECT(ClassName);                                                  \
        static const ClassName& instance();                                       \
                                                                                  \
    protected:                                                                    \
        ClassName() : ParentName(severityName, severityCode) {}                   \
        ClassName(const char* name, const char* code) : ParentName(name, code) {} \
    }

} // namespace quarn
