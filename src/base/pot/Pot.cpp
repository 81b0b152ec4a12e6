#include "base/pot/Pot.h"

#include "base/format/SiPOFTextHooks.h"
#include "base/pot/ByteBuffer.h"
#include "base/pot/PotBase64.h"
#include "base/pot/PotByteBufferImpl.h"
#include "base/pot/PotOrder.h"
#include "base/pot/PotProxyImpl.h"
#include "base/pot/PotRuntime.h"
#include "base/pot/PotString.h"
#include "runtime/PythonObjectWrapper.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ostream>

namespace quarn {

namespace {

PyObject* shared(PyObject* object)
{
    Py_INCREF(object);
    return object;
}

bool holdsFrameKey(PyObject* dict)
{
    PyObject* name = PyDict_GetItemWithError(dict, PotRuntime::made().frameKey);
    if (name == nullptr && PyErr_Occurred())
        PyErr_Clear();
    return name != nullptr;
}

int32_t low32(PyObject* integer)
{
    unsigned long long bits = PyLong_AsUnsignedLongLongMask(integer);
    if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        PyErr_Clear();
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// The C library's atoi reading, saturated to 32 bits instead of undefined
// on overflow.
int32_t readInteger(const char* text)
{
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Truncation toward zero; NaN reads as 0 and values beyond the 32-bit range
// saturate, where a plain conversion would be undefined.
int32_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

PyObject* itemOrNull(PyObject* item)
{
    return item == Py_None ? nullptr : item;
}

} // namespace

// Construction and assignment ------------------------------------------

Pot::Pot(const Pot& other)
    : m_object(other.m_object)
{
    Py_XINCREF(m_object);
}

Pot& Pot::operator=(const Pot& other)
{
    PyObject* old = m_object;
    m_object = other.m_object;
    Py_XINCREF(m_object);
    if (old != nullptr && PotRuntime::alive())
        Py_DECREF(old);
    return *this;
}

Pot& Pot::operator=(Pot&& other) noexcept
{
    if (this != &other) {
        PyObject* old = m_object;
        m_object = other.m_object;
        other.m_object = nullptr;
        if (old != nullptr && PotRuntime::alive())
            Py_DECREF(old);
    }
    return *this;
}

Pot::~Pot()
{
    // After the interpreter is torn down at process end, a value still held
    // by a static object is simply forgotten.
    if (m_object != nullptr && PotRuntime::alive())
        Py_DECREF(m_object);
}

void Pot::reset(PyObject* adopted)
{
    PyObject* old = m_object;
    m_object = adopted;
    if (old != nullptr && PotRuntime::alive())
        Py_DECREF(old);
}

Pot::Pot(int32_t value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    if (value == 0) {
        m_object = shared(constants->zeroInt);
        return;
    }
    m_object = PyLong_FromLong(value);
}

Pot::Pot(bool value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    m_object = shared(value ? constants->trueValue : constants->falseValue);
}

Pot::Pot(double value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    if (value == 0.0) {
        m_object = shared(constants->zeroDouble);
        return;
    }
    m_object = PyFloat_FromDouble(value);
}

Pot::Pot(const char* text)
{
    if (PotRuntime::constants() == nullptr)
        return;
    m_object = PotRuntime::newString(text, text != nullptr ? std::char_traits<char>::length(text) : 0);
}

Pot::Pot(const char* bytes, size_t length)
{
    if (PotRuntime::constants() == nullptr)
        return;
    m_object = PotRuntime::newString(bytes, length);
}

Pot::Pot(const PotString& text)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    m_object = shared(text.pyObject() != nullptr ? text.pyObject() : constants->emptyString);
}

Pot::Pot(PotKind kind)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    switch (kind) {
    case PotKind::Error:
        m_object = shared(constants->error);
        break;
    case PotKind::Null:
        m_object = shared(constants->null);
        break;
    case PotKind::Bool:
        m_object = shared(constants->falseValue);
        break;
    case PotKind::Int:
        m_object = shared(constants->zeroInt);
        break;
    case PotKind::Double:
        m_object = shared(constants->zeroDouble);
        break;
    case PotKind::String:
        m_object = shared(constants->emptyString);
        break;
    case PotKind::Array:
        m_object = PyList_New(0);
        break;
    case PotKind::Dict:
        m_object = PyDict_New();
        break;
    case PotKind::Frame:
        m_object = PyDict_New();
        if (m_object != nullptr && PyDict_SetItem(m_object, constants->frameKey, constants->defaultFrame) != 0) {
            PyErr_Clear();
            reset(nullptr);
        }
        break;
    case PotKind::Proxy:
        m_object = shared(constants->defaultProxy);
        break;
    case PotKind::Object:
        m_object = shared(constants->null);
        break;
    case PotKind::ByteBuffer:
        m_object = shared(constants->emptyBuffer);
        break;
    default:
        break; // no such kind: an empty handle
    }
    if (m_object == nullptr)
        PyErr_Clear();
}

Pot::Pot(const ByteBuffer& buffer)
    : Pot(ByteBuffer(buffer))
{
}

Pot::Pot(ByteBuffer&& buffer)
{
    if (PotRuntime::constants() == nullptr)
        return;
    m_object = PotByteBufferImpl::create(std::move(buffer));
    if (m_object == nullptr)
        PyErr_Clear();
}

Pot::Pot(PyObject* object)
    : m_object(object)
{
    Py_XINCREF(m_object);
}

Pot Pot::adopt(PyObject* object)
{
    Pot value;
    value.m_object = object;
    return value;
}

const Pot& Pot::null()
{
    // Shares the constant None; never destroyed, as the constants are not.
    static const Pot* s_null = new Pot(PotKind::Null);
    return *s_null;
}

const Pot& Pot::error()
{
    static const Pot* s_error = new Pot(PotKind::Error);
    return *s_error;
}

PyObject* Pot::newReference() const
{
    PyObject* object = m_object != nullptr ? m_object : Py_None;
    Py_INCREF(object);
    return object;
}

PyObject* Pot::release()
{
    PyObject* object = m_object;
    m_object = nullptr;
    return object;
}

// Inspection ------------------------------------------------------------

PotKind Pot::kind() const
{
    PyObject* object = m_object;
    if (object == nullptr)
        return PotKind::Null;
    const PotConstants& constants = PotRuntime::made();
    if (object == constants.error)
        return PotKind::Error;
    if (PyUnicode_Check(object))
        return PotKind::String;
    if (PyDict_Check(object))
        return holdsFrameKey(object) ? PotKind::Frame : PotKind::Dict;
    if (PyList_Check(object) || PyTuple_Check(object))
        return PotKind::Array;
    if (PyLong_Check(object))
        return object == constants.falseValue || object == constants.trueValue ? PotKind::Bool : PotKind::Int;
    if (PyFloat_Check(object))
        return PotKind::Double;
    if (PotProxyImpl::check(object))
        return PotKind::Proxy;
    if (PythonObjectWrapper::check(object))
        return PotKind::Object;
    if (PotByteBufferImpl::check(object))
        return PotKind::ByteBuffer;
    return PotKind::Null;
}

bool Pot::isKind(PotKind kind) const
{
    PotKind actual = this->kind();
    return actual == kind || (actual == PotKind::Frame && kind == PotKind::Dict);
}

const char* Pot::kindName(PotKind kind)
{
    static const char* const s_names[] = {
        "ERROR", "null", "bool", "int", "double", "string",
        "array", "dict", "frame", "proxy", "object", "bytebuffer",
    };
    auto number = static_cast<int32_t>(kind);
    if (number < 0 || number >= static_cast<int32_t>(std::size(s_names)))
        return "unknown tag";
    return s_names[number];
}

Pot Pot::typeName() const
{
    PotKind kind = this->kind();
    if (kind == PotKind::Frame)
        return at(Pot(PotRuntime::made().frameKey));
    return Pot(kindName(kind));
}

bool Pot::isNull() const
{
    return m_object == nullptr || m_object == Py_None;
}

bool Pot::isError() const
{
    return m_object != nullptr && m_object == PotRuntime::made().error;
}

int32_t Pot::asInt() const
{
    switch (kind()) {
    case PotKind::Bool:
        return m_object == PotRuntime::made().trueValue ? 1 : 0;
    case PotKind::Int:
        return low32(m_object);
    case PotKind::Double:
        return truncated(PyFloat_AS_DOUBLE(m_object));
    case PotKind::String:
        return readInteger(PotRuntime::stringBytes(m_object).data());
    default:
        return 0;
    }
}

double Pot::asDouble() const
{
    switch (kind()) {
    case PotKind::Bool:
        return m_object == PotRuntime::made().trueValue ? 1.0 : 0.0;
    case PotKind::Int:
        return low32(m_object);
    case PotKind::Double:
        return PyFloat_AS_DOUBLE(m_object);
    case PotKind::String:
        return std::strtod(PotRuntime::stringBytes(m_object).data(), nullptr);
    default:
        return 0.0;
    }
}

bool Pot::asBool() const
{
    if (m_object == nullptr)
        return false;
    const PotConstants& constants = PotRuntime::made();
    if (m_object == constants.error || m_object == constants.falseValue)
        return false;
    int truth = PyObject_IsTrue(m_object);
    if (truth < 0) {
        PyErr_Clear();
        return false;
    }
    return truth != 0;
}

PotString Pot::asString() const
{
    switch (kind()) {
    case PotKind::String:
        return PotString(*this);
    case PotKind::Error:
        return PotString("ERROR");
    case PotKind::Bool:
        return PotString(m_object == PotRuntime::made().trueValue ? "true" : "false");
    case PotKind::Int: {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, low32(m_object)).ptr;
        return PotString(digits, static_cast<size_t>(end - digits));
    }
    case PotKind::Double: {
        PyObject* text = PyObject_Str(m_object);
        if (text == nullptr) {
            PyErr_Clear();
            return PotString();
        }
        return PotString::adopt(text);
    }
    case PotKind::Array:
        return PotString("_array_");
    case PotKind::Dict:
        return PotString("_dict_");
    case PotKind::Frame:
        return PotString("_frame_");
    case PotKind::ByteBuffer:
        return PotBase64::encode(byteBuffer()->view());
    default:
        return PotString();
    }
}

