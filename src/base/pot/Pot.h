#pragma once

#include "base/pot/PotKind.h"
#include "base/pot/PotReference.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>

namespace quarn {

class ByteBuffer;
class Object;
class PotString;

/// The one dynamically typed value of the system: a counted reference to an
/// object of the embedded interpreter, or no object at all.
///
/// Copies share the object; changes (see `PotArray`, `PotDict`) copy on write.
/// Asking a value of the wrong kind gives a neutral answer (0, 0.0, false,
/// empty text, null, size 0); no operation throws or reports an error.
///
/// The first `Pot` made from a value brings the interpreter up. All use
/// happens on the event-loop thread.
///
/// Texts are byte-exact: every byte, NUL and bytes above 127 included, comes
/// back unchanged. Integers are 32-bit signed: an interpreter integer outside
/// that range (only a script can make one) reads as its low 32 bits, in every
/// operation (as integer, as double, as text, compare, hash).
class Pot {
public:
    /// Null (an empty handle).
    Pot() = default;
    Pot(const Pot& other) = default;
    Pot(Pot&& other) noexcept = default;
    Pot& operator=(const Pot& other) = default;
    Pot& operator=(Pot&& other) noexcept = default;
    ~Pot() = default;

    Pot(int32_t value);
    /// Any other integer type reads as its low 32 bits.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int32_t>) Pot(T value)
        : Pot(static_cast<int32_t>(value))
    {
    }
    Pot(bool value);
    Pot(double value);
    /// A string; a null pointer or empty text gives the shared empty string.
    Pot(const char* text);
    /// A string of exactly `length` bytes (NUL bytes included).
    Pot(const char* bytes, size_t length);
    Pot(std::string_view bytes) : Pot(bytes.data(), bytes.size()) {}
    /// Shares the string of `text` (the empty handle gives the empty string).
    Pot(const PotString& text);
    /// The value that stands for `kind`: the shared ERROR, null, false, 0,
    /// 0.0, empty string or empty byte buffer, a new empty list, dictionary
    /// or frame of class "_default_frame_"; null for proxy and object; an
    /// empty handle for a number outside 0..11.
    explicit Pot(PotKind kind);
    /// A "bytebuffer" value owning a copy of `buffer`'s bytes.
    explicit Pot(const ByteBuffer& buffer);
    explicit Pot(ByteBuffer&& buffer);

    /// Shares an interpreter object (one reference more); null gives null.
    explicit Pot(PyObject* object);
    /// Takes over the caller's reference without adding one.
    static Pot adopt(PyObject* object);

    /// The shared constants (no allocation).
    static const Pot& null();
    static const Pot& error();

    /// The object held, borrowed (may be null).
    PyObject* pyObject() const { return m_ref.get(); }
    /// A new reference to the object held; None for an empty handle.
    PyObject* newReference() const;
    /// Gives the reference up to the caller and leaves the handle empty.
    PyObject* release();

    // Inspection --------------------------------------------------------

    PotKind kind() const;
    /// True when the kind is `kind`, and also for a frame asked about Dict.
    bool isKind(PotKind kind) const;
    /// The tag name of the kind ("ERROR", "null", "bool", ...); for a frame
    /// its class name.
    Pot typeName() const;
    /// The tag name of a kind number; "unknown tag" outside 0..11.
    static const char* kindName(PotKind kind);
    /// An empty handle, the shared null or None.
    bool isNull() const;
    bool isError() const;

    /// bool: 0/1; int: its value; double: truncated toward zero; string: the
    /// C library's atoi reading; others 0.
    int32_t asInt() const;
    /// bool, int: the value; double: itself; string: atof reading; others 0.
    double asDouble() const;
    /// False for null, ERROR and false; otherwise the interpreter's truth.
    bool asBool() const;
    /// string: its text; ERROR: "ERROR"; bool: "false"/"true"; int, double:
    /// the interpreter's str() form; array "_array_", dict "_dict_", frame
    /// "_frame_"; bytebuffer: Base64 lines; others empty.
    PotString asString() const;

    /// Characters, elements, keys (a frame counts "_frame_") or bytes;
    /// 0 for the other kinds.
    size_t size() const;

    /// Element `index` of an array (null when out of range or None); null for
    /// dict and frame; for any other kind the value itself at 0, else null.
    Pot at(size_t index) const;
    Pot operator[](size_t index) const { return at(index); }
    /// The value under `key` of a dict or frame; null when absent, when the
    /// key is null or for any other kind.
    Pot at(const Pot& key) const;
    Pot operator[](const Pot& key) const { return at(key); }
    bool hasKey(const Pot& key) const;

    /// A total three-way order (-1, 0, 1) over all values, so mixed values
    /// sort without failing: null values first (the empty handle and None
    /// are equal), then numbers by value (bool as 0/1, placed before an int
    /// or double of the same value; NaN after all numbers), then the other
    /// kinds by tag name ("ERROR", "array", "bytebuffer", "dict", "frame",
    /// "object", "proxy", "string"); within a kind strings compare by bytes,
    /// arrays element by element, dictionaries by size and then by their
    /// sorted items, byte buffers by bytes, proxies and objects by the
    /// address of what they hold.
    int compare(const Pot& other) const;
    bool operator==(const Pot& other) const { return compare(other) == 0; }
    bool operator!=(const Pot& other) const { return compare(other) != 0; }
    bool operator<(const Pot& other) const { return compare(other) < 0; }
    /// Consistent with compare: equal values hash alike. 0 for null.
    int64_t hash() const;

    /// The framework object a "proxy" or "object" value holds, else null.
    Object* frameworkObject() const;
    /// A "proxy" value holding `object`; when `owned`, the object is deleted
    /// when the last reference to the value goes.
    static Pot makeProxy(Object* object, bool owned);
    /// The bytes of a "bytebuffer" value, else null.
    const ByteBuffer* byteBuffer() const;
    /// The bytes of a "bytebuffer" value for writing, else null. A buffer is
    /// shared with every copy of the value (writes are seen by all of them),
    /// except the shared empty buffer, which is first replaced by a new one.
    ByteBuffer* writableByteBuffer();
    /// A new "bytebuffer" value holding the bytes that the Base64 `text`
    /// decodes to (what was decoded before a failure, if any).
    static Pot fromBase64(std::string_view text);

    // Text form ---------------------------------------------------------

    /// The value in the text format (base/format/SiPOFTextHooks.h).
    PotString toText() const;
    /// The value read from the text format (null on failure).
    static Pot fromText(const PotString& text);
    /// Writes the text form without its header line.
    void print(std::ostream& out) const;

protected:
    // Subclasses replace the held object in changing operations.
    void reset(PyObject* adopted);

private:
    PotReference m_ref;
};

/// The text form of a value, and a value read from text.
PotString Pot2String(const Pot& value);
Pot String2Pot(const PotString& text);

} // namespace quarn
