#include "net/xmlrpc/XMLRPCCallView.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/text/Trim.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <cstdlib>
#include <cstring>

namespace quarn {

// Takes the document tag by tag, each tag where the call's shape puts it.
//
// A tag taken here is the tag that XMLTagScanner (and so the full reader)
// finds at that place: only blanks stand before it, which hold no "<", and
// its bytes are a "<", its name and a ">" with no "<" in between. Text is
// taken only between a start tag and the end tag right after it, where
// SimpleSAXParser reports it as characters. Whatever else the document
// holds there (text, other tags) refuses it, and the full reader reads it.
class XMLRPCCallView::Cursor {
public:
    explicit Cursor(std::string_view document) : m_at(document.data()), m_end(document.data() + document.size()) {}

    /// Takes `tag` (all of it: "<value>", "</value>") when only blanks
    /// stand before it.
    template <std::size_t Size>
    bool take(const char (&tag)[Size])
    {
        // A comparison of a known small size, which the compiler does in a
        // few word loads instead of a byte loop or a library call.
        constexpr std::size_t Length = Size - 1;
        const char* at = afterBlanks();
        if (static_cast<std::size_t>(m_end - at) < Length || std::memcmp(at, tag, Length) != 0)
            return false;
        m_at = at + Length;
        return true;
    }

    /// Takes the end tag of `name` ("</" name ">") when only blanks stand
    /// before it.
    bool takeEnd(std::string_view name)
    {
        const char* at = afterBlanks();
        if (static_cast<std::size_t>(m_end - at) < name.size() + 3 || at[0] != '<' || at[1] != '/'
            || at[name.size() + 2] != '>')
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (at[i + 2] != name[i])
                return false;
        }
        m_at = at + name.size() + 3;
        return true;
    }

    /// Takes a declaration ("<?xml ...?>": a start tag whose name starts
    /// with "?", which the reader passes over) when only blanks stand
    /// before it.
    bool takeDeclaration()
    {
        const char* at = afterBlanks();
        if (m_end - at < 2 || at[0] != '<' || at[1] != '?')
            return false;
        for (const char* close = at + 2; close != m_end; ++close) {
            if (*close == '<')
                return false;
            if (*close == '>') {
                m_at = close + 1;
                return true;
            }
        }
        return false;
    }

    /// The text from here up to the next "<", without the blanks around
    /// it; the cursor stays on the "<". False when no "<" follows.
    bool takeText(std::string_view& text)
    {
        const char* open = static_cast<const char*>(std::memchr(m_at, '<', static_cast<std::size_t>(m_end - m_at)));
        if (open == nullptr)
            return false;
        text = trim(std::string_view(m_at, static_cast<std::size_t>(open - m_at)));
        m_at = open;
        return true;
    }

    /// The name of the start tag that follows the blanks from here, up to
    /// its ">" (not taken); empty when none does.
    std::string_view peekStartName() const
    {
        const char* at = afterBlanks();
        if (at == m_end || *at != '<')
            return {};
        const char* name = at + 1;
        for (const char* close = name; close != m_end && close - name <= LongestName; ++close) {
            if (*close == '>')
                return std::string_view(name, static_cast<std::size_t>(close - name));
            if (*close == '<' || *close == '/')
                return {};
        }
        return {};
    }

    /// Takes the start tag whose name peekStartName() gave.
    void skipStartOf(std::string_view name) { m_at = name.data() + name.size() + 1; }

    /// Nothing but text follows: no "<", so no tag the reader would take.
    bool atEnd() const { return std::memchr(m_at, '<', static_cast<std::size_t>(m_end - m_at)) == nullptr; }

private:
    // The longest element name the view knows ("boolean").
    static constexpr std::ptrdiff_t LongestName = 7;

    const char* afterBlanks() const
    {
        const char* at = m_at;
        while (at != m_end && isBlank(*at))
            ++at;
        return at;
    }

    const char* m_at;
    const char* m_end;
};

namespace {

// The scalar elements, by the name of their tag.
bool scalarTypeOf(std::string_view name, XMLRPCCallView::Type& type)
{
    using Type = XMLRPCCallView::Type;
    switch (name.size()) {
    case 2:
        type = Type::Int;
        return name == "i4";
    case 3:
        type = Type::Int;
        return name == "int";
    case 6:
        if (name == "string")
            type = Type::String;
        else if (name == "double")
            type = Type::Double;
        else if (name == "base64")
            type = Type::Base64;
        else
            return false;
        return true;
    case 7:
        type = Type::Boolean;
        return name == "boolean";
    default:
        return false;
    }
}

// Numbers are read by the C library from a terminated copy, as the reader
// reads them (the text in the document is not terminated).
int atoiOf(std::string_view text)
{
    return std::atoi(std::string(text).c_str());
}

} // namespace

