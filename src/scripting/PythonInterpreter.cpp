/*
 * Implements the interpreter interface on the embedded interpreter. Each operation first calls
 * ready() and clears stale errors. It then runs code in the `__main__` namespace or calls a module
 * function, and converts values with toPot and toPy. callExpression builds source text, writing
 * its arguments as script literals with appendLiteral. The call overloads instead convert each
 * argument with toPy, pack them into a tuple and pass that through callWithTuple. Failures leave
 * the exception pending so that errorText() can fetch it and format it with the traceback module.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "scripting/PythonInterpreter.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrameRegistry.h"
#include "base/pot/PotRuntime.h"
#include "base/pot/PotString.h"
#include "runtime/PythonObjectWrapper.h"
#include "runtime/PythonRuntime.h"
#include "scripting/PythonInterpreterError.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarn {

QUARN_REGISTER_CLASS(PythonInterpreter, Interpreter);

namespace {

// Makes sure the interpreter and the shared values exist; false when the
// interpreter cannot run.
bool ready()
{
    // Every public operation checks this first, so each one returns null or false instead of
    // touching an interpreter that is not running.
    return PotRuntime::constants() != nullptr;
}

// Writes a pending error to the interpreter's standard error, under a line
// that names the conversion that met it.
void reportPending(const char* where)
{
    if (PyErr_Occurred() == nullptr)
        return;
    PySys_WriteStderr("Error in PythonInterpreter::%s:\n", where);
    // PyErr_Print also clears the error, so the conversion that follows starts with none pending.
    PyErr_Print();
}

// The namespace of "__main__" (borrowed).
PyObject* mainNamespace()
{
    // PyImport_AddModule returns a borrowed reference and makes the module when it is missing.
    PyObject* module = PyImport_AddModule("__main__");
    return module != nullptr ? PyModule_GetDict(module) : nullptr;
}

// A new reference to the module `name`: "__main__" (made when missing), a
// loaded module marked with "__dummy__" as it is, any other by importing.
PyObject* findModule(const char* name)
{
    if (std::strcmp(name, "__main__") == 0) {
        PyObject* module = PyImport_AddModule(name);
        // The reference from AddModule is borrowed; it is increased so the caller can release a
        // new reference like the other paths give.
        Py_XINCREF(module);
        return module;
    }
    PyObject* loaded = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    if (loaded != nullptr && PyModule_Check(loaded)) {
        PyObject* space = PyModule_GetDict(loaded);
        // A module marked this way is used as it stands; a module without the mark, and any name
        // not loaded yet, goes through import, which can raise.
        if (space != nullptr && PyDict_GetItemString(space, "__dummy__") != nullptr) {
            Py_INCREF(loaded);
            return loaded;
        }
    }
    return PyImport_ImportModule(name);
}

void appendQuoted(std::string& out, std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    // Writes a single-quoted literal: for example `a'b` plus a newline becomes `'a\'b\x0a'`.
    out += '\'';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32 || byte > 126) {
            // The character of the same number: the byte comes back as is.
            out += "\\x";
            // The high nibble comes first, then the low one: byte 0xE9 becomes `\xe9`.
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    out += '\'';
}

void appendLiteral(std::string& out, const Pot& value)
{
    switch (value.kind()) {
    case PotKind::String:
        appendQuoted(out, PotString(value).view());
        return;
    case PotKind::Array:
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += ',';
            appendLiteral(out, value.at(i));
        }
        out += ']';
        return;
    case PotKind::Dict:
    case PotKind::Frame: {
        // Dicts and frames are both written as a dict literal with quoted keys, for example
        // `{'k':1}`; no class name is written for a frame.
        out += '{';
        size_t cursor = 0;
        Pot key;
        Pot item;
        bool first = true;
        PotDict dict(value);
        while (dict.next(cursor, key, item)) {
            if (!first)
                out += ',';
            first = false;
            appendQuoted(out, key.asString().view());
            out += ':';
            appendLiteral(out, item);
        }
        out += '}';
        return;
    }
    case PotKind::Bool:
        // For example, an array holding 1, "x" and true becomes `[1,'x',True]`.
        out += value.asInt() != 0 ? "True" : "False";
        return;
    case PotKind::Double: {
        double number = value.asDouble();
        // NaN and the infinities have no literal in the script language, so they are written as
        // float() calls.
        if (std::isnan(number)) {
            out += "float('nan')";
            return;
        }
        if (std::isinf(number)) {
            out += number > 0 ? "float('inf')" : "float('-inf')";
            return;
        }
        out += value.asString().view();
        return;
    }
    case PotKind::ByteBuffer:
        appendQuoted(out, value.asString().view());
        return;
    case PotKind::Null:
    case PotKind::Proxy:
    case PotKind::Object:
        out += "None";
        return;
    default: // int, and ERROR as its name
        out += value.asString().view();
        return;
    }
}

} // namespace

bool PythonInterpreter::initialize(int argc, char** argv)
{
    // The runtime is started first; ready() runs only when that succeeds.
    return PythonRuntime::start(argc, argv) && ready();
}

void PythonInterpreter::finalize()
{
    PythonRuntime::finalize();
}

bool PythonInterpreter::execute(const char* statements)
{
    if (!ready() || statements == nullptr)
        return false;
    // Clearing first means any error pending afterwards comes from this run.
    PyErr_Clear();
    PyObject* space = mainNamespace();
    if (space == nullptr)
        return false;
    PyObject* result = PyRun_String(statements, Py_file_input, space, space);
    if (result == nullptr)
        return false;
    Py_DECREF(result);
    return true;
}

Pot PythonInterpreter::evaluate(const char* expression)
{
    if (!ready() || expression == nullptr)
        return Pot();
    PyErr_Clear();
    PyObject* space = mainNamespace();
    if (space == nullptr)
        return Pot();
    // In eval mode only one expression is accepted. Globals and locals are both `__main__`, so
    // names that earlier statements defined are visible here.
    PyObject* result = PyRun_String(expression, Py_eval_input, space, space);
    if (result == nullptr)
        return Pot(); // the exception stays pending for errorText()
    Pot value = toPot(result);
    Py_DECREF(result);
    return value;
}

Pot PythonInterpreter::runFile(const char* fileName)
{
    if (!ready() || fileName == nullptr)
        return Pot();
    PyErr_Clear();
    FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return Pot();
    PyObject* space = mainNamespace();
    if (space == nullptr) {
        std::fclose(file);
        return Pot();
    }
    // With the last argument set to 1, PyRun_FileEx closes the file on every path, so only the
    // early return above closes it here.
    PyObject* result = PyRun_FileEx(file, fileName, Py_file_input, space, space, 1 /* closes the file */);
    Py_XDECREF(result);
    // Any result is discarded, so a successful run also gives null.
    return Pot();
}

