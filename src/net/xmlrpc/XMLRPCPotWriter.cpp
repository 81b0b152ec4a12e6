/*
 * Turns a value tree into XML-RPC `<value>` markup by recursive descent. Every entry point ends in
 * writeValue(value, out), which only appends: it picks one element per value kind, recurses into
 * array elements, and hands dict and frame entries to writeMembers. write() reuses m_buffer for
 * that output and keeps the resulting text in m_text until the next call, while the
 * string-returning overloads build into a fresh local string instead.
 */
#include "net/xmlrpc/XMLRPCPotWriter.h"

#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <charconv>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCPotWriter, PotWriter);

PotString XMLRPCPotWriter::write(const Pot& value, bool)
{
    // writeValue only appends, so without this clear the previous call's markup would stay in
    // front of the new one.
    m_buffer.clear();
    writeValue(value, m_buffer);
    m_text = PotString(m_buffer);
    return m_text;
}

std::string XMLRPCPotWriter::writeValue(const Pot& value)
{
    std::string out;
    writeValue(value, out);
    return out;
}

std::string XMLRPCPotWriter::escape(std::string_view text)
{
    std::string out;
    escape(text, out);
    return out;
}

void XMLRPCPotWriter::escape(std::string_view text, std::string& out)
{
    XMLTextEntities::escape(text, out);
}

void XMLRPCPotWriter::writeValue(const Pot& value, std::string& out)
{
    switch (value.kind()) {
    case PotKind::Bool:
        out += value.asBool() ? "<value><boolean>1</boolean></value>" : "<value><boolean>0</boolean></value>";
        return;
    case PotKind::Int: {
        char digits[16];
        // to_chars writes no terminator, and `end` points just past the last digit; for 42 it is
        // two bytes in, giving `<value><int>42</int></value>`.
        auto end = std::to_chars(digits, digits + sizeof digits, value.asInt()).ptr;
        out += "<value><int>";
        out.append(digits, end);
        out += "</int></value>";
        return;
    }
    case PotKind::Double:
        out += "<value><double>";
        // The number is written as the value's own string form; nothing here reformats or checks
        // it.
        out += value.asString().view();
        out += "</double></value>";
        return;
    case PotKind::String:
        out += "<value><string>";
        // Goes through the virtual escape, so an override in a subclass also changes how string
        // values are written.
        escape(PotString(value).view(), out);
        out += "</string></value>";
        return;
    case PotKind::Array: {
        out += "<value><array><data>";
        const std::size_t size = value.size();
        // Each element is appended in index order; an element kind that writes nothing leaves no
        // trace between its neighbours.
        for (std::size_t i = 0; i < size; ++i)
            writeValue(value.at(i), out);
        out += "</data></array></value>";
        return;
    }
    case PotKind::Dict:
        out += "<value><struct>";
        writeMembers(value, out);
        out += "</struct></value>";
        return;
    case PotKind::Frame: {
        out += "<value><struct><member><name>_frame_</name>";
        Pot className = PotFrame(value).className();
        // A class name that is not a string is converted to one first, so `_frame_` is always
        // written as a `<string>` value.
        writeValue(className.kind() == PotKind::String ? className : Pot(className.asString()), out);
        out += "</member>";
        writeMembers(value, out);
        out += "</struct></value>";
        return;
    }
    case PotKind::ByteBuffer:
        out += "<value><base64>";
        // The text comes from asString as it is; no base64 encoding happens here.
        out += value.asString().view();
        out += "</base64></value>";
        return;
    default:
        // ERROR, null, proxy and object have no markup.
        return;
    }
}

void XMLRPCPotWriter::writeMembers(const Pot& dict, std::string& out)
{
    auto writeMember = [&](const Pot& key, const Pot& entry) {
        // A null entry is skipped entirely; writing it would leave a `<member>` with a name but no
        // value.
        if (entry.isNull())
            return;
        out += "<member><name>";
        out += key.asString().view();
        out += "</name>";
        writeValue(entry, out);
        out += "</member>";
    };

    if (dict.kind() == PotKind::Frame) {
        // A frame lists its class's slots, which this frame may lack.
        Pot keys = PotDict(dict).keys();
        const std::size_t count = keys.size();
        for (std::size_t i = 0; i < count; ++i) {
            Pot key = keys.at(i);
            writeMember(key, dict.at(key));
        }
        return;
    }
    PotDict pairs(dict);
    std::size_t cursor = 0;
    Pot key;
    Pot entry;
    // next() moves `cursor` on and fills `key` and `entry` each time, returning false once the
    // entries run out.
    while (pairs.next(cursor, key, entry))
        writeMember(key, entry);
}

} // namespace quarn
