#pragma once

#include "base/pot/PotReference.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quarn {

class Pot;

/// The system's text: a shared interpreter string of 8-bit characters with a
/// counted length. The empty handle is the empty text.
///
/// Copies share the string; every change first makes it private (a new
/// string when another handle shares it), so a change is never seen through
/// a copy. Every byte value, NUL included, is kept. A wide string made by a
/// script reads as its UTF-8 bytes.
class PotString {
public:
    PotString() = default;
    PotString(const char* text);
    PotString(const char* bytes, size_t length);
    PotString(std::string_view bytes) : PotString(bytes.data(), bytes.size()) {}
    /// `count` copies of `c`.
    PotString(size_t count, char c);
    PotString(const PotString& other) = default;
    PotString(PotString&& other) noexcept = default;
    PotString& operator=(const PotString& other) = default;
    PotString& operator=(PotString&& other) noexcept = default;
    PotString& operator=(const char* text);
    PotString& operator=(std::string_view bytes);
    ~PotString() = default;

    /// Shares the string of a string value; any other value gives its text
    /// conversion (`Pot::asString`).
    explicit PotString(const Pot& value);
    /// Takes over the caller's reference to an interpreter string (anything
    /// else is released and gives the empty text).
    static PotString adopt(PyObject* string);

    /// The characters, always followed by a zero byte; a static empty text
    /// for the empty handle. Valid until the next change or release.
    const char* c_str() const;
    const char* data() const { return c_str(); }
    size_t length() const;
    size_t size() const { return length(); }
    bool empty() const { return length() == 0; }
    std::string_view view() const { return {c_str(), length()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }

    /// The interpreter string held, borrowed (null for the empty handle).
    PyObject* pyObject() const { return m_ref.get(); }

    /// The character at `position`; 0 at or past the end.
    char at(size_t position) const;
    char operator[](size_t position) const { return at(position); }
    /// Replaces the character at `position` (after making the string
    /// private); nothing at or past the end.
    void setAt(size_t position, char c);

    /// Up to `count` characters from `position` (empty past the end).
    PotString substr(size_t position, size_t count = std::string_view::npos) const;

    /// The C library's atoi and atof readings (0 for the empty handle).
    int32_t toInt() const;
    double toDouble() const;

    /// Three-way comparison (-1, 0, 1) by bytes; a null pointer is empty text.
    enum class Case : bool { Sensitive, Insensitive };
    int compare(const char* text, Case sense = Case::Sensitive) const;
    int compare(std::string_view text, Case sense = Case::Sensitive) const;
    int compare(const PotString& other, Case sense = Case::Sensitive) const;
    bool operator==(const char* text) const { return compare(text) == 0; }
    bool operator!=(const char* text) const { return compare(text) != 0; }
    bool operator==(std::string_view text) const { return compare(text) == 0; }
    bool operator!=(std::string_view text) const { return compare(text) != 0; }
    bool operator==(const PotString& other) const { return compare(other) == 0; }
    bool operator!=(const PotString& other) const { return compare(other) != 0; }
    bool operator<(const PotString& other) const { return compare(other) < 0; }

    PotString& append(const char* bytes, size_t count);
    PotString& append(std::string_view bytes) { return append(bytes.data(), bytes.size()); }
    PotString& operator+=(char c) { return append(&c, 1); }
    PotString& operator+=(const char* text);
    PotString& operator+=(std::string_view bytes) { return append(bytes); }
    PotString& operator+=(const PotString& other) { return append(other.view()); }

    /// Inserts before `position`; at or past the end it appends.
    PotString& insert(size_t position, char c);
    PotString& insert(size_t position, const char* text);
    PotString& insert(size_t position, std::string_view bytes);

private:
    PotReference m_ref;
};

PotString operator+(const PotString& left, std::string_view right);
std::ostream& operator<<(std::ostream& out, const PotString& text);

} // namespace quarn
