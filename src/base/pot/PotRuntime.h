#pragma once

// Internal to the value layer: the interpreter objects every Pot relies on.
// Includes the interpreter's headers, so only implementation files use it.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn {

class ByteBuffer;

/// Objects made once, at the first construction of a value, and never freed.
struct PotConstants {
    PyObject* error = nullptr;      // the "ERROR" string (identity decides)
    PyObject* falseValue = nullptr; // the integer 1000
    PyObject* trueValue = nullptr;  // the integer 1001
    PyObject* zeroInt = nullptr;
    PyObject* zeroDouble = nullptr;
    PyObject* emptyString = nullptr;
    PyObject* frameKey = nullptr;     // "_frame_"
    PyObject* defaultFrame = nullptr; // "_default_frame_"
    PyObject* emptyBuffer = nullptr;
    // The bytes of emptyBuffer, also held here: the interpreter keeps its
    // objects in memory that leak checkers do not scan.
    ByteBuffer* emptyBufferBytes = nullptr;
    PyObject* null = nullptr;         // None, with a reference of its own
    PyObject* defaultProxy = nullptr; // None again
    bool shareStrings = true;         // QUARN_NO_STRING_SHARE unset
};

class PotRuntime {
public:
    /// The constants, bringing the interpreter up on the first call. Null
    /// once the interpreter has been torn down at process end: callers then
    /// make empty handles.
    static const PotConstants* constants() { return s_constants != nullptr && s_alive ? s_constants : bringUp(); }
    /// The constants of a running layer (a non-empty handle exists, so they
    /// were made).
    static const PotConstants& made() { return *s_constants; }
    /// False after the interpreter was torn down: releasing a reference must
    /// not touch it any more.
    static bool alive() { return s_alive; }
    /// Called by the interpreter's tear-down at process end.
    static void markDead() { s_alive = false; }

    /// A new reference to a string of exactly these bytes, interned when
    /// string sharing is on; the shared empty string for no bytes.
    static PyObject* newString(const char* bytes, size_t length);
    /// A new reference to a string that is never interned (a fresh object).
    static PyObject* newPrivateString(const char* bytes, size_t length);
    /// The 8-bit characters of an interpreter string: its own one-byte
    /// characters, or the UTF-8 form of a wider string (cached by the
    /// interpreter in the object). Always followed by a zero byte.
    static std::string_view stringBytes(PyObject* string);
    /// An interpreter integer as a value reads it: its low 32 bits, whatever
    /// its width (only a script makes wider ones). The one reading for every
    /// operation (as integer, as double, as text, compare, hash).
    static int32_t low32(PyObject* integer);

private:
    static const PotConstants* bringUp();

    static PotConstants* s_constants;
    static bool s_alive;
};

} // namespace quarn