std::string PythonInterpreter::callText(const char* function, const Pot& arguments)
{
    // For example, function `f` with the arguments "a" and 2 gives `f('a',2)`.
    std::string text = function != nullptr ? function : "";
    text += '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text += ',';
        appendLiteral(text, arguments.at(i));
    }
    text += ')';
    return text;
}

std::string PythonInterpreter::scriptLiteral(const Pot& value)
{
    std::string text;
    appendLiteral(text, value);
    return text;
}

Pot PythonInterpreter::callExpression(const char* function, const Pot& arguments)
{
    if (function == nullptr || *function == '\0')
        return Pot();
    return evaluate(callText(function, arguments).c_str());
}

bool PythonInterpreter::callWithTuple(const char* module, const char* function, PyObject* tuple, Pot& result)
{
    // The result is reset first so that every failure path leaves null.
    result = Pot();
    if (!ready() || module == nullptr || function == nullptr) {
        // The tuple's reference belongs to this method and is released on every path, including
        // when the tuple itself is null because PyTuple_New failed.
        Py_XDECREF(tuple);
        return false;
    }
    PyObject* found = findModule(module);
    PyObject* callable = found != nullptr ? PyObject_GetAttrString(found, function) : nullptr;
    // The module reference is released as soon as the attribute is fetched, since the callable
    // holds its own reference.
    Py_XDECREF(found);
    if (callable == nullptr || tuple == nullptr) {
        Py_XDECREF(callable);
        Py_XDECREF(tuple);
        return false;
    }
    PyObject* returned = PyObject_Call(callable, tuple, nullptr);
    Py_DECREF(callable);
    Py_DECREF(tuple);
    if (returned == nullptr)
        return false;
    result = toPot(returned);
    Py_DECREF(returned);
    return true;
}