size_t Pot::size() const
{
    switch (kind()) {
    case PotKind::String:
        return PotRuntime::stringBytes(m_object).size();
    case PotKind::Array:
        return static_cast<size_t>(PySequence_Fast_GET_SIZE(m_object));
    case PotKind::Dict:
    case PotKind::Frame:
        return static_cast<size_t>(PyDict_GET_SIZE(m_object));
    case PotKind::ByteBuffer:
        return byteBuffer()->length();
    default:
        return 0;
    }
}

Pot Pot::at(size_t index) const
{
    if (m_object == nullptr)
        return Pot();
    if (PyList_Check(m_object) || PyTuple_Check(m_object)) {
        if (index >= static_cast<size_t>(PySequence_Fast_GET_SIZE(m_object)))
            return Pot();
        return Pot(itemOrNull(PySequence_Fast_GET_ITEM(m_object, static_cast<Py_ssize_t>(index))));
    }
    if (PyDict_Check(m_object))
        return Pot();
    return index == 0 ? *this : Pot();
}

Pot Pot::at(const Pot& key) const
{
    if (m_object == nullptr || key.isNull() || !PyDict_Check(m_object))
        return Pot();
    PyObject* value = PyDict_GetItemWithError(m_object, key.m_object);
    if (value == nullptr) {
        PyErr_Clear(); // absent, or a key that cannot be hashed
        return Pot();
    }
    return Pot(itemOrNull(value));
}

