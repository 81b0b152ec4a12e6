/*
 * Serializes a value into the binary stream. write() resets the buffer and appends the four header
 * bytes, then writeItem() recurses over the value. Containers are emitted in reverse order, so the
 * reader's stack pops them forward. Strings and containers pass through writeReference(), whose
 * object table turns a second sighting of the same object into a reference item.
 */
#include "base/format/PBFWriter.h"

#include "base/format/PBFInteger.h"
#include "base/format/PBFTag.h"
#include "base/object/Class.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

#include <bit>
#include <cstdio>

namespace quarn {

QUARN_REGISTER_CLASS(PBFWriter, PotWriter);

namespace {

// The output grows by whole blocks of this size.
constexpr std::size_t Block = 16384;

} // namespace

PotString PBFWriter::write(const Pot& value, bool)
{
    m_buffer.clear();
    if (m_buffer.capacity() < Block)
        m_buffer.reserve(Block);
    m_buffer += '\xf1';
    m_buffer += 'Q';
    m_buffer += std::endian::native == std::endian::little ? '\x01' : '\x03';
    m_buffer += '\xff';
    writeItem(value);
    // Clearing drops the table's references to the written objects, so the next write numbers its
    // objects from 0 again.
    m_table.clear();
    m_text = PotString(m_buffer);
    return m_text;
}

bool PBFWriter::writeReference(const Pot& object)
{
    // Indices count first sightings of strings, arrays, dictionaries and frames, in the same order
    // in which the reader fills its table.
    int32_t index = m_table.findOrAdd(object);
    if (index < 0)
        return false;
    // The 8 bytes cover the reference tag plus an integer item of at most six bytes: tag, mask and
    // four magnitude bytes.
    if (m_buffer.size() + 8 > m_buffer.capacity())
        m_buffer.reserve((m_buffer.size() / Block + 1) * Block);
    m_buffer += static_cast<char>(PBFTag::Reference);
    PBFInteger::append(index, m_buffer);
    return true;
}

void PBFWriter::writeString(std::string_view bytes)
{
    // Rounds the needed size up to the next whole block; the extra 8 bytes cover the string tag
    // and its length item.
    if (m_buffer.size() + bytes.size() + 8 > m_buffer.capacity())
        m_buffer.reserve(((m_buffer.size() + bytes.size() + 8) / Block + 1) * Block);
    m_buffer += static_cast<char>(PBFTag::String);
    PBFInteger::append(static_cast<int32_t>(bytes.size()), m_buffer);
    m_buffer += bytes;
}

void PBFWriter::writeItem(const Pot& value)
{
    // The 16 bytes are room for any scalar item written here directly; strings reserve their own
    // room in writeString().
    if (m_buffer.size() + 16 > m_buffer.capacity())
        m_buffer.reserve((m_buffer.size() / Block + 1) * Block);

    switch (value.kind()) {
    case PotKind::Error:
    case PotKind::Null:
        m_buffer += static_cast<char>(PBFTag::Null);
        return;
    case PotKind::Bool:
        // The high bit of 0x82 marks true; the reader tests the bits beside the Bool tag, so a
        // plain 0x02 reads as false.
        m_buffer += static_cast<char>(value.asBool() ? PBFTag::True : PBFTag::Bool);
        return;
    case PotKind::Int:
        PBFInteger::append(value.asInt(), m_buffer);
        return;
    case PotKind::Double: {
        char text[64];
        // The 64-byte buffer holds any %g text, so length is the whole text.
        int length = std::snprintf(text, sizeof text, "%g", value.asDouble());
        m_buffer += static_cast<char>(PBFTag::Double);
        writeString(std::string_view(text, static_cast<std::size_t>(length)));
        return;
    }
    case PotKind::String:
        // The string enters the table before its bytes follow, matching the reader, which enters
        // each string as it reads it.
        if (!writeReference(value))
            writeString(PotString(value).view());
        return;
    case PotKind::Array:
        if (writeReference(value))
            return;
        m_buffer += static_cast<char>(PBFTag::ArrayStart);
        // Example: [a, b, c] is written c, b, a, and the reader's stack then has a on top.
        for (std::size_t i = value.size(); i > 0; --i)
            writeItem(value.at(i - 1));
        m_buffer += static_cast<char>(PBFTag::ArrayEnd);
        return;
    case PotKind::Dict:
        if (writeReference(value))
            return;
        m_buffer += static_cast<char>(PBFTag::DictStart);
        writePairs(value);
        m_buffer += static_cast<char>(PBFTag::DictEnd);
        return;
    case PotKind::Frame: {
        if (writeReference(value))
            return;
        m_buffer += static_cast<char>(PBFTag::FrameStart);
        // The class name item comes right after FrameStart and before the pairs, where the
        // reader's readClassName() expects it.
        Pot className = PotFrame(value).className();
        // A class name set by a script may be no string; its text stands in.
        writeItem(className.kind() == PotKind::String ? className : Pot(className.asString()));
        writePairs(value);
        m_buffer += static_cast<char>(PBFTag::FrameEnd);
        return;
    }
    default:
        // Byte buffers, proxies and objects have no item.
        return;
    }
}

// Value then key, from the last key to the first, so that a reader popping
// its stack meets them in the dictionary's order.
void PBFWriter::writePairs(const Pot& dict)
{
    Pot keys = PotDict(dict).keys();
    for (std::size_t i = keys.size(); i > 0; --i) {
        Pot key = keys.at(i - 1);
        Pot entry = dict.at(key);
        // A pair whose value is null is not written at all, so the dictionary read back has no
        // such key.
        if (entry.isNull())
            continue;
        writeItem(entry);
        writeItem(key);
    }
}

} // namespace quarn
