/*
 * Implements Pot, a handle on a Python object held in m_ref, and maps each Python type to a
 * PotKind. Constructors leave the handle empty when PotRuntime::constants() is null, and they
 * share the runtime's constant objects for common values such as zero, the booleans, the empty
 * string and the empty buffer. Conversions switch on kind() and never leave a Python error set.
 * Lookups give a null Pot for a missing item, and the text form is delegated to the siPOF hooks.
 */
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
    // Gives the caller a new reference to a shared constant, so the handle can release it like any
    // other.
    Py_INCREF(object);
    return object;
}

bool holdsFrameKey(PyObject* dict)
{
    // A dictionary counts as a frame when it holds the runtime's frame key; a lookup error is
    // cleared and read as no key.
    PyObject* name = PyDict_GetItemWithError(dict, PotRuntime::made().frameKey);
    if (name == nullptr && PyErr_Occurred())
        PyErr_Clear();
    return name != nullptr;
}

// The C library's atoi reading, saturated to 32 bits instead of undefined
// on overflow.
int32_t readInteger(const char* text)
{
    errno = 0;
    // strtoll skips leading blanks and stops at the first non-digit, so "12ab" reads 12, "abc"
    // reads 0 and "5000000000" saturates to INT32_MAX.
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
    // Example: 3e9 gives INT32_MAX, -2.7 gives -2 and -2147483648.5 gives INT32_MIN.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

PyObject* itemOrNull(PyObject* item)
{
    // Turns a stored None into a null pointer before it is wrapped.
    return item == Py_None ? nullptr : item;
}

} // namespace

// Construction and assignment ------------------------------------------

void Pot::reset(PyObject* adopted)
{
    m_ref.reset(adopted);
}

Pot::Pot(int32_t value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    // Zero shares the runtime's cached zero instead of allocating; other values get a new Python
    // int.
    if (value == 0) {
        m_ref.reset(shared(constants->zeroInt));
        return;
    }
    m_ref.reset(PyLong_FromLong(value));
}

Pot::Pot(bool value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    m_ref.reset(shared(value ? constants->trueValue : constants->falseValue));
}

Pot::Pot(double value)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    // Because -0.0 == 0.0, negative zero also takes the cached zero double.
    if (value == 0.0) {
        m_ref.reset(shared(constants->zeroDouble));
        return;
    }
    m_ref.reset(PyFloat_FromDouble(value));
}

Pot::Pot(const char* text)
{
    if (PotRuntime::constants() == nullptr)
        return;
    // A null text is passed on with length 0.
    m_ref.reset(PotRuntime::newString(text, text != nullptr ? std::char_traits<char>::length(text) : 0));
}

Pot::Pot(const char* bytes, size_t length)
{
    if (PotRuntime::constants() == nullptr)
        return;
    m_ref.reset(PotRuntime::newString(bytes, length));
}

Pot::Pot(const PotString& text)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    // A PotString without an object stands for the empty string, so it shares the runtime's empty
    // string.
    m_ref.reset(shared(text.pyObject() != nullptr ? text.pyObject() : constants->emptyString));
}

Pot::Pot(PotKind kind)
{
    const PotConstants* constants = PotRuntime::constants();
    if (constants == nullptr)
        return;
    // Each kind gets its default value: a shared constant for the immutable kinds, a fresh list or
    // dictionary for the containers, and the null constant for Object.
    switch (kind) {
    case PotKind::Error:
        m_ref.reset(shared(constants->error));
        break;
    case PotKind::Null:
        m_ref.reset(shared(constants->null));
        break;
    case PotKind::Bool:
        m_ref.reset(shared(constants->falseValue));
        break;
    case PotKind::Int:
        m_ref.reset(shared(constants->zeroInt));
        break;
    case PotKind::Double:
        m_ref.reset(shared(constants->zeroDouble));
        break;
    case PotKind::String:
        m_ref.reset(shared(constants->emptyString));
        break;
    case PotKind::Array:
        m_ref.reset(PyList_New(0));
        break;
    case PotKind::Dict:
        m_ref.reset(PyDict_New());
        break;
    case PotKind::Frame:
        m_ref.reset(PyDict_New());
        // A frame is a dictionary that maps the frame key to the default frame; if that insert
        // fails, the half-built dictionary is dropped and the handle stays empty.
        if (m_ref.get() != nullptr && PyDict_SetItem(m_ref.get(), constants->frameKey, constants->defaultFrame) != 0) {
            PyErr_Clear();
            reset(nullptr);
        }
        break;
    case PotKind::Proxy:
        m_ref.reset(shared(constants->defaultProxy));
        break;
    case PotKind::Object:
        m_ref.reset(shared(constants->null));
        break;
    case PotKind::ByteBuffer:
        m_ref.reset(shared(constants->emptyBuffer));
        break;
    default:
        break; // no such kind: an empty handle
    }
    // A failed allocation leaves the handle empty with no Python error pending.
    if (m_ref.get() == nullptr)
        PyErr_Clear();
}

