#include "net/http/HTTPHeaderFields.h"

#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"
#include "base/text/Trim.h"
#include "net/http/HTTPHeadText.h"
#include "net/http/HTTPKeys.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace quarn {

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

// Calls `take` for each non-empty line of `text`, lines ending at any CR or
// LF, so that a peer ending its lines with a bare LF is read too. The next
// CR and the next LF are each found by a library search and kept until
// passed: a head is read with a couple of searches per line instead of a
// comparison per byte.
template <typename Take>
void forEachLine(std::string_view text, Take&& take)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    auto next = [end](const char* from, char byte) {
        const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
        return found ? static_cast<const char*>(found) : end;
    };
    const char* nextCR = next(at, '\r');
    const char* nextLF = next(at, '\n');
    while (at < end) {
        const char* stop = nextCR < nextLF ? nextCR : nextLF;
        if (stop > at)
            take(std::string_view(at, static_cast<std::size_t>(stop - at)));
        at = stop + 1;
        if (stop == nextCR && at < end)
            nextCR = next(at, '\r');
        if (stop == nextLF && at < end)
            nextLF = next(at, '\n');
    }
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A field that stops being a Kind::Value lets its value go; the others
// hold none, and leaving it alone saves the assignment.
void clearValue(HTTPHeaderFields::Field& field)
{
    if (field.value.pyObject())
        field.value = Pot();
}

// Whether `name` is a view of one of the header names that this layer sets
// on the messages it sends: those live as long as the program and are kept
// as views instead of copies. Any other view of the same bytes is copied.
bool isKeyConstant(std::string_view name)
{
    for (std::string_view key :
         {HTTPKeys::ContentLength, HTTPKeys::ContentType, HTTPKeys::Server, HTTPKeys::UserAgent}) {
        if (name.data() == key.data())
            return true;
    }
    return false;
}

std::uint64_t load8(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

std::uint32_t load4(const char* bytes)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether two names are the same bytes. The names a message carries are
// 4 to 16 bytes long: two overlapping words compare them without a call.
bool sameBytes(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8 && n <= 16)
        return ((load8(x) ^ load8(y)) | (load8(x + n - 8) ^ load8(y + n - 8))) == 0;
    if (n >= 4 && n < 8)
        return ((load4(x) ^ load4(y)) | (load4(x + n - 4) ^ load4(y + n - 4))) == 0;
    return a == b;
}

// Lower-cases the ASCII letters of `name[0, length)` where they stand, up to
// the first NUL byte, and returns how many bytes come before it. A word of
// 8 bytes at a time: lower-casing a byte twice changes nothing, so the last
// word may overlap the one before; a word holding a NUL is done byte by byte.
std::uint32_t lowerName(char* name, std::uint32_t length)
{
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = Ones * 0x80;
    std::uint32_t at = 0;
    while (length >= 8) {
        at = std::min(at, length - 8);
        std::uint64_t word = load8(name + at);
        if ((word - Ones) & ~word & Highs)
            break;
        // The high bit of each byte of `low` plus a constant tells whether
        // the byte's lower 7 bits reach 'A', or pass 'Z'; no sum carries.
        const std::uint64_t low = word & ~Highs;
        const std::uint64_t fromA = low + Ones * (0x80 - 'A');
        const std::uint64_t pastZ = low + Ones * (0x80 - 'Z' - 1);
        word |= (fromA & ~pastZ & ~word & Highs) >> 2;
        std::memcpy(name + at, &word, sizeof word);
        at += 8;
        if (at == length)
            return length;
    }
    for (; at < length && name[at] != '\0'; ++at) {
        const char c = name[at];
        if (static_cast<unsigned char>(c - 'A') < 26)
            name[at] = static_cast<char>(c - 'A' + 'a');
    }
    return at;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::uint32_t HTTPHeaderFields::store(std::string_view bytes)
{
    if (!bytes.empty() && bytes.data() >= m_bytes.data() && bytes.data() < m_bytes.data() + m_bytes.size()) {
        // Bytes of the store itself would move as it grows.
        const std::string copy(bytes);
        return store(copy);
    }
    const auto at = static_cast<std::uint32_t>(m_bytes.size());
    // A message written here holds a few names and texts: room for them at
    // once saves growing the store for each.
    if (m_bytes.capacity() - m_bytes.size() < bytes.size())
        m_bytes.reserve(std::max<std::size_t>(2 * m_bytes.size() + bytes.size(), 192));
    m_bytes.append(bytes);
    return at;
}

const HTTPHeaderFields::Field* HTTPHeaderFields::find(std::string_view name) const
{
    const std::uint32_t key = nameKey(name);
    const std::uint8_t slot = m_slots[key & (SlotCount - 1)];
    if (slot == 0)
        return nullptr;
    if (slot != Crowded) {
        // A table moved from keeps its slots but no fields: the index is
        // checked before it is used.
        const std::size_t index = slot - 1u;
        if (index >= m_fields.size())
            return nullptr;
        const Field& field = m_fields[index];
        return field.nameKey == key && sameBytes(nameOf(field), name) ? &field : nullptr;
    }
    for (const Field& field : m_fields) {
        if (field.nameKey == key && sameBytes(nameOf(field), name))
            return &field;
    }
    return nullptr;
}

const HTTPHeaderFields::Field* HTTPHeaderFields::findIgnoringCase(std::string_view name) const
{
    const Field* found = nullptr;
    for (const Field& field : m_fields) {
        if (equalIgnoringCase(nameOf(field), name))
            found = &field;
    }
    return found;
}

HTTPHeaderFields::Field& HTTPHeaderFields::addField(std::string_view name)
{
    if (m_fields.capacity() == 0)
        m_fields.reserve(8);
    const std::uint32_t key = nameKey(name);
    std::uint8_t& slot = m_slots[key & (SlotCount - 1)];
    slot = slot == 0 && m_fields.size() < Crowded - 1u ? static_cast<std::uint8_t>(m_fields.size() + 1) : Crowded;
    Field& field = m_fields.emplace_back();
    field.nameLength = static_cast<std::uint32_t>(name.size());
    field.nameKey = key;
    return field;
}

void HTTPHeaderFields::clearAll()
{
    m_fields.clear();
    m_bytes.clear();
    std::fill(std::begin(m_slots), std::end(m_slots), std::uint8_t{0});
}

void HTTPHeaderFields::fillSlots()
{
    std::fill(std::begin(m_slots), std::end(m_slots), std::uint8_t{0});
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        std::uint8_t& slot = m_slots[m_fields[i].nameKey & (SlotCount - 1)];
        slot = slot == 0 && i < Crowded - 1u ? static_cast<std::uint8_t>(i + 1) : Crowded;
    }
}

