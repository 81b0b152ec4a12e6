/*
 * Creates the interpreter's error objects through create(), which hands back a new reference, and
 * builds their message from the held lines.
 */
#include "scripting/PythonInterpreterError.h"

#include "base/object/Class.h"
#include "base/pot/PotString.h"

namespace quarn {

QUARN_REGISTER_ERROR_CLASS(PythonInterpreterError, ErrorObject);

PythonInterpreterError::PythonInterpreterError(const Pot& lines) : m_lines(lines) {}

Ref<PythonInterpreterError> PythonInterpreterError::create(const Pot& lines)
{
    return adoptRef(new PythonInterpreterError(lines));
}

std::string PythonInterpreterError::message() const
{
    std::string text = "PythonInterpreter: ";
    // An array is joined element by element with no separator between them; any other value is
    // read as one text.
    if (m_lines.kind() == PotKind::Array) {
        for (size_t i = 0; i < m_lines.size(); ++i)
            text += m_lines.at(i).asString().view();
    } else {
        text += m_lines.asString().view();
    }
    return text;
}

} // namespace quarn