// Copies the buffer, then takes the move path.
Pot::Pot(const ByteBuffer& buffer) : Pot(ByteBuffer(buffer)) {}

Pot::Pot(ByteBuffer&& buffer)
{
    if (PotRuntime::constants() == nullptr)
        return;
    m_ref.reset(PotByteBufferImpl::create(std::move(buffer)));
    if (m_ref.get() == nullptr)
        PyErr_Clear();
}

Pot::Pot(PyObject* object) : m_ref(PotReference::share(object)) {}

Pot Pot::adopt(PyObject* object)
{
    Pot value;
    value.m_ref.reset(object);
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
    // An empty handle gives the caller a new reference to None, so the result is never null.
    PyObject* object = m_ref.get() != nullptr ? m_ref.get() : Py_None;
    Py_INCREF(object);
    return object;
}

PyObject* Pot::release()
{
    return m_ref.release();
}

// Inspection ------------------------------------------------------------

PotKind Pot::kind() const
{
    PyObject* object = m_ref.get();
    if (object == nullptr)
        return PotKind::Null;
    const PotConstants& constants = PotRuntime::made();
    // Checked by identity before the type tests, so the error constant is never classed by its
    // Python type.
    if (object == constants.error)
        return PotKind::Error;
    if (PyUnicode_Check(object))
        return PotKind::String;
    if (PyDict_Check(object))
        return holdsFrameKey(object) ? PotKind::Frame : PotKind::Dict;
    // Tuples read as arrays, just as lists do.
    if (PyList_Check(object) || PyTuple_Check(object))
        return PotKind::Array;
    // Python bools pass the int check, so the true and false constants are told apart from Int by
    // identity.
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
    // A frame also answers true for Dict, since it is a dictionary with a frame key; a plain Dict
    // does not count as Frame.
    return actual == kind || (actual == PotKind::Frame && kind == PotKind::Dict);
}

const char* Pot::kindName(PotKind kind)
{
    static const char* const names[] = {
        "ERROR", "null", "bool", "int", "double", "string", "array", "dict", "frame", "proxy", "object", "bytebuffer",
    };
    auto number = static_cast<int32_t>(kind);
    // Kinds outside the table, negative or beyond the last name, get a fixed fallback name.
    if (number < 0 || number >= static_cast<int32_t>(std::size(names)))
        return "unknown tag";
    return names[number];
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
    // Both an empty handle and Python None count as null.
    return m_ref.get() == nullptr || m_ref.get() == Py_None;
}

bool Pot::isError() const
{
    return m_ref.get() != nullptr && m_ref.get() == PotRuntime::made().error;
}

int32_t Pot::asInt() const
{
    switch (kind()) {
    case PotKind::Bool:
        return m_ref.get() == PotRuntime::made().trueValue ? 1 : 0;
    case PotKind::Int:
        return PotRuntime::low32(m_ref.get());
    case PotKind::Double:
        return truncated(PyFloat_AS_DOUBLE(m_ref.get()));
    case PotKind::String:
        return readInteger(PotRuntime::stringBytes(m_ref.get()).data());
    default:
        return 0;
    }
}

double Pot::asDouble() const
{
    switch (kind()) {
    case PotKind::Bool:
        return m_ref.get() == PotRuntime::made().trueValue ? 1.0 : 0.0;
    case PotKind::Int:
        return PotRuntime::low32(m_ref.get());
    case PotKind::Double:
        return PyFloat_AS_DOUBLE(m_ref.get());
    case PotKind::String:
        // strtod reads the leading number of the string; text without one gives 0.0.
        return std::strtod(PotRuntime::stringBytes(m_ref.get()).data(), nullptr);
    default:
        return 0.0;
    }
}

bool Pot::asBool() const
{
    if (m_ref.get() == nullptr)
        return false;
    const PotConstants& constants = PotRuntime::made();
    // Error and false are false by identity; everything else goes by Python truth, so 0, empty
    // strings and empty containers are false, and a failed truth test is false too.
    if (m_ref.get() == constants.error || m_ref.get() == constants.falseValue)
        return false;
    int truth = PyObject_IsTrue(m_ref.get());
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
        return PotString(m_ref.get() == PotRuntime::made().trueValue ? "true" : "false");
    case PotKind::Int: {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, PotRuntime::low32(m_ref.get())).ptr;
        return PotString(digits, static_cast<size_t>(end - digits));
    }
    case PotKind::Double: {
        // Doubles take Python's str() form; if that fails, the result is an empty string.
        PyObject* text = PyObject_Str(m_ref.get());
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
        // Byte buffers turn into their Base64 text.
        return PotBase64::encode(byteBuffer()->view());
    default:
        return PotString();
    }
}