HTTPHeaderFields::Field& HTTPHeaderFields::fieldFor(std::string_view name)
{
    if (const Field* field = find(name))
        return const_cast<Field&>(*field);
    Field& field = addField(name);
    if (isKeyConstant(name))
        field.staticName = name.data();
    else
        field.nameAt = store(name);
    return field;
}

HTTPHeaderFields::Field& HTTPHeaderFields::fieldForStatic(std::string_view name)
{
    if (const Field* field = find(name))
        return const_cast<Field&>(*field);
    Field& field = addField(name);
    field.staticName = name.data();
    return field;
}

void HTTPHeaderFields::setText(std::string_view name, std::string_view text)
{
    // The text first: it may be a view of these very bytes.
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::uint32_t at = store(text);
    Field& field = fieldFor(name);
    field.kind = Kind::Text;
    field.staticText = nullptr;
    field.textAt = at;
    field.textLength = length;
    clearValue(field);
}

void HTTPHeaderFields::setInt(std::string_view name, std::int32_t number)
{
    Field& field = fieldFor(name);
    field.kind = Kind::Int;
    field.number = number;
    clearValue(field);
}

void HTTPHeaderFields::setStaticText(std::string_view name, std::string_view text)
{
    Field& field = fieldForStatic(name);
    field.kind = Kind::Text;
    field.staticText = text.data();
    field.textLength = static_cast<std::uint32_t>(text.size());
    clearValue(field);
}

void HTTPHeaderFields::setStaticInt(std::string_view name, std::int32_t number)
{
    Field& field = fieldForStatic(name);
    field.kind = Kind::Int;
    field.number = number;
    clearValue(field);
}

void HTTPHeaderFields::set(std::string_view name, const Pot& value)
{
    if (value.isNull()) {
        remove(name);
        return;
    }
    switch (value.kind()) {
    case PotKind::String:
        setText(name, PotString(value).view());
        return;
    case PotKind::Int:
        setInt(name, value.asInt());
        return;
    default: {
        Field& field = fieldFor(name);
        field.kind = Kind::Value;
        field.value = value;
        return;
    }
    }
}

void HTTPHeaderFields::remove(std::string_view name)
{
    if (const Field* field = find(name)) {
        m_fields.erase(m_fields.begin() + (field - m_fields.data()));
        fillSlots();
    }
}

Pot HTTPHeaderFields::valueOf(const Field& field) const
{
    switch (field.kind) {
    case Kind::Text:
        return Pot(textOf(field));
    case Kind::Int:
        return Pot(field.number);
    default:
        return field.value;
    }
}

Pot HTTPHeaderFields::at(std::string_view name) const
{
    const Field* field = find(name);
    return field ? valueOf(*field) : Pot();
}

std::int32_t HTTPHeaderFields::intOf(std::string_view name) const
{
    const Field* field = find(name);
    if (!field)
        return 0;
    switch (field->kind) {
    case Kind::Text: {
        // A value's text is read up to its first NUL byte, where the reading
        // of a number stops anyway: a NUL is neither a blank, a sign nor a
        // digit.
        return HTTPHeadText::decimalValue(textOf(*field));
    }
    case Kind::Int:
        return field->number;
    default:
        return field->value.asInt();
    }
}

