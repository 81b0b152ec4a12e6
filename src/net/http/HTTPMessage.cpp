/*
 * Keeps a message's headers in one of two stores, chosen by m_dictionary: an HTTPHeaderFields
 * table by default, or a dictionary value. Every read and write branches on that flag. In table
 * mode the dictionary that headers() makes is cached in m_headers, and setHeader updates both from
 * then on, so the typed setters route through setHeader once that cache exists. useDictionary
 * switches from table to dictionary for good. Writing the head walks a fixed name list and appends
 * the present names in the list's order, taking values straight from the table when it holds them.
 */
#include "net/http/HTTPMessage.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "net/http/HTTPHeaderTables.h"
#include "net/http/HTTPKeys.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(HTTPMessage, Object);

HTTPMessage::HTTPMessage(const Pot& headers, std::optional<std::string> body) : m_body(std::move(body))
{
    const PotKind kind = headers.kind();
    // When assign() accepts the dictionary it becomes the table, and m_headers stays null until
    // headers() is called.
    if (kind == PotKind::Dict && m_fields.assign(headers))
        return;
    // Any other kind leaves both stores empty, so the message starts with no headers.
    if (kind == PotKind::Dict || kind == PotKind::Frame) {
        // Shared; a change goes to a private copy.
        m_headers = headers;
        m_dictionary = true;
    }
}

HTTPMessage::HTTPMessage(HTTPHeaderFields fields, std::optional<std::string> body)
    : m_fields(std::move(fields))
    , m_body(std::move(body))
{
}

HTTPMessage::~HTTPMessage() = default;

const Pot& HTTPMessage::headers() const
{
    // Made once and cached; setHeader keeps it current afterwards, so it never has to be rebuilt.
    if (!m_dictionary && m_headers.isNull())
        m_headers = m_fields.dictionary();
    return m_headers;
}

void HTTPMessage::useDictionary()
{
    if (m_dictionary)
        return;
    // Fills m_headers with every field before the table is dropped; without this a message that
    // never called headers() would lose its headers.
    headers();
    m_dictionary = true;
    m_fields = HTTPHeaderFields();
}

void HTTPMessage::setHeaders(const Pot& headers)
{
    m_fields = HTTPHeaderFields();
    m_headers = headers;
    m_dictionary = true;
}

Pot HTTPMessage::header(std::string_view name) const
{
    if (m_dictionary)
        return m_headers.at(Pot(name));
    return m_fields.at(name);
}

bool HTTPMessage::textHeader(std::string_view name, std::string_view& text) const
{
    if (m_dictionary) {
        // The dictionary holds the string, and so its bytes, until it changes.
        Pot value = m_headers.at(Pot(name));
        if (value.kind() != PotKind::String)
            return false;
        text = PotString(value).view();
        return true;
    }
    const HTTPHeaderFields::Field* field = m_fields.find(name);
    // A field that exists but is not text still gives false: after setBody, "content-length" is an
    // integer field, so textHeader on it fails.
    if (!field || field->kind != HTTPHeaderFields::Kind::Text)
        return false;
    text = m_fields.textOf(*field);
    return true;
}

std::string_view HTTPMessage::headerString(std::string_view name, std::string& held) const
{
    if (m_dictionary) {
        // The converted text is copied into held, so the returned view stays valid after the
        // temporary value is gone.
        held = m_headers.at(Pot(name)).asString().str();
        return held;
    }
    return m_fields.stringOf(name, held);
}

std::int32_t HTTPMessage::headerInt(std::string_view name) const
{
    if (m_dictionary)
        return m_headers.at(Pot(name)).asInt();
    return m_fields.intOf(name);
}

void HTTPMessage::setHeader(std::string_view name, const Pot& value)
{
    // Table first; if a dictionary has already been made, fall through and update it too, so
    // headers() keeps matching the table.
    if (!m_dictionary) {
        m_fields.set(name, value);
        if (m_headers.isNull())
            return;
    }
    // Moving the dictionary out keeps it unshared, so the change is made
    // where it stands unless someone else really holds the same dictionary.
    PotDict dict(std::move(m_headers));
    dict.set(Pot(name), value);
    m_headers = std::move(dict);
}

void HTTPMessage::setHeader(const Pot& name, const Pot& value)
{
    if (name.kind() == PotKind::String) {
        setHeader(PotString(name).view(), value);
        return;
    }
    // A key that is no text has no place in the table.
    if (name.isNull())
        return;
    // A key such as an integer has no place in the table, so the message moves to dictionary mode
    // before setting it.
    useDictionary();
    PotDict dict(std::move(m_headers));
    dict.set(name, value);
    m_headers = std::move(dict);
}

void HTTPMessage::setHeaderText(std::string_view name, std::string_view text)
{
    // Once a dictionary exists, writing only the table would leave the cached dictionary stale, so
    // the general path updates both.
    if (m_dictionary || !m_headers.isNull()) {
        setHeader(name, Pot(text));
        return;
    }
    m_fields.setText(name, text);
}

