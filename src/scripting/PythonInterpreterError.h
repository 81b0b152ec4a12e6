#pragma once

#include "base/errors/ErrorObject.h"
#include "base/pot/Pot.h"

#include <string>

namespace quarn {

/// An error of the embedded interpreter: the lines of a formatted exception
/// (an array of texts) or a single text. Its message is "PythonInterpreter: "
/// followed by the text of every line, joined as they are (the lines carry
/// their own line feeds).
class PythonInterpreterError : public ErrorObject {
public:
    QUARN_OBJECT(PythonInterpreterError);
    [[noreturn]] void raise() const override;
    Ref<ErrorObject> cloneError() const override;

    static Ref<PythonInterpreterError> create(const Pot& lines);

    std::string message() const override;
    /// The lines or text held.
    const Pot& lines() const { return m_lines; }

protected:
    explicit PythonInterpreterError(const Pot& lines = Pot());
    PythonInterpreterError(const PythonInterpreterError& other) = default;
    ~PythonInterpreterError() override = default;

private:
    Pot m_lines;
};

} // namespace quarn