std::string_view HTTPHeaderFields::stringOf(std::string_view name, std::string& held) const
{
    const Field* field = find(name);
    if (!field)
        return {};
    switch (field->kind) {
    case Kind::Text:
        return textOf(*field);
    case Kind::Int: {
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, field->number).ptr;
        held.assign(digits, end);
        return held;
    }
    default:
        held = field->value.asString().str();
        return held;
    }
}

Pot HTTPHeaderFields::dictionary() const
{
    PotDict dict;
    for (const Field& field : m_fields)
        dict.set(Pot(nameOf(field)), valueOf(field), InPlace::Yes);
    return dict;
}

bool HTTPHeaderFields::assign(const Pot& dictionary)
{
    clearAll();
    const PotDict dict(dictionary);
    std::size_t cursor = 0;
    Pot key;
    Pot value;
    while (dict.next(cursor, key, value)) {
        if (key.kind() != PotKind::String || value.isNull()) {
            clearAll();
            return false;
        }
        set(PotString(key).view(), value);
    }
    return true;
}

// --- Reading a head ----------------------------------------------------------

void HTTPHeaderFields::parse(std::string_view head)
{
    clearAll();
    m_fields.reserve(8);
    m_bytes.assign(head);

    // The lines are cut from `head`, which stays where it is while texts are
    // added to the store; an offset in `head` is the same in the store.
    bool startLineSeen = false;
    bool collecting = false;
    bool folded = false;
    std::uint32_t lineAt = 0;
    std::uint32_t lineLength = 0;
    std::string collected;
    auto storeCollected = [&] {
        if (folded) {
            const auto length = static_cast<std::uint32_t>(collected.size());
            storeLine(store(collected), length);
        } else {
            storeLine(lineAt, lineLength);
        }
    };
    forEachLine(head, [&](std::string_view line) {
        const auto at = static_cast<std::uint32_t>(line.data() - head.data());
        if (!startLineSeen) {
            startLineSeen = true;
            parseStartLine(line, at);
            return;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the header before it; the leading
            // blank stays and separates the two parts of the value.
            if (collecting) {
                if (!folded) {
                    collected.assign(head.substr(lineAt, lineLength));
                    folded = true;
                }
                collected.append(line);
            }
            return;
        }
        if (collecting)
            storeCollected();
        lineAt = at;
        lineLength = static_cast<std::uint32_t>(line.size());
        folded = false;
        collecting = true;
    });
    if (collecting)
        storeCollected();
}

void HTTPHeaderFields::parseStartLine(std::string_view line, std::uint32_t at)
{
    std::string_view words[3];
    int count = 0;
    forEachPiece(line, isBlank, [&](std::string_view word) {
        if (count < 3)
            words[count] = word;
        ++count;
    });
    // The start line comes first, so each name is new to the table.
    auto setWord = [&](std::string_view name, std::string_view word) {
        Field& field = addField(name);
        field.staticName = name.data();
        field.textAt = word.empty() ? 0 : at + static_cast<std::uint32_t>(word.data() - line.data());
        field.textLength = static_cast<std::uint32_t>(word.size());
    };
    if (words[0].substr(0, 5) == "HTTP/") {
        setWord(HTTPKeys::ProtocolVersion, words[0]);
        setStaticInt(HTTPKeys::StatusCode, HTTPHeadText::decimalValue(words[1]));
        // Only the first word of the reason phrase is kept: peers read the
        // status from the code, and "Not Found" arrives as "Not".
        setWord(HTTPKeys::ReasonPhrase, words[2]);
        return;
    }
    setWord(HTTPKeys::Method, words[0]);
    setWord(HTTPKeys::URI, words[1]);
    setWord(HTTPKeys::ProtocolVersion, words[2]);
}

void HTTPHeaderFields::storeLine(std::uint32_t at, std::uint32_t length)
{
    const std::string_view line = slice(at, length);
    const void* colon = std::memchr(line.data(), ':', line.size());
    if (!colon)
        return;
    const auto nameEnd = static_cast<std::size_t>(static_cast<const char*>(colon) - line.data());
    const std::string_view name = trim(std::string_view(line.data(), nameEnd));
    const std::string_view text = trim(std::string_view(line.data() + nameEnd + 1, line.size() - nameEnd - 1));
    const auto nameAt = static_cast<std::uint32_t>(name.data() - m_bytes.data());
    // Names are kept in lower case, and end at a NUL byte as a C string
    // does: trimmed first, then cut, so blanks before the NUL stay.
    const std::uint32_t nameLength = lowerName(m_bytes.data() + nameAt, static_cast<std::uint32_t>(name.size()));

    const std::string_view key = slice(nameAt, nameLength);
    Field* field = const_cast<Field*>(find(key));
    if (!field) {
        field = &addField(key);
        field->nameAt = nameAt;
    }
    field->kind = Kind::Text;
    field->staticText = nullptr;
    field->textAt = static_cast<std::uint32_t>(text.data() - m_bytes.data());
    field->textLength = static_cast<std::uint32_t>(text.size());
    clearValue(*field);
}

} // namespace quarn
