#pragma once

#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "base/pot/Pot.h"

namespace quarn {

class ErrorObject;

/// A script interpreter seen from the framework: runs code and calls script
/// functions with values. Handles are light; the interpreter behind them is
/// process-wide. No operation throws: failures give false or null and leave
/// the interpreter's error pending until errorText() takes it or the next
/// operation clears it.
class Interpreter : public Object {
public:
    QUARN_OBJECT(Interpreter);

    ~Interpreter() override = default;

    /// Brings the interpreter up once for the process; later calls only clear
    /// a pending error. False only when it could not be started.
    virtual bool initialize(int argc = 0, char** argv = nullptr) = 0;
    /// Clears a pending error and finalizes the interpreter (see
    /// PythonRuntime::finalize for when the work happens).
    virtual void finalize() = 0;
    /// The value of one expression; null on an exception (left pending).
    virtual Pot evaluate(const char* expression) = 0;
    /// Runs a script file; null, whatever happens (a file that cannot be
    /// opened too).
    virtual Pot runFile(const char* fileName) = 0;
    /// Evaluates `function(arg,...)` with the elements of the array
    /// `arguments` written as script literals; null for an empty name.
    virtual Pot callExpression(const char* function, const Pot& arguments) = 0;
    /// Takes the pending error (clearing it) as an error object; "No error."
    /// when none is pending.
    virtual Ref<ErrorObject> errorText() = 0;

protected:
    Interpreter() = default;
};

} // namespace quarn
