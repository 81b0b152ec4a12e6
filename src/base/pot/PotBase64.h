#pragma once

// Internal: Base64 of byte buffers through the interpreter's binascii module.
#include <string_view>

typedef struct _object PyObject;

namespace quarn {

class ByteBuffer;
class PotString;

class PotBase64 {
public:
    /// Lines of at most 76 characters, each ending in a line feed (57 bytes
    /// a line). On a failure, the lines made so far.
    static PotString encode(std::string_view bytes);
    /// Appends the bytes that `text` decodes to; nothing on a failure.
    static void decode(std::string_view text, ByteBuffer& into);
};

} // namespace quarn
