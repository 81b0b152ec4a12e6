/*
 * Implements the text handle over shared interpreter strings. Construction and assignment go
 * through makeString, which gives the empty handle for no bytes or a torn-down interpreter and
 * otherwise asks PotRuntime::newString. Reads such as c_str, length and view take the 8-bit bytes
 * from PotRuntime::stringBytes. Most changes build the new bytes in a std::string and assign them
 * back. append instead grows the held string in place when growsInPlace allows it, and otherwise
 * joins the old and new bytes into a fresh one-byte string.
 */
#include "base/pot/PotString.h"

#include "base/pot/Pot.h"
#include "base/pot/PotRuntime.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

namespace quarn {

namespace {

// Every byte is ORed into one accumulator, so any byte of 128 or more sets its high bit and one
// test at the end decides: bytes 0x41, 0xC3 give 0xC3, which is not ASCII. No bytes gives true.
bool allAscii(const char* bytes, size_t count)
{
    unsigned char seen = 0;
    for (size_t i = 0; i < count; ++i)
        seen |= static_cast<unsigned char>(bytes[i]);
    return seen < 128;
}

// A string of these bytes, or null for none (the empty handle).
PyObject* makeString(const char* bytes, size_t count)
{
    // Empty text never holds an object: no bytes, or an interpreter that is already gone, gives
    // the null reference that is the empty handle.
    if (count == 0 || bytes == nullptr || PotRuntime::constants() == nullptr)
        return nullptr;
    return PotRuntime::newString(bytes, count);
}

// A fresh, unshared string of `total` bytes, `first` followed by `second`.
PyObject* joined(std::string_view first, std::string_view second)
{
    size_t total = first.size() + second.size();
    bool ascii = allAscii(first.data(), first.size()) && allAscii(second.data(), second.size());
    // A maximum character of 127 asks for the ASCII layout and 255 for the Latin-1 one. Both use
    // one byte per character, so the bytes can be copied straight into PyUnicode_1BYTE_DATA below.
    PyObject* string = PyUnicode_New(static_cast<Py_ssize_t>(total), ascii ? 127 : 255);
    if (string == nullptr) {
        // The interpreter's error is cleared so it does not leak into later calls; append then
        // keeps its old text.
        PyErr_Clear();
        return nullptr;
    }
    auto* data = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(string));
    std::memcpy(data, first.data(), first.size());
    std::memcpy(data + first.size(), second.data(), second.size());
    return string;
}

// True when the string may be grown where it stands by the interpreter's
// resize and then receive `bytes`: this handle is its only holder, it is not
// interned and has not been hashed (so no dictionary relies on its value),
// and its one-byte layout can take the bytes (an all-ASCII string keeps a
// layout that must only ever hold ASCII).
bool growsInPlace(PyObject* string, const char* bytes, size_t count)
{
    if (string == nullptr || !PyUnicode_CheckExact(string) || Py_REFCNT(string) != 1)
        return false;
    if (PyUnicode_CHECK_INTERNED(string) || PyUnicode_KIND(string) != PyUnicode_1BYTE_KIND)
        return false;
    if (reinterpret_cast<PyASCIIObject*>(string)->hash != -1)
        return false;
    return !PyUnicode_IS_ASCII(string) || allAscii(bytes, count);
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareBytes(std::string_view left, std::string_view right, PotString::Case sense)
{
    // The sensitive case only squeezes string_view::compare down to -1, 0 or 1.
    if (sense == PotString::Case::Sensitive)
        return sign(left.compare(right));
    // The insensitive case folds each byte with std::tolower over the common prefix, and a shorter
    // text then orders first: "ab" against "AbC" gives -1.
    size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        int a = std::tolower(static_cast<unsigned char>(left[i]));
        int b = std::tolower(static_cast<unsigned char>(right[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

} // namespace

// A null pointer counts as zero bytes, which gives the empty handle.
PotString::PotString(const char* text)
    : m_ref(PotReference::adopt(makeString(text, text != nullptr ? std::strlen(text) : 0)))
{
}

PotString::PotString(const char* bytes, size_t length) : m_ref(PotReference::adopt(makeString(bytes, length))) {}

PotString::PotString(size_t count, char c)
{
    // A count of zero leaves the default empty handle without building anything.
    if (count == 0)
        return;
    std::string bytes(count, c);
    m_ref.reset(makeString(bytes.data(), bytes.size()));
}

PotString& PotString::operator=(const char* text)
{
    // A null pointer assigns the empty text.
    return *this = std::string_view(text != nullptr ? text : "");
}

PotString& PotString::operator=(std::string_view bytes)
{
    // Built before the old string goes: `bytes` may point into it.
    m_ref.reset(makeString(bytes.data(), bytes.size()));
    return *this;
}

PotString::PotString(const Pot& value)
{
    // A string value only gains one more reference to the same object; any other kind goes through
    // its asString conversion.
    if (value.kind() == PotKind::String) {
        m_ref = PotReference::share(value.pyObject());
        return;
    }
    *this = value.asString();
}

PotString PotString::adopt(PyObject* string)
{
    // The reference is taken over first, so a non-string is released when `held` goes out of scope
    // and the result stays empty.
    PotReference held = PotReference::adopt(string);
    PotString text;
    if (string != nullptr && PyUnicode_Check(string))
        text.m_ref = std::move(held);
    return text;
}

const char* PotString::c_str() const
{
    // The empty handle reads as a static "" that has no object behind it.
    return m_ref.get() != nullptr ? PotRuntime::stringBytes(m_ref.get()).data() : "";
}

size_t PotString::length() const
{
    return m_ref.get() != nullptr ? PotRuntime::stringBytes(m_ref.get()).size() : 0;
}

char PotString::at(size_t position) const
{
    std::string_view bytes = view();
    // Reading at or past the end gives '\0' and never throws.
    return position < bytes.size() ? bytes[position] : '\0';
}

void PotString::setAt(size_t position, char c)
{
    if (position >= length())
        return;
    // The change is made on a copy and assigned back, so other handles that share the old object
    // keep the old text.
    std::string bytes(view());
    bytes[position] = c;
    *this = std::string_view(bytes);
}

PotString PotString::substr(size_t position, size_t count) const
{
    std::string_view bytes = view();
    // A start past the end gives empty text; a count that runs past the end is cut off by substr.
    if (position >= bytes.size())
        return PotString();
    return PotString(bytes.substr(position, count));
}

int32_t PotString::toInt() const
{
    if (m_ref.get() == nullptr)
        return 0;
    // Parsing stops at the first byte that is not part of a number, and so also at an embedded
    // NUL. Text with no digits gives 0.
    long long value = std::strtoll(c_str(), nullptr, 10);
    // The 64-bit result is clamped to the int32 range, so "99999999999" reads as 2147483647.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

double PotString::toDouble() const
{
    // strtod reads the same zero-terminated bytes, so parsing also stops at an embedded NUL.
    return m_ref.get() != nullptr ? std::strtod(c_str(), nullptr) : 0.0;
}

int PotString::compare(const char* text, Case sense) const
{
    return compareBytes(view(), text != nullptr ? std::string_view(text) : std::string_view(), sense);
}

int PotString::compare(std::string_view text, Case sense) const
{
    return compareBytes(view(), text, sense);
}

int PotString::compare(const PotString& other, Case sense) const
{
    // The same object, or two empty handles, is equal without reading any bytes.
    if (m_ref.get() == other.m_ref.get())
        return 0;
    return compareBytes(view(), other.view(), sense);
}

PotString& PotString::append(const char* bytes, size_t count)
{
    if (count == 0 || bytes == nullptr)
        return *this;
    if (m_ref.get() == nullptr) {
        m_ref.reset(makeString(bytes, count));
        return *this;
    }
    std::string_view current = view();
    bool overlaps = bytes >= current.data() && bytes <= current.data() + current.size();
    // Growing moves the characters, so bytes taken from this very string
    // (say `text += text`) go through a new string instead.
    if (!overlaps && growsInPlace(m_ref.get(), bytes, count)) {
        size_t old = current.size();
        // The resize may move the object, so it is handed the handle's slot to update. For "ab"
        // plus "cd" it resizes to 4 bytes and the copy writes at offset 2.
        if (PyUnicode_Resize(m_ref.slot(), static_cast<Py_ssize_t>(old + count)) == 0) {
            std::memcpy(PyUnicode_1BYTE_DATA(m_ref.get()) + old, bytes, count);
            return *this;
        }
        PyErr_Clear(); // the string is unchanged; fall back to a new one
    }
    PyObject* string = joined(current, std::string_view(bytes, count));
    // If joining fails, the handle keeps its old text and the append does not happen.
    if (string != nullptr) {
        m_ref.reset(string);
    }
    return *this;
}

PotString& PotString::operator+=(const char* text)
{
    // A null pointer appends nothing.
    return text != nullptr ? append(text, std::strlen(text)) : *this;
}

PotString& PotString::insert(size_t position, char c)
{
    return insert(position, std::string_view(&c, 1));
}

PotString& PotString::insert(size_t position, const char* text)
{
    return text != nullptr ? insert(position, std::string_view(text)) : *this;
}

PotString& PotString::insert(size_t position, std::string_view bytes)
{
    std::string_view current = view();
    // Inserting at or past the end is an append, so it can take append's in-place path.
    if (position >= current.size())
        return append(bytes);
    std::string text;
    text.reserve(current.size() + bytes.size());
    // The three pieces are joined in a std::string: "abc" with insert(1, "XY") gives "aXYbc".
    text.append(current.substr(0, position));
    text.append(bytes);
    text.append(current.substr(position));
    return *this = std::string_view(text);
}

PotString operator+(const PotString& left, std::string_view right)
{
    // The copy shares the string, so its reference count is 2. growsInPlace then refuses, append
    // builds a new string, and `left` is not changed.
    PotString result(left);
    result.append(right);
    return result;
}

std::ostream& operator<<(std::ostream& out, const PotString& text)
{
    // Writing with an explicit length keeps embedded NUL bytes, which a plain const char* output
    // would stop at.
    return out.write(text.c_str(), static_cast<std::streamsize>(text.length()));
}

} // namespace quarn
