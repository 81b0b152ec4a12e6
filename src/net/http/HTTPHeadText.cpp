#include "net/http/HTTPHeadText.h"

#include <climits>
#include <cstring>

namespace quarn::HTTPHeadText {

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
