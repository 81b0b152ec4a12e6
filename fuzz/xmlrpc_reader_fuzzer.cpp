// The XML-RPC reader on any input: it must not crash, hang or touch memory
// it does not own. Each parameter it read, written as markup and read back
// in a call, must give the same markup again; the method name it read,
// escaped into a call, must read back whole. A call that the in-place view
// takes must give, through the view, exactly what the reader gives, and
// the first parameter read alone (an answer's reading, which takes plain
// frame answers in one walk) must be the first of the whole reading.

#include "FuzzValues.h"
#include "base/pot/PotFrame.h"
#include "base/regex/RExp.h"
#include "net/xmlrpc/XMLRPCCallView.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"
#include "net/xmlrpc/XMLTagScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

using namespace quarn;

namespace {

// Markup of a value shared in many places grows with every place: leave
// such values to the reader test alone.
constexpr std::size_t LargestExpansion = 100000;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reading drops blanks around every text. The reader never makes a string
// with such blanks, but a frame's class name made from another kind of
// value (the Base64 text of a byte buffer ends in a line feed) may have
// them, and then the class name cannot come back.
bool namesReadBack(const Pot& value)
{
    switch (value.kind()) {
    case PotKind::Array:
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!namesReadBack(value.at(i)))
                return false;
        }
        return true;
    case PotKind::Frame: {
        PotString name = PotFrame(value).className().asString();
        if (!name.empty() && (isBlank(name[0]) || isBlank(name[name.length() - 1])))
            return false;
        [[fallthrough]];
    }
    case PotKind::Dict: {
        PotDict pairs(value);
        std::size_t cursor = 0;
        Pot key;
        Pot entry;
        while (pairs.next(cursor, key, entry)) {
            if (!namesReadBack(entry))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

// The hand-written tag scanner must find exactly what its regular
// expression finds. The expression is slow, so only shorter inputs are
// compared.
constexpr std::size_t LongestCompared = 1024;

void compareTagScanners(std::string_view text)
{
    static RExp pattern(XMLTagScanner::Pattern);
    XMLTagScanner::Tag tag;
    std::size_t position = 0;
    for (;;) {
        bool found = XMLTagScanner::next(text, position, tag);
        long start = pattern.search(text, position);
        fuzz::check(found == (start >= 0), "tag scanner and pattern disagree on a match");
        if (!found)
            return;
        fuzz::check(tag.start == static_cast<std::size_t>(start)
                        && tag.end == static_cast<std::size_t>(pattern.matchEnd())
                        && tag.slashes == pattern.group(text, 1) && tag.name == pattern.group(text, 2),
                    "tag scanner and pattern disagree on a tag");
        position = tag.end;
    }
}

// The parameters' markup, each wrapped as a call parameter.
std::string callOf(const Pot& params, XMLRPCPotWriter& writer)
{
    std::string call = "<?xml version=\"1.0\"?><methodCall><methodName>m</methodName><params>";
    for (std::size_t i = 0; i < params.size(); ++i) {
        call += "<param>";
        writer.writeValue(params.at(i), call);
        call += "</param>";
    }
    call += "</params></methodCall>";
    return call;
}

Pot paramsOf(const std::string& call, XMLRPCPotReader& reader)
{
    Pot result = reader.read(call.data(), call.size());
    fuzz::check(reader.error() == nullptr, "the writer's markup nests too deep");
    fuzz::check(result.at(Pot("MethodName")) == Pot("m"), "method name lost");
    return result.at(Pot("Params"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= LongestCompared)
        compareTagScanners(std::string_view(reinterpret_cast<const char*>(data), size));

    // Made once: the reader resets itself for every document.
    static XMLRPCPotReader reader;
    Pot result = reader.read(reinterpret_cast<const char*>(data), size);
    fuzz::check(result.kind() == PotKind::Dict, "the result is no dictionary");
    Pot params = result.at(Pot("Params"));
    fuzz::check(params.kind() == PotKind::Array, "the parameters are no array");

    const Pot firstAlone = reader.readFirstParam(std::string_view(reinterpret_cast<const char*>(data), size));
    const Pot firstOfAll = params.at(std::size_t{0});
    fuzz::check(fuzz::sameValue(firstAlone, firstOfAll) && firstAlone.kind() == firstOfAll.kind(),
                "the first parameter read alone is not the first of the whole reading");

    XMLRPCCallView view;
    if (view.read(std::string_view(reinterpret_cast<const char*>(data), size))) {
        fuzz::check(fuzz::sameValue(view.call(), result), "the view and the reader disagree on a call");
        fuzz::check(view.paramCount() == params.size(), "the view and the reader count other parameters");
        for (std::size_t i = 0; i < view.paramCount(); ++i) {
            const XMLRPCCallView::Value& value = view.param(i);
            if (value.type == XMLRPCCallView::Type::Array)
                fuzz::check(fuzz::sameValue(view.element(value, 0), params.at(i).at(std::size_t{0})),
                            "the view and the reader disagree on an array's first element");
        }
    }

    static XMLRPCPotWriter writer;
    const PotString name = result.at(Pot("MethodName")).asString();
    std::string named = "<?xml version=\"1.0\"?><methodCall><methodName>";
    writer.escape(name.view(), named);
    named += "</methodName></methodCall>";
    if (reader.read(named.data(), named.size()).at(Pot("MethodName")) != Pot(name)) {
        std::fprintf(stderr, "name: %s\ncall: %s\n", name.c_str(), named.c_str());
        fuzz::fail("the method name changed on the way back");
    }

    if (fuzz::expandedSize(params, LargestExpansion) > LargestExpansion || !namesReadBack(params))
        return 0;

    // The first markups may still differ from later ones, as frames settle:
    // a frame named by an empty text comes back as the default class, and
    // a frame whose class has no registry entry yet writes its "_frame_"
    // member twice, while reading that back gives the class its entry.
    // After two rounds, a write and a read change nothing.
    std::string first = callOf(params, writer);
    Pot once = paramsOf(first, reader);
    fuzz::check(once.size() == params.size(), "parameter count changed");
    std::string second = callOf(once, writer);
    std::string third = callOf(paramsOf(second, reader), writer);
    std::string fourth = callOf(paramsOf(third, reader), writer);
    if (third != fourth) {
        std::fprintf(stderr, "first:  %s\nsecond: %s\nthird:  %s\nfourth: %s\n", first.c_str(), second.c_str(),
                     third.c_str(), fourth.c_str());
        fuzz::fail("XML-RPC markup changed on the way back");
    }
    return 0;
}
