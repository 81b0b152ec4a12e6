// The text reader on any input: it must not crash, hang or touch memory it
// does not own. What it reads, written and read again, must come back the
// same wherever the format promises it (see readsBack).

#include "FuzzValues.h"
#include "base/format/SiPOFReader.h"
#include "base/format/SiPOFWriter.h"
#include "base/pot/PotFrame.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace quarn;

bool isKeyword(std::string_view word)
{
    for (std::string_view keyword : {"nil", "true", "false", "struct", "array", "define", "import"}) {
        if (word == keyword)
            return true;
    }
    return false;
}

bool isIdentifier(std::string_view text)
{
    if (text.empty() || isKeyword(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// A lone backslash before a quote or line feed is written unescaped and
// reads back as that character alone.
bool escapesBack(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size())
            continue;
        if (text[i + 1] == '"' || text[i + 1] == '\n')
            return false;
        ++i;
    }
    return true;
}

// What the writer's text gives back unchanged: doubles whose form has a
// decimal point, strings without the one escape gap, frames named by plain
// identifiers.
bool readsBack(const Pot& value)
{
    switch (value.kind()) {
    case PotKind::Null:
    case PotKind::Bool:
    case PotKind::Int:
        return true;
    case PotKind::Double: {
        if (!std::isfinite(value.asDouble()))
            return false;
        return value.asString().view().find('.') != std::string_view::npos;
    }
    case PotKind::String:
        return escapesBack(PotString(value).view());
    case PotKind::Array:
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!readsBack(value.at(i)))
                return false;
        }
        return true;
    case PotKind::Frame:
        if (!isIdentifier(PotFrame(value).className().asString().view()))
            return false;
        [[fallthrough]];
    case PotKind::Dict: {
        PotDict pairs(value);
        std::size_t cursor = 0;
        Pot key;
        Pot entry;
        while (pairs.next(cursor, key, entry)) {
            if (!readsBack(key) || !readsBack(entry))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static SiPOFReader reader;
    Pot value = reader.read(text);
    if (value.isError() || !readsBack(value))
        return 0;

    static SiPOFWriter writer;
    PotString written = writer.write(value, true);
    Pot back = reader.read(written);
    fuzz::check(reader.messages().empty(), "the reader complains about the writer's text");
    fuzz::check(fuzz::sameValue(back, value), "text value changed on the way back");
    return 0;
}
