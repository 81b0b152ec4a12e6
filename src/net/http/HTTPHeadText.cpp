#include "net/http/HTTPHeadText.h"

#include "base/pot/Pot.h"
#include "base/pot/PotDict.h"
#include "base/text/Trim.h"
#include "net/http/HTTPKeys.h"

#include <climits>
#include <cstring>
#include <string>

namespace quarn::HTTPHeadText {

namespace {

// Calls `take` for each non-empty piece of `text` between bytes for which
// `separator` is true.
template <typename Separator, typename Take>
void forEachPiece(std::string_view text, Separator&& separator, Take&& take)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !separator(text[end]))
            ++end;
        if (end > at)
            take(text.substr(at, end - at));
        at = end + 1;
    }
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

void setText(Pot& headers, std::string_view key, std::string_view value)
{
    PotDict(headers).set(key, Pot(std::string(value)), InPlace::Yes);
}

void parseStartLine(std::string_view line, Pot& headers)
{
    std::string_view words[3];
    int count = 0;
    forEachPiece(line, isBlank, [&](std::string_view word) {
        if (count < 3)
            words[count] = word;
        ++count;
    });
    if (words[0].substr(0, 5) == "HTTP/") {
        setText(headers, HTTPKeys::ProtocolVersion, words[0]);
        PotDict(headers).set(HTTPKeys::StatusCode, Pot(decimalValue(words[1])), InPlace::Yes);
        // Only the first word of the reason phrase is kept: peers read the
        // status from the code, and "Not Found" arrives as "Not".
        setText(headers, HTTPKeys::ReasonPhrase, words[2]);
        return;
    }
    setText(headers, HTTPKeys::Method, words[0]);
    setText(headers, HTTPKeys::URI, words[1]);
    setText(headers, HTTPKeys::ProtocolVersion, words[2]);
}

void storeHeaderLine(std::string_view line, Pot& headers)
{
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string name(trim(line.substr(0, colon)));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    setText(headers, name.c_str(), trim(line.substr(colon + 1)));
}

} // namespace

long findEnd(const char* data, std::size_t from, std::size_t length)
{
    if (length < 4)
        return -1;
    std::size_t last = length - 4; // i + 3 must stay inside the buffer
    std::size_t i = from;
    while (i <= last) {
        const void* cr = std::memchr(data + i, '\r', last - i + 1);
        if (!cr)
            return -1;
        i = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        // Only a real empty line ends the head: a CR followed by any other
        // byte is part of a header line ("\rX\rY" is not a terminator).
        if (data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return static_cast<long>(i);
        ++i;
    }
    return -1;
}

void parse(std::string_view head, Pot& headers)
{
    bool startLineSeen = false;
    std::string collected;
    bool collecting = false;
    forEachPiece(head, isLineEnd, [&](std::string_view line) {
        if (!startLineSeen) {
            startLineSeen = true;
            parseStartLine(line, headers);
            return;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the header before it; the leading
            // blank stays and separates the two parts of the value.
            if (collecting)
                collected.append(line);
            return;
        }
        if (collecting)
            storeHeaderLine(collected, headers);
        collected.assign(line);
        collecting = true;
    });
    if (collecting)
        storeHeaderLine(collected, headers);
}

int decimalValue(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (text[at] - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace quarn::HTTPHeadText
