#include "base/pot/PotBase64.h"

#include "base/pot/ByteBuffer.h"
#include "base/pot/PotRuntime.h"
#include "base/pot/PotString.h"

#include <algorithm>

namespace quarn {

namespace {

// A function of binascii, looked up once; null (with the error cleared)
// when the module or the function is missing.
PyObject* binasciiFunction(const char* name)
{
    PyObject* module = PyImport_ImportModule("binascii");
    if (module == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* function = PyObject_GetAttrString(module, name);
    Py_DECREF(module);
    if (function == nullptr)
        PyErr_Clear();
    return function;
}

PyObject* encoder()
{
    static PyObject* s_function = binasciiFunction("b2a_base64");
    return s_function;
}

PyObject* decoder()
{
    static PyObject* s_function = binasciiFunction("a2b_base64");
    return s_function;
}

} // namespace

PotString PotBase64::encode(std::string_view bytes)
{
    PotString text;
    PyObject* function = encoder();
    if (function == nullptr)
        return text;
    // 57 bytes make one line of 76 characters and its line feed.
    constexpr size_t lineBytes = 57;
    for (size_t offset = 0; offset < bytes.size(); offset += lineBytes) {
        size_t count = std::min(lineBytes, bytes.size() - offset);
        PyObject* piece = PyBytes_FromStringAndSize(bytes.data() + offset, static_cast<Py_ssize_t>(count));
        PyObject* line = piece != nullptr ? PyObject_CallOneArg(function, piece) : nullptr;
        Py_XDECREF(piece);
        if (line == nullptr || !PyBytes_Check(line)) {
            Py_XDECREF(line);
            PyErr_Clear();
            break;
        }
        text.append(PyBytes_AS_STRING(line), static_cast<size_t>(PyBytes_GET_SIZE(line)));
        Py_DECREF(line);
    }
    return text;
}

void PotBase64::decode(std::string_view text, ByteBuffer& into)
{
    PyObject* function = decoder();
    if (function == nullptr)
        return;
    PyObject* input = PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    PyObject* bytes = input != nullptr ? PyObject_CallOneArg(function, input) : nullptr;
    Py_XDECREF(input);
    if (bytes == nullptr || !PyBytes_Check(bytes)) {
        Py_XDECREF(bytes);
        PyErr_Clear();
        return;
    }
    into.append(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
}

} // namespace quarn
