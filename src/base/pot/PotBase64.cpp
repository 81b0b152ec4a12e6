#include "base/pot/PotBase64.h"

#include "base/pot/ByteBuffer.h"
#include "base/pot/PotRuntime.h"
#include "base/pot/PotString.h"

#include <string>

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
    PyObject* function = encoder();
    if (function == nullptr || bytes.empty())
        return PotString();
    // One conversion of the whole buffer, then cut into lines of 76
    // characters (57 bytes each), each ending in a line feed, in one text
    // built once: appending line by line copies the text again and again
    // under allocators that do not grow in place.
    PyObject* input = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    PyObject* encoded = input != nullptr ? PyObject_CallOneArg(function, input) : nullptr;
    Py_XDECREF(input);
    if (encoded == nullptr || !PyBytes_Check(encoded)) {
        Py_XDECREF(encoded);
        PyErr_Clear();
        return PotString();
    }
    std::string_view flat(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
    while (!flat.empty() && flat.back() == '\n')
        flat.remove_suffix(1);
    constexpr size_t LineChars = 76;
    std::string text;
    text.reserve(flat.size() + flat.size() / LineChars + 1);
    for (size_t offset = 0; offset < flat.size(); offset += LineChars) {
        text.append(flat.substr(offset, LineChars));
        text.push_back('\n');
    }
    Py_DECREF(encoded);
    return PotString(std::string_view(text));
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
