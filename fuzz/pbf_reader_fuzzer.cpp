// The binary reader on any input: it must not crash, hang or touch memory
// it does not own. Writing what it read and reading that again must settle:
// after a few rounds, the stream stays the same.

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

    // The first writes may still differ from later ones: strings made by the
    // reader are shared by text, and a frame class's registry entry (which
    // decides the slots a frame is written with) is made or grows while the
    // written stream is read again; a frame whose class had no entry is
    // written with its own "_frame_" slot until then. Once the entries stop
    // growing, a write and a read change nothing.
    constexpr int Rounds = 6;
    PotString previous = writer.write(value);
    bool settled = false;
    for (int round = 0; round < Rounds && !settled; ++round) {
        PotString next = writer.write(reader.read(previous));
        settled = next == previous;
        previous = next;
    }
    fuzz::check(settled, "binary stream changed on the way back");
    return 0;
}
