#pragma once

#include "scripting/Interpreter.h"

#include <string>

typedef struct _object PyObject;

namespace quarn {

class PotArray;
class PotString;

/// The embedded Python interpreter. A light handle: make one wherever
/// needed; the interpreter itself is process-wide (see PythonRuntime).
///
/// Values cross into scripts as their own objects, with two exceptions:
/// null becomes None and the two bools become the script's False and True
/// (and back). "ERROR" and "proxy" values cannot cross: the conversion
/// raises the runtime error "Internal in PythonInterpreter::PotToPy".
class PythonInterpreter : public Interpreter {
public:
    QUARN_OBJECT(PythonInterpreter);

    PythonInterpreter() = default;

    bool initialize(int argc = 0, char** argv = nullptr) override;
    void finalize() override;
    Pot evaluate(const char* expression) override;
    Pot runFile(const char* fileName) override;
    Pot callExpression(const char* function, const Pot& arguments) override;
    Ref<ErrorObject> errorText() override;

    /// Runs statements in the namespace of "__main__"; true when no
    /// exception was raised.
    bool execute(const char* statements);
    /// Calls `function` of `module` ("__main__" for the main namespace)
    /// with no argument; null when the module or function is missing or the
    /// call fails (the error stays pending).
    Pot call(const char* module, const char* function);
    /// ... with the one argument `argument`.
    Pot call(const char* module, const char* function, const Pot& argument);
    /// ... with the elements of the array `arguments` as the arguments.
    Pot call(const char* module, const char* function, const PotArray& arguments);
    /// Calls with an argument tuple, whose reference this call takes over.
    /// True on success with `result` set; false with `result` null.
    bool callWithTuple(const char* module, const char* function, PyObject* tuple, Pot& result);

    /// A script object as a value: strings, integers, floats, lists, tuples,
    /// dictionaries and framework-object wrappers as they are (a dictionary
    /// with "_frame_" records its keys for its frame class), the script's
    /// False and True as the two bools, anything else null. A pending
    /// error is printed to the interpreter's standard error first.
    static Pot toPot(PyObject* object);
    /// A value as a new reference to a script object; null (with the
    /// runtime error raised) for "ERROR" and "proxy".
    static PyObject* toPy(const Pot& value);
    /// The text of the call that callExpression() evaluates.
    static std::string callText(const char* function, const Pot& arguments);
    /// A value written as a script literal: strings quoted with every
    /// character that is not printable ASCII escaped, so that the literal
    /// reads back as the same bytes.
    static std::string scriptLiteral(const Pot& value);
};

} // namespace quarn
