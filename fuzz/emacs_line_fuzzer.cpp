// What Emacs writes to the bridge, on any bytes: the line cutting of
// QuarnEmacsLineBuffer and the field splitting of QuarnEmacsCommandLine.
// Nothing may crash or hang; the pieces a read happens to cut the stream
// into must not change the lines; the lines and their fields must be what
// a plain reading of the rules gives: a line ends at a line feed or a
// carriage return, a NUL ends its text, trailing blanks go, empty lines and
// lines longer than the limit are dropped; the command is the first
// character and the fields are the non-empty runs between separators.

#include "FuzzValues.h"
#include "app/emacs/QuarnEmacsCommandLine.h"
#include "app/emacs/QuarnEmacsLineBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace quarn;

namespace {

using Lines = std::vector<std::string>;

// The reference readings below are not what is under test: without coverage
// hooks on their byte loops, a stream of a megabyte costs milliseconds.
#define QUARN_NO_COVERAGE __attribute__((no_sanitize("coverage")))

// The rules read plainly, over the whole stream at once.
QUARN_NO_COVERAGE Lines expectedLines(std::string_view stream, bool ended)
{
    Lines lines;
    std::size_t start = 0;
    while (start <= stream.size()) {
        std::size_t end = start;
        while (end < stream.size() && stream[end] != '\n' && stream[end] != '\r')
            ++end;
        const bool complete = end < stream.size();
        if (!complete && !ended)
            break;
        std::string_view line = stream.substr(start, end - start);
        line = line.substr(0, std::min(line.size(), line.find('\0')));
        if (line.size() <= QuarnEmacsLineBuffer::MaxLineLength) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            if (!line.empty())
                lines.emplace_back(line);
        }
        if (!complete)
            break;
        start = end + 1;
    }
    return lines;
}

QUARN_NO_COVERAGE QuarnEmacsCommandLine expectedCommand(std::string_view line, char separator)
{
    QuarnEmacsCommandLine command;
    if (line.empty())
        return command;
    command.command = line[0];
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(1)) {
        if (c != separator) {
            field += c;
        } else if (!field.empty()) {
            fields.push_back(field);
            field.clear();
        }
    }
    if (!field.empty())
        fields.push_back(field);
    fields.resize(std::max<std::size_t>(fields.size(), 3));
    command.currentFile = fields[0];
    command.lineField = fields[1];
    command.selection = fields[2];
    return command;
}

void checkCommand(std::string_view line, char separator)
{
    const QuarnEmacsCommandLine parsed = QuarnEmacsCommandLine::parse(line, separator);
    const QuarnEmacsCommandLine expected = expectedCommand(line, separator);
    fuzz::check(parsed.command == expected.command, "command character");
    fuzz::check(parsed.currentFile == expected.currentFile, "field 1");
    fuzz::check(parsed.lineField == expected.lineField, "field 2");
    // A place is read only from the plain form LINE:COLUMN, which it gives back.
    if (const auto place = parsed.place())
        fuzz::check(parsed.lineField == std::to_string(place->line) + ":" + std::to_string(place->column)
                        && place->line > 0 && place->column > 0,
                    "place of field 2");
    fuzz::check(parsed.selection == expected.selection, "field 3");
}

QUARN_NO_COVERAGE void checkLine(const std::string& line)
{
    fuzz::check(!line.empty(), "empty line");
    fuzz::check(line.size() <= QuarnEmacsLineBuffer::MaxLineLength, "line past the limit");
    fuzz::check(line.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos,
                "line end or NUL inside a line");
    fuzz::check(line.back() != ' ' && line.back() != '\t', "trailing blank");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Settings: the separator, the cut points (a step and a pattern), and a
    // byte that, when 0xff, puts a run of filler around the line length
    // limit into the stream, where a fifth byte chooses the filler and where
    // it goes; the rest is the stream. Such a stream is a megabyte long:
    // rare, so that most runs stay short and fast.
    const char separator = static_cast<char>(data[0]);
    const uint8_t pattern = data[2];
    const bool longRun = data[3] == 0xff && size >= 5;
    const std::size_t skip = longRun ? 5 : 4;
    const std::string_view unit(reinterpret_cast<const char*>(data + skip), size - skip);
    std::string stream(unit);
    std::size_t step = 1 + data[1] % 64;
    if (longRun) {
        const char fillers[] = {'x', ' ', '\t', '\0', separator};
        const char filler = fillers[data[4] % 5];
        const std::size_t at = std::min<std::size_t>(data[4] / 5, unit.size());
        stream.insert(at, QuarnEmacsLineBuffer::MaxLineLength - 8 + (data[1] >> 4), filler);
        step *= 1024;
    }

    QuarnEmacsLineBuffer whole;
    Lines wholeLines = whole.feed(stream);
    fuzz::check(wholeLines == expectedLines(stream, false), "lines of the whole stream");
    fuzz::check(whole.pendingLength() <= QuarnEmacsLineBuffer::MaxLineLength, "tail past the limit");
    const std::string wholeLast = whole.finish();
    if (!wholeLast.empty())
        wholeLines.push_back(wholeLast);
    fuzz::check(whole.pendingLength() == 0, "a tail after finish");
    fuzz::check(wholeLines == expectedLines(stream, true), "lines at end of input");

    QuarnEmacsLineBuffer pieces;
    Lines pieceLines;
    std::size_t offset = 0;
    unsigned turn = 0;
    while (offset < stream.size()) {
        const std::size_t length = std::min(stream.size() - offset, (pattern >> (turn++ % 8)) & 1 ? step * 2 : step);
        for (std::string& line : pieces.feed(std::string_view(stream).substr(offset, length)))
            pieceLines.push_back(std::move(line));
        fuzz::check(pieces.pendingLength() <= QuarnEmacsLineBuffer::MaxLineLength, "tail past the limit");
        offset += length;
    }
    const std::string pieceLast = pieces.finish();
    if (!pieceLast.empty())
        pieceLines.push_back(pieceLast);
    fuzz::check(pieceLines == wholeLines, "the cut points changed the lines");

    for (const std::string& line : wholeLines) {
        checkLine(line);
        checkCommand(line, separator);
    }
    // The field splitting on its own, on bytes no line buffer has cleaned.
    checkCommand(unit, separator);
    return 0;
}