Pot PythonInterpreter::call(const char* module, const char* function)
{
    if (!ready())
        return Pot();
    PyErr_Clear();
    Pot result;
    // A null from PyTuple_New is handled inside callWithTuple, which reports false.
    callWithTuple(module, function, PyTuple_New(0), result);
    return result;
}

Pot PythonInterpreter::call(const char* module, const char* function, const Pot& argument)
{
    if (!ready())
        return Pot();
    PyErr_Clear();
    PyObject* object = toPy(argument);
    if (object == nullptr)
        return Pot();
    PyObject* tuple = PyTuple_New(1);
    if (tuple == nullptr) {
        Py_DECREF(object);
        return Pot();
    }
    // PyTuple_SET_ITEM steals the reference to `object`, so it is not released here.
    PyTuple_SET_ITEM(tuple, 0, object);
    Pot result;
    callWithTuple(module, function, tuple, result);
    return result;
}

Pot PythonInterpreter::call(const char* module, const char* function, const PotArray& arguments)
{
    if (!ready())
        return Pot();
    PyErr_Clear();
    // Arguments that are not an array produce a call with no arguments.
    size_t count = arguments.kind() == PotKind::Array ? arguments.size() : 0;
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    if (tuple == nullptr)
        return Pot();
    for (size_t i = 0; i < count; ++i) {
        PyObject* object = toPy(arguments.at(i));
        if (object == nullptr) {
            // Releasing the tuple also releases the items set so far; the slots not yet set are
            // null and are skipped.
            Py_DECREF(tuple);
            return Pot();
        }
        PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), object);
    }
    Pot result;
    callWithTuple(module, function, tuple, result);
    return result;
}

Ref<ErrorObject> PythonInterpreter::errorText()
{
    if (!ready() || PyErr_Occurred() == nullptr)
        return PythonInterpreterError::create(Pot("No error."));
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalizing turns `value` into an exception instance before format_exception sees it.
    PyErr_NormalizeException(&type, &value, &traceback);

    Pot lines;
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* formatted =
        module != nullptr
            ? PyObject_CallMethod(module, "format_exception", "OOO", type != nullptr ? type : Py_None,
                                  value != nullptr ? value : Py_None, traceback != nullptr ? traceback : Py_None)
            : nullptr;
    Py_XDECREF(module);
    if (formatted != nullptr) {
        // format_exception returns a list of strings, so `lines` becomes an array of text lines.
        lines = toPot(formatted);
        Py_DECREF(formatted);
    } else {
        // Formatting failed: the exception's own text still tells something.
        PyErr_Clear();
        PyObject* text = value != nullptr ? PyObject_Str(value) : nullptr;
        lines = text != nullptr ? toPot(text) : Pot("unknown error");
        Py_XDECREF(text);
        PyErr_Clear();
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return PythonInterpreterError::create(lines);
}

Pot PythonInterpreter::toPot(PyObject* object)
{
    if (!ready())
        return Pot();
    reportPending("PyToPot");
    if (object == nullptr)
        return Pot();
    // This is tested before the integer check because booleans are a subclass of int, and True
    // would otherwise become the integer 1.
    if (object == Py_True || object == Py_False)
        return Pot(object == Py_True);
    if (PyUnicode_Check(object) || PyLong_Check(object) || PyFloat_Check(object) || PyList_Check(object)
        || PyTuple_Check(object) || PythonObjectWrapper::check(object))
        return Pot(object);
    if (PyDict_Check(object)) {
        // A dict that the value layer takes for a frame has its frames recorded in the frame
        // registry.
        Pot value(object);
        if (value.kind() == PotKind::Frame)
            PotFrameRegistry::recordAll(value);
        return value;
    }
    // Any other type, None included, gives null.
    return Pot();
}

PyObject* PythonInterpreter::toPy(const Pot& value)
{
    if (!ready())
        return nullptr;
    reportPending("PotToPy");
    switch (value.kind()) {
    // These kinds have no interpreter form, so a RuntimeError is set and null returned.
    case PotKind::Error:
    case PotKind::Proxy:
        PyErr_SetString(PyExc_RuntimeError, "Internal in PythonInterpreter::PotToPy");
        return nullptr;
    case PotKind::Bool:
        // Bool is special-cased so the script sees True or False, not an integer.
        return PyBool_FromLong(value.asInt());
    default:
        return value.newReference(); // None for null
    }
}

} // namespace quarn
