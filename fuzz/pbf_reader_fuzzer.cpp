// The binary reader on any input: it must not crash, hang or touch memory
// it does not own. Writing what it read and reading that again must settle:
// from the second write on, the stream stays the same.

#include "FuzzValues.h"
#include "base/format/PBFReader.h"
#include "base/format/PBFWriter.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    // Made once: their tables are reset by every read and write.
    static PBFReader reader;
    static PBFWriter writer;
    Pot value = reader.read(stream);

    // The first write may still differ from the second: strings made by the
    // reader are shared by text, and reading gives every frame class its
    // registry entry. After that, a write and a read change nothing.
    PotString first = writer.write(value);
    PotString second = writer.write(reader.read(first));
    PotString third = writer.write(reader.read(second));
    fuzz::check(second == third, "binary stream changed on the way back");
    return 0;
}
