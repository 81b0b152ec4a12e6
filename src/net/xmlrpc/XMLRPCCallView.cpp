#include "net/xmlrpc/XMLRPCCallView.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/text/Trim.h"
#include "net/xmlrpc/XMLTagScanner.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <cstdlib>

namespace quarn {

// Walks the tags as SimpleSAXParser reports them: a tag with slashes ends
// an element, any other starts one, and only the text between a start tag
// and the end tag right after it is ever reported.
class XMLRPCCallView::Cursor {
public:
    explicit Cursor(std::string_view document) : m_document(document) {}

    /// Moves to the next tag; false at the end of the tags, and from then
    /// on.
    bool next()
    {
        if (!m_atTag && m_position != 0)
            return false;
        m_atTag = XMLTagScanner::next(m_document, m_position, m_tag);
        if (!m_atTag) {
            m_position = m_document.size() + 1;
            return false;
        }
        m_afterPrevious = m_position;
        m_position = m_tag.end;
        return true;
    }
    bool isStart(std::string_view name) const { return m_atTag && m_tag.slashes.empty() && m_tag.name == name; }
    bool isEnd(std::string_view name) const { return m_atTag && !m_tag.slashes.empty() && m_tag.name == name; }
    bool isStartOfAny() const { return m_atTag && m_tag.slashes.empty(); }
    std::string_view name() const { return m_tag.name; }
    /// The text between the tag before and this one, without the blanks
    /// around it: what the reader keeps of an element's characters.
    std::string_view textBefore() const
    {
        return trim(m_document.substr(m_afterPrevious, m_tag.start - m_afterPrevious));
    }

private:
    std::string_view m_document;
    XMLTagScanner::Tag m_tag;
    // Where the search for the next tag starts: past the current one.
    std::size_t m_position = 0;
    std::size_t m_afterPrevious = 0;
    bool m_atTag = false;
};

namespace {

// The scalar elements, by the name of their tag.
bool scalarTypeOf(std::string_view name, XMLRPCCallView::Type& type)
{
    using Type = XMLRPCCallView::Type;
    if (name == "string")
        type = Type::String;
    else if (name == "int" || name == "i4")
        type = Type::Int;
    else if (name == "boolean")
        type = Type::Boolean;
    else if (name == "double")
        type = Type::Double;
    else if (name == "base64")
        type = Type::Base64;
    else
        return false;
    return true;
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
        if (!cursor.next())
            return false;
        // Declarations ("<?xml ...?>") start elements the reader passes over.
        while (cursor.isStartOfAny() && cursor.name().starts_with('?'))
            cursor.next();
        if (!cursor.isStart("methodCall") || !cursor.next() || !cursor.isStart("methodName") || !cursor.next()
            || !cursor.isEnd("methodName"))
            return false;
        const std::string_view name = cursor.textBefore();
        if (name.find('&') == std::string_view::npos) {
            m_methodName = name;
        } else {
            m_methodNameText.clear();
            XMLTextEntities::unescape(name, m_methodNameText);
            m_methodName = m_methodNameText;
        }
        cursor.next();
        if (cursor.isStart("params")) {
            cursor.next();
            while (cursor.isStart("param")) {
                if (m_paramCount == MaxValues)
                    return false;
                cursor.next();
                if (!readValue(cursor, m_params[m_paramCount], true) || !cursor.isEnd("param"))
                    return false;
                ++m_paramCount;
                cursor.next();
            }
            if (!cursor.isEnd("params"))
                return false;
            cursor.next();
        }
        // Nothing may follow the call: further tags would change it.
        return cursor.isEnd("methodCall") && !cursor.next();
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
    // On a value's start tag; leaves the cursor past its end tag.
    if (!cursor.isStart("value") || !cursor.next())
        return false;
    value = Value();
    if (cursor.isEnd("value")) {
        value.type = Type::Untyped;
        value.text = cursor.textBefore();
        cursor.next();
        return true;
    }
    if (cursor.isStartOfAny() && scalarTypeOf(cursor.name(), value.type)) {
        const std::string_view typeName = cursor.name();
        if (!cursor.next() || !cursor.isEnd(typeName))
            return false;
        value.text = cursor.textBefore();
        cursor.next();
    } else if (arrayAllowed && cursor.isStart("array")) {
        if (!cursor.next() || !cursor.isStart("data"))
            return false;
        value.type = Type::Array;
        value.first = static_cast<std::uint8_t>(m_elementCount);
        cursor.next();
        while (cursor.isStart("value")) {
            if (m_elementCount == MaxValues || !readValue(cursor, m_elements[m_elementCount], false))
                return false;
            ++m_elementCount;
            ++value.count;
        }
        if (!cursor.isEnd("data") || !cursor.next() || !cursor.isEnd("array"))
            return false;
        cursor.next();
    } else {
        return false;
    }
    if (!cursor.isEnd("value"))
        return false;
    cursor.next();
    return true;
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