size_t Pot::size() const
{
    switch (kind()) {
    case PotKind::String:
        return PotRuntime::stringBytes(m_ref.get()).size();
    case PotKind::Array:
        // Gives the size of lists and tuples alike through the fast-sequence macro.
        return static_cast<size_t>(PySequence_Fast_GET_SIZE(m_ref.get()));
    case PotKind::Dict:
    case PotKind::Frame:
        return static_cast<size_t>(PyDict_GET_SIZE(m_ref.get()));
    case PotKind::ByteBuffer:
        return byteBuffer()->length();
    default:
        return 0;
    }
}

Pot Pot::at(size_t index) const
{
    if (m_ref.get() == nullptr)
        return Pot();
    // Lists and tuples are indexed with a bounds check; an index out of range gives a null Pot.
    if (PyList_Check(m_ref.get()) || PyTuple_Check(m_ref.get())) {
        if (index >= static_cast<size_t>(PySequence_Fast_GET_SIZE(m_ref.get())))
            return Pot();
        return Pot(itemOrNull(PySequence_Fast_GET_ITEM(m_ref.get(), static_cast<Py_ssize_t>(index))));
    }
    // Indexing a dictionary or frame by number gives null; any other non-null value acts as a
    // one-element array, so at(0) is the value itself.
    if (PyDict_Check(m_ref.get()))
        return Pot();
    return index == 0 ? *this : Pot();
}

Pot Pot::at(const Pot& key) const
{
    // Only a dictionary or frame with a non-null key can be looked up; anything else gives a null
    // Pot.
    if (m_ref.get() == nullptr || key.isNull() || !PyDict_Check(m_ref.get()))
        return Pot();
    PyObject* value = PyDict_GetItemWithError(m_ref.get(), key.m_ref.get());
    if (value == nullptr) {
        PyErr_Clear(); // absent, or a key that cannot be hashed
        return Pot();
    }
    return Pot(itemOrNull(value));
}

bool Pot::hasKey(const Pot& key) const
{
    if (m_ref.get() == nullptr || key.isNull() || !PyDict_Check(m_ref.get()))
        return false;
    int contains = PyDict_Contains(m_ref.get(), key.m_ref.get());
    // A key that cannot be hashed makes the test fail; the error is cleared and the key counts as
    // absent.
    if (contains < 0) {
        PyErr_Clear();
        return false;
    }
    return contains == 1;
}

int Pot::compare(const Pot& other) const
{
    return PotOrder::compare(m_ref.get(), other.m_ref.get());
}

int64_t Pot::hash() const
{
    // An empty handle hashes as 0; otherwise PotOrder decides, the same module that compare()
    // uses.
    return m_ref.get() == nullptr ? 0 : PotOrder::hash(m_ref.get());
}

Object* Pot::frameworkObject() const
{
    // Only proxy and wrapper objects carry a framework Object; every other value gives null.
    if (m_ref.get() == nullptr)
        return nullptr;
    if (PotProxyImpl::check(m_ref.get()))
        return reinterpret_cast<PotProxyImpl*>(m_ref.get())->object;
    if (PythonObjectWrapper::check(m_ref.get()))
        return reinterpret_cast<PythonObjectWrapper*>(m_ref.get())->object;
    return nullptr;
}

Pot Pot::makeProxy(Object* object, bool owned)
{
    if (PotRuntime::constants() == nullptr)
        return Pot();
    PyObject* proxy = PotProxyImpl::create(object, owned);
    // A failed proxy creation clears the error and returns an empty Pot.
    if (proxy == nullptr)
        PyErr_Clear();
    return adopt(proxy);
}

const ByteBuffer* Pot::byteBuffer() const
{
    if (m_ref.get() == nullptr || !PotByteBufferImpl::check(m_ref.get()))
        return nullptr;
    return reinterpret_cast<PotByteBufferImpl*>(m_ref.get())->buffer;
}

ByteBuffer* Pot::writableByteBuffer()
{
    if (m_ref.get() == nullptr || !PotByteBufferImpl::check(m_ref.get()))
        return nullptr;
    // The shared empty buffer is never handed out for writing: this handle first swaps it for a
    // new buffer of its own, so other holders of the constant see no change.
    if (m_ref.get() == PotRuntime::made().emptyBuffer) {
        PyObject* own = PotByteBufferImpl::create(ByteBuffer());
        if (own == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        reset(own);
    }
    return reinterpret_cast<PotByteBufferImpl*>(m_ref.get())->buffer;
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
    // The text form and its parse are the siPOF hooks; Pot2String and String2Pot are free-function
    // spellings of the same pair.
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