bool Pot::hasKey(const Pot& key) const
{
    if (m_object == nullptr || key.isNull() || !PyDict_Check(m_object))
        return false;
    int contains = PyDict_Contains(m_object, key.m_object);
    if (contains < 0) {
        PyErr_Clear();
        return false;
    }
    return contains == 1;
}

int Pot::compare(const Pot& other) const
{
    return PotOrder::compare(m_object, other.m_object);
}

int64_t Pot::hash() const
{
    return m_object == nullptr ? 0 : PotOrder::hash(m_object);
}

Object* Pot::frameworkObject() const
{
    if (m_object == nullptr)
        return nullptr;
    if (PotProxyImpl::check(m_object))
        return reinterpret_cast<PotProxyImpl*>(m_object)->object;
    if (PythonObjectWrapper::check(m_object))
        return reinterpret_cast<PythonObjectWrapper*>(m_object)->object;
    return nullptr;
}

Pot Pot::makeProxy(Object* object, bool owned)
{
    if (PotRuntime::constants() == nullptr)
        return Pot();
    PyObject* proxy = PotProxyImpl::create(object, owned);
    if (proxy == nullptr)
        PyErr_Clear();
    return adopt(proxy);
}

const ByteBuffer* Pot::byteBuffer() const
{
    if (m_object == nullptr || !PotByteBufferImpl::check(m_object))
        return nullptr;
    return reinterpret_cast<PotByteBufferImpl*>(m_object)->buffer;
}

ByteBuffer* Pot::writableByteBuffer()
{
    if (m_object == nullptr || !PotByteBufferImpl::check(m_object))
        return nullptr;
    if (m_object == PotRuntime::made().emptyBuffer) {
        PyObject* own = PotByteBufferImpl::create(ByteBuffer());
        if (own == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        reset(own);
    }
    return reinterpret_cast<PotByteBufferImpl*>(m_object)->buffer;
}

Pot Pot::fromBase64(std::string_view text)
{
    if (PotRuntime::constants() == nullptr)
        return Pot();
    ByteBuffer buffer;
    PotBase64::decode(text, buffer);
    return Pot(std::move(buffer));
}

// Text form ---------------------------------------------------------------

PotString Pot::toText() const
{
    return siPOFToText(*this);
}

Pot Pot::fromText(const PotString& text)
{
    return siPOFFromText(text);
}

void Pot::print(std::ostream& out) const
{
    siPOFPrint(*this, out);
}

PotString Pot2String(const Pot& value)
{
    return value.toText();
}

Pot String2Pot(const PotString& text)
{
    return Pot::fromText(text);
}

} // namespace quarn