bool XMLRPCCallView::read(std::string_view document)
{
    m_methodName = {};
    m_paramCount = 0;
    m_elementCount = 0;
    Cursor cursor(document);
    bool accepted = [&] {
        while (cursor.takeDeclaration()) {}
        std::string_view name;
        if (!cursor.take("<methodCall>") || !cursor.take("<methodName>") || !cursor.takeText(name)
            || !cursor.take("</methodName>"))
            return false;
        if (name.find('&') == std::string_view::npos) {
            m_methodName = name;
        } else {
            m_methodNameText.clear();
            XMLTextEntities::unescape(name, m_methodNameText);
            m_methodName = m_methodNameText;
        }
        if (cursor.take("<params>")) {
            while (cursor.take("<param>")) {
                if (m_paramCount == MaxValues || !cursor.take("<value>")
                    || !readValue(cursor, m_params[m_paramCount], true) || !cursor.take("</param>"))
                    return false;
                ++m_paramCount;
            }
            if (!cursor.take("</params>"))
                return false;
        }
        // Nothing may follow the call: further tags would change it.
        return cursor.take("</methodCall>") && cursor.atEnd();
    }();
    if (!accepted) {
        m_methodName = {};
        m_paramCount = 0;
        m_elementCount = 0;
    }
    return accepted;
}

bool XMLRPCCallView::readValue(Cursor& cursor, Value& value, bool arrayAllowed)
{
    // Past a value's start tag; leaves the cursor past its end tag.
    value = Value();
    // Most values are strings: their tags are taken as constants first.
    if (cursor.take("<string>")) {
        value.type = Type::String;
        return cursor.takeText(value.text) && cursor.take("</string>") && cursor.take("</value>");
    }
    std::string_view text;
    if (!cursor.takeText(text))
        return false;
    if (cursor.take("</value>")) {
        value.type = Type::Untyped;
        value.text = text;
        return true;
    }
    // Text before a start tag is never reported; the view takes none.
    if (!text.empty())
        return false;
    const std::string_view name = cursor.peekStartName();
    if (scalarTypeOf(name, value.type)) {
        // "<" name ">", text, "</" name ">".
        cursor.skipStartOf(name);
        if (!cursor.takeText(value.text) || !cursor.takeEnd(name))
            return false;
    } else if (arrayAllowed && name == "array") {
        if (!cursor.take("<array>") || !cursor.take("<data>"))
            return false;
        value.type = Type::Array;
        value.first = static_cast<std::uint8_t>(m_elementCount);
        while (cursor.take("<value>")) {
            if (m_elementCount == MaxValues || !readValue(cursor, m_elements[m_elementCount], false))
                return false;
            ++m_elementCount;
            ++value.count;
        }
        if (!cursor.take("</data>") || !cursor.take("</array>"))
            return false;
    } else {
        return false;
    }
    return cursor.take("</value>");
}

std::string_view XMLRPCCallView::textOf(const Value& value, std::string& scratch)
{
    if (value.type != Type::String || value.text.find('&') == std::string_view::npos)
        return value.text;
    scratch.clear();
    XMLTextEntities::unescape(value.text, scratch);
    return scratch;
}

Pot XMLRPCCallView::valueOf(const Value& value) const
{
    switch (value.type) {
    case Type::Untyped:
        return Pot(value.text);
    case Type::String: {
        std::string scratch;
        return Pot(textOf(value, scratch));
    }
    case Type::Int:
        return Pot(static_cast<std::int32_t>(atoiOf(value.text)));
    case Type::Boolean:
        return Pot(atoiOf(value.text) != 0);
    case Type::Double:
        return Pot(std::atof(std::string(value.text).c_str()));
    case Type::Base64:
        return Pot::fromBase64(value.text);
    case Type::Array: {
        PotArray array;
        for (std::size_t i = 0; i < value.count; ++i) {
            // The reader adds no element for a value that makes none.
            Pot entry = valueOf(elementOf(value, i));
            if (!entry.isNull())
                array.append(entry, InPlace::Yes);
        }
        return array;
    }
    }
    return Pot();
}

Pot XMLRPCCallView::element(const Value& array, std::size_t index) const
{
    if (array.type != Type::Array)
        return Pot();
    for (std::size_t i = 0; i < array.count; ++i) {
        Pot entry = valueOf(elementOf(array, i));
        if (entry.isNull())
            continue;
        if (index == 0)
            return entry;
        --index;
    }
    return Pot();
}

Pot XMLRPCCallView::call() const
{
    PotArray params;
    for (std::size_t i = 0; i < m_paramCount; ++i)
        params.append(valueOf(m_params[i]), InPlace::Yes);
    PotDict result;
    result.set("MethodName", Pot(m_methodName), InPlace::Yes);
    result.set("Params", params, InPlace::Yes);
    return result;
}

} // namespace quarn
