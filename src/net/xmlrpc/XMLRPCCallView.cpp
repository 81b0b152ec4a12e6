/*
 * Checks in one pass with XMLTagCursor that a document is a plain methodCall, and records the
 * method name and the values as slices of the document in fixed arrays. Parameters go to m_params;
 * the elements of every array share m_elements, and each array keeps its first index and its
 * count. Pots are made only on request: valueOf, element and call build them the way
 * XMLRPCPotReader does, replacing entities only in strings and in the method name. The accessors
 * mean something only after read succeeds, and a failed read leaves the view empty.
 */
#include "net/xmlrpc/XMLRPCCallView.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "net/xmlrpc/XMLTagCursor.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <cstdlib>

namespace quarn {

namespace {

// The scalar elements, by the name of their tag.
bool scalarTypeOf(std::string_view name, XMLRPCCallView::Type& type)
{
    using Type = XMLRPCCallView::Type;
    // Switching on the length costs at most one string comparison per name. `type` may be set even
    // when false is returned, so callers must check the result.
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
    // The copy gives atoi its terminator; atoi reads "" as 0 and "12x" as 12.
    return std::atoi(std::string(text).c_str());
}

} // namespace

void XMLRPCCallView::clear()
{
    m_methodName = {};
    m_paramCount = 0;
    m_elementCount = 0;
}

bool XMLRPCCallView::read(std::string_view document)
{
    // Clearing first means no value from an earlier call survives a failed or partial read.
    clear();
    XMLTagCursor cursor(document);
    bool accepted = [&] {
        while (cursor.takeDeclaration()) {}
        std::string_view name;
        if (!cursor.take("<methodCall>") || !cursor.take("<methodName>") || !cursor.takeText(name)
            || !cursor.take("</methodName>"))
            return false;
        // A name without '&' stays a slice of the document. Otherwise m_methodName points into
        // m_methodNameText, so that string must not change while the view is in use.
        if (name.find('&') == std::string_view::npos) {
            m_methodName = name;
        } else {
            m_methodNameText.clear();
            XMLTextEntities::unescape(name, m_methodNameText);
            m_methodName = m_methodNameText;
        }
        if (cursor.take("<params>")) {
            while (cursor.take("<param>")) {
                // A seventeenth parameter fails the whole read instead of cutting the call short.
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
    // This also drops what was recorded before the failure, such as the method name.
    if (!accepted)
        clear();
    return accepted;
}

bool XMLRPCCallView::readValue(XMLTagCursor& cursor, Value& value, bool arrayAllowed)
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
    // Text followed directly by </value> is untyped: "<value>abc</value>" gives Untyped "abc".
    if (cursor.take("</value>")) {
        value.type = Type::Untyped;
        value.text = text;
        return true;
    }
    // Text before a start tag is never reported; the view takes none.
    if (!text.empty())
        return false;
    // Only a scalar tag, or an array where arrayAllowed holds, is accepted; elements are read with
    // arrayAllowed false, so arrays never nest.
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
        // The index fits in uint8_t because m_elementCount never exceeds MaxValues (16). A second
        // array starts where the previous array's elements stopped.
        value.first = static_cast<std::uint8_t>(m_elementCount);
        while (cursor.take("<value>")) {
            // The MaxValues limit counts the elements of all arrays in the call together.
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
    // Untyped text and strings without '&' come back as the document slice itself.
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
        // Int and boolean texts are parsed with atoi, so a boolean written "true" reads as 0 and
        // gives false.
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

// Elements are counted from the start, skipping those whose Pot is null. Each call therefore
// rebuilds every element before `index`.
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
    // Unlike array elements, a parameter is kept in Params even when its value is null.
    PotArray params;
    for (std::size_t i = 0; i < m_paramCount; ++i)
        params.append(valueOf(m_params[i]), InPlace::Yes);
    PotDict result;
    result.set("MethodName", Pot(m_methodName), InPlace::Yes);
    result.set("Params", params, InPlace::Yes);
    return result;
}

} // namespace quarn