void HTTPMessage::setHeaderStaticText(std::string_view name, std::string_view text)
{
    if (m_dictionary || !m_headers.isNull()) {
        setHeader(name, Pot(text));
        return;
    }
    m_fields.setStaticText(name, text);
}

void HTTPMessage::setHeaderInt(std::string_view name, std::int32_t number)
{
    if (m_dictionary || !m_headers.isNull()) {
        setHeader(name, Pot(number));
        return;
    }
    m_fields.setInt(name, number);
}

void HTTPMessage::setBody(std::optional<std::string> body, std::string_view contentType)
{
    m_body = std::move(body);
    if (!m_body)
        return;
    // In table mode this is an integer field: a 1024-byte body gives content-length 1024, written
    // as digits by appendValue.
    setHeaderInt(HTTPKeys::ContentLength, static_cast<int32_t>(m_body->size()));
    setHeaderText(HTTPKeys::ContentType, contentType);
}

std::string HTTPMessage::headerText() const
{
    std::string text;
    text.reserve(256);
    appendHeaderText(text);
    return text;
}

void HTTPMessage::appendHeaderText(std::string& text) const
{
    // The base writes only the general names; subclasses add their start line and their own lists.
    appendHeaderLines(text, HTTPHeaderTables::generalNames());
}

void HTTPMessage::appendHeaderLines(std::string& text, std::span<const std::string_view> names) const
{
    if (m_dictionary) {
        for (std::string_view name : names) {
            Pot value = m_headers.at(Pot(name));
            if (value.isNull())
                continue;
            text.append(name);
            text.append(": ");
            text.append(value.asString().view());
            text.append("\r\n");
        }
        return;
    }
    // The message has a handful of fields: each is placed in the list by
    // its name, and the few found are written in the list's order.
    struct Line {
        std::size_t rank;
        const HTTPHeaderFields::Field* field;
    };
    std::vector<Line> lines;
    // Up to 16 matches stay in this stack array; from the 17th on, they go to the vector, and the
    // first 16 are then copied to its front so that all of them are contiguous for the sort.
    Line inPlace[16];
    // The lengths of the listed names, a bit each (the long ones share the
    // last): a field whose name has none of them is passed over without
    // a walk of the list.
    auto lengthBit = [](std::size_t length) { return std::uint64_t{1} << std::min<std::size_t>(length, 63); };
    std::uint64_t listedLengths = 0;
    for (std::string_view listed : names)
        listedLengths |= lengthBit(listed.size());
    std::size_t count = 0;
    for (const HTTPHeaderFields::Field& field : m_fields.fields()) {
        if (!(listedLengths & lengthBit(field.nameLength)))
            continue;
        const std::string_view name = m_fields.nameOf(field);
        std::size_t rank = 0;
        // Rank is the name's index in the list, or names.size() when it is not listed; the length
        // and first-byte checks reject most names before the full comparison.
        while (rank < names.size()
               && (names[rank].size() != name.size() || names[rank].front() != name.front() || names[rank] != name))
            ++rank;
        if (rank == names.size())
            continue;
        if (count < std::size(inPlace))
            inPlace[count] = Line{rank, &field};
        else
            lines.push_back(Line{rank, &field});
        ++count;
    }
    if (count == 0)
        return;
    if (count > std::size(inPlace))
        lines.insert(lines.begin(), inPlace, inPlace + std::size(inPlace));
    Line* first = count > std::size(inPlace) ? lines.data() : inPlace;
    // The table holds one field per name, so the ranks are distinct and the output order is fixed
    // by the list alone.
    std::sort(first, first + count, [](const Line& a, const Line& b) { return a.rank < b.rank; });
    for (std::size_t i = 0; i < count; ++i) {
        const HTTPHeaderFields::Field& field = *first[i].field;
        text.append(m_fields.nameOf(field));
        text.append(": ");
        appendValue(text, field);
        text.append("\r\n");
    }
}

void HTTPMessage::appendValue(std::string& text, const HTTPHeaderFields::Field& field) const
{
    switch (field.kind) {
    case HTTPHeaderFields::Kind::Text:
        text.append(m_fields.textOf(field));
        return;
    case HTTPHeaderFields::Kind::Int: {
        char digits[16];
        // Sixteen bytes hold any 32-bit integer; the longest, -2147483648, takes eleven.
        auto end = std::to_chars(digits, digits + sizeof digits, field.number).ptr;
        text.append(digits, end);
        return;
    }
    default:
        text.append(field.value.asString().view());
        return;
    }
}

void HTTPMessage::appendStartLine(std::string& text, std::string_view first, std::string_view second,
                                  std::string_view third) const
{
    // Shared by the three names: each call overwrites it, but its view is appended before the next
    // call.
    std::string held;
    int i = 0;
    for (std::string_view name : {first, second, third}) {
        if (i++ > 0)
            text.push_back(' ');
        // In table mode a field that is found is written directly; an absent name, or any name in
        // dictionary mode, goes through headerString instead.
        const HTTPHeaderFields::Field* field = m_dictionary ? nullptr : m_fields.find(name);
        if (field)
            appendValue(text, *field);
        else
            text.append(headerString(name, held));
    }
    text.append("\r\n");
}

} // namespace quarn
