#include "base/pot/PotRuntime.h"

#include "base/pot/ByteBuffer.h"
#include "base/pot/PotByteBufferImpl.h"
#include "base/pot/PotProxyImpl.h"
#include "base/pot/PotStringRefImpl.h"
#include "runtime/PythonObjectWrapper.h"
#include "runtime/PythonRuntime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {

PotConstants* PotRuntime::s_constants = nullptr;
bool PotRuntime::s_alive = false;

const PotConstants* PotRuntime::bringUp()
{
    static bool s_failed = false;
    if (s_constants != nullptr)
        return s_alive ? s_constants : nullptr;
    if (s_failed)
        return nullptr;
    if (!PythonRuntime::start()) {
        s_failed = true;
        return nullptr;
    }
    PythonRuntime::setTearDownHook(markDead);
    if (!PotProxyImpl::ready() || !PotByteBufferImpl::ready() || !PotStringRefImpl::ready()
        || !PythonObjectWrapper::ready()) {
        std::fprintf(stderr, "PythonInterpreter: cannot register the value types\n");
        PyErr_Print();
        s_failed = true;
        return nullptr;
    }

    // Never freed: values everywhere point at these for the whole process.
    auto* constants = new PotConstants;
    constants->shareStrings = std::getenv("QUARN_NO_STRING_SHARE") == nullptr;
    constants->emptyString = PyUnicode_New(0, 0);
    // A private object: only this very object is the ERROR value, while any
    // other string "ERROR" (interned or not) stays a string.
    constants->error = nullptr;
    constants->falseValue = PyLong_FromLong(1000);
    constants->trueValue = PyLong_FromLong(1001);
    constants->zeroInt = PyLong_FromLong(0);
    constants->zeroDouble = PyFloat_FromDouble(0.0);
    constants->frameKey = PyUnicode_InternFromString("_frame_");
    constants->defaultFrame = PyUnicode_InternFromString("_default_frame_");
    constants->emptyBuffer = PotByteBufferImpl::create(ByteBuffer());
    if (constants->emptyBuffer != nullptr)
        constants->emptyBufferBytes = reinterpret_cast<PotByteBufferImpl*>(constants->emptyBuffer)->buffer;
    Py_INCREF(Py_None);
    constants->null = Py_None;
    Py_INCREF(Py_None);
    constants->defaultProxy = Py_None;
    s_constants = constants;
    constants->error = newPrivateString("ERROR", 5);
    if (constants->emptyString == nullptr || constants->error == nullptr || constants->falseValue == nullptr
        || constants->trueValue == nullptr || constants->zeroInt == nullptr || constants->zeroDouble == nullptr
        || constants->frameKey == nullptr || constants->defaultFrame == nullptr || constants->emptyBuffer == nullptr) {
        std::fprintf(stderr, "PythonInterpreter: cannot make the shared values\n");
        PyErr_Print();
        s_constants = nullptr;
        s_failed = true;
        return nullptr;
    }
    s_alive = true;
    return s_constants;
}

namespace {

// Recently made short shared strings, by a hash of their bytes. Messages
// repeat the same names and values (header names, member names, tags'
// texts): a hit saves building the object and looking it up among the
// interned strings, and a string held here stays interned, so the object
// given out is the very one interning would have given.
constexpr std::size_t RecentSlots = 512;
constexpr std::size_t RecentMaxLength = 48;
PyObject* s_recent[RecentSlots];

std::size_t recentSlot(const char* bytes, size_t length)
{
    std::uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return (hash ^ (hash >> 15)) % RecentSlots;
}

} // namespace

PyObject* PotRuntime::newString(const char* bytes, size_t length)
{
    const PotConstants& constants = *s_constants;
    if (length == 0 || bytes == nullptr) {
        Py_INCREF(constants.emptyString);
        return constants.emptyString;
    }
    PyObject** recent = nullptr;
    if (constants.shareStrings && length <= RecentMaxLength) {
        recent = &s_recent[recentSlot(bytes, length)];
        PyObject* held = *recent;
        if (held != nullptr && static_cast<size_t>(PyUnicode_GET_LENGTH(held)) == length
            && PyUnicode_KIND(held) == PyUnicode_1BYTE_KIND
            && std::memcmp(PyUnicode_1BYTE_DATA(held), bytes, length) == 0) {
            Py_INCREF(held);
            return held;
        }
    }
    // Latin-1 maps every byte to the character of the same number, so the
    // string keeps the bytes exactly and stores them one per character.
    PyObject* string = PyUnicode_DecodeLatin1(bytes, static_cast<Py_ssize_t>(length), nullptr);
    if (string == nullptr) {
        PyErr_Clear();
        Py_INCREF(constants.emptyString);
        return constants.emptyString;
    }
    if (constants.shareStrings)
        PyUnicode_InternInPlace(&string);
    if (recent != nullptr && PyUnicode_CHECK_INTERNED(string)) {
        Py_INCREF(string);
        Py_XSETREF(*recent, string);
    }
    return string;
}

PyObject* PotRuntime::newPrivateString(const char* bytes, size_t length)
{
    Py_UCS4 widest = 0;
    for (size_t i = 0; i < length; ++i)
        widest |= static_cast<unsigned char>(bytes[i]);
    PyObject* string = PyUnicode_New(static_cast<Py_ssize_t>(length), widest > 127 ? 255 : 127);
    if (string == nullptr)
        return nullptr;
    std::memcpy(PyUnicode_1BYTE_DATA(string), bytes, length);
    return string;
}

int32_t PotRuntime::low32(PyObject* integer)
{
    unsigned long long bits = PyLong_AsUnsignedLongLongMask(integer);
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        PyErr_Clear();
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

std::string_view PotRuntime::stringBytes(PyObject* string)
{
    if (PyUnicode_KIND(string) == PyUnicode_1BYTE_KIND)
        return {reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(string)),
                static_cast<size_t>(PyUnicode_GET_LENGTH(string))};
    // A wider string can only come from a script; its UTF-8 form is kept in
    // the object by the interpreter, so the pointer lives as long as it does.
    Py_ssize_t length = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(string, &length);
    if (bytes == nullptr) {
        PyErr_Clear();
        return {"", 0};
    }
    return {bytes, static_cast<size_t>(length)};
}

} // namespace quarn
