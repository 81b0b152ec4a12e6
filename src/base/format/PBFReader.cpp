#include "base/format/PBFReader.h"

#include "base/format/PBFInteger.h"
#include "base/format/PBFTag.h"
#include "base/format/PotContext.h"
#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotFrameRegistry.h"
#include "base/pot/PotString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(PBFReader, PotReader);

namespace {

constexpr std::size_t InitialRoom = 4096;

// Keys that a dictionary can hold: what the interpreter can hash by value.
bool isKeyKind(const Pot& key)
{
    switch (key.kind()) {
    case PotKind::Error:
    case PotKind::Null:
    case PotKind::Bool:
    case PotKind::Int:
    case PotKind::Double:
    case PotKind::String:
        return true;
    default:
        return false;
    }
}

} // namespace

Pot PBFReader::read(const PotString& text, PotContext* context)
{
    PotString keep = text;
    return read(keep.view(), context);
}

Pot PBFReader::read(std::string_view data, PotContext* context)
{
    m_data = data;
    m_position = data.size() < PBFTag::HeaderSize ? data.size() : PBFTag::HeaderSize;
    m_context = context;
    m_table.clear();
    m_values.clear();
    m_containers.clear();
    if (m_values.capacity() < InitialRoom) {
        m_table.reserve(InitialRoom);
        m_values.reserve(InitialRoom);
        m_containers.reserve(InitialRoom);
    }

    while (m_position < m_data.size() && m_data[m_position] != '\0') {
        if (!step())
            break;
    }
    Pot result = pop();

    m_table.clear();
    m_values.clear();
    m_containers.clear();
    m_context = nullptr;
    return result;
}

bool PBFReader::step()
{
    const auto byte = static_cast<uint8_t>(m_data[m_position]);
    const uint8_t tag = byte & PBFTag::Bits;
    switch (tag) {
    case PBFTag::Null:
        ++m_position;
        m_values.push_back({Pot(), false});
        return true;
    case PBFTag::Bool:
        ++m_position;
        m_values.push_back({Pot((byte & ~PBFTag::Bool) != 0), false});
        return true;
    case PBFTag::Double:
        ++m_position;
        m_values.push_back({readDouble(), false});
        return true;
    case PBFTag::String:
        m_values.push_back({readString(), false});
        return true;
    case PBFTag::ArrayStart:
    case PBFTag::DictStart:
        ++m_position;
        if (m_containers.size() >= static_cast<std::size_t>(MaxNesting))
            return false;
        if (tag == PBFTag::ArrayStart)
            open(PotArray(), PBFTag::ArrayEnd);
        else
            open(PotDict(), PBFTag::DictEnd);
        return true;
    case PBFTag::FrameStart:
        ++m_position;
        return openFrame();
    case PBFTag::ArrayEnd:
    case PBFTag::DictEnd:
    case PBFTag::FrameEnd:
        ++m_position;
        close(tag);
        return true;
    case PBFTag::Reference:
        ++m_position;
        if (const Pot* object = readReference())
            m_values.push_back({*object, false});
        return true;
    default:
        if (PBFInteger::isIntegerTag(byte)) {
            m_values.push_back({Pot(PBFInteger::read(m_data, m_position)), false});
            return true;
        }
        // An unknown tag: skip the byte and go on.
        ++m_position;
        return true;
    }
}

void PBFReader::open(Pot container, uint8_t endTag)
{
    m_containers.push_back({container, m_table.size(), endTag});
    m_table.push_back({std::move(container), true});
    m_values.push_back({Pot(), true});
}

bool PBFReader::openFrame()
{
    if (m_containers.size() >= static_cast<std::size_t>(MaxNesting))
        return false;
    // The frame's index comes before its class name's.
    const std::size_t index = m_table.size();
    m_table.push_back({Pot(), true});
    PotFrame frame = PotFrame::ofClass(readClassName());
    if (m_context != nullptr)
        m_context->addFrame(frame);
    m_table[index].object = frame;
    m_containers.push_back({frame, index, PBFTag::FrameEnd});
    m_values.push_back({Pot(), true});
    return true;
}

void PBFReader::close(uint8_t endTag)
{
    // An end that does not match the innermost open container is skipped.
    if (m_containers.empty() || m_containers.back().endTag != endTag)
        return;
    OpenContainer closing = std::move(m_containers.back());
    m_containers.pop_back();
    m_table[closing.tableIndex].open = false;

    // Every open container has its marker on the stack.
    std::size_t marker = m_values.size();
    while (marker > 0 && !m_values[marker - 1].marker)
        --marker;
    if (marker == 0)
        return;                       // cannot happen: every open container pushed its marker
    const std::size_t first = marker; // first entry above the marker
    --marker;

    if (endTag == PBFTag::ArrayEnd) {
        // Elements were written last first: the top of the stack is the
        // first element.
        PotArray array(std::move(closing.container));
        for (std::size_t i = m_values.size(); i > first; --i)
            array.append(m_values[i - 1].value, InPlace::Yes);
        closing.container = std::move(array);
    } else {
        // Pairs were written value then key, last key first: from the top,
        // a key, then its value. A key without a value below it is dropped.
        PotDict dict(std::move(closing.container));
        const bool isFrame = endTag == PBFTag::FrameEnd;
        for (std::size_t i = m_values.size(); i >= first + 2; i -= 2) {
            const Pot& key = m_values[i - 1].value;
            const Pot& value = m_values[i - 2].value;
            if (!isKeyKind(key))
                continue;
            dict.set(key, value, InPlace::Yes);
            if (isFrame && value.isNull())
                PotFrameRegistry::record(dict, key);
        }
        closing.container = std::move(dict);
    }
    m_values.resize(marker);
    m_values.push_back({std::move(closing.container), false});
}

std::size_t PBFReader::readLength()
{
    if (m_position >= m_data.size() || !PBFInteger::isIntegerTag(static_cast<uint8_t>(m_data[m_position])))
        return 0;
    int32_t length = PBFInteger::read(m_data, m_position);
    if (length <= 0)
        return 0;
    return std::min(static_cast<std::size_t>(length), m_data.size() - m_position);
}

// At a string item's tag: its bytes as a string, entered in the table.
Pot PBFReader::readString()
{
    ++m_position;
    std::size_t length = readLength();
    Pot string(m_data.substr(m_position, length));
    m_position += length;
    m_table.push_back({string, false});
    return string;
}

// After a double's tag: the number from the string item that follows (not
// entered in the table, as the writer does not enter it either).
Pot PBFReader::readDouble()
{
    if (m_position >= m_data.size() || (static_cast<uint8_t>(m_data[m_position]) & PBFTag::Bits) != PBFTag::String)
        return Pot(0.0);
    ++m_position;
    std::size_t length = readLength();
    std::string text(m_data.substr(m_position, length));
    m_position += length;
    double number = 0.0;
    if (std::sscanf(text.c_str(), "%lg", &number) != 1)
        number = 0.0;
    return Pot(number);
}

const Pot* PBFReader::readReference()
{
    if (m_position >= m_data.size() || !PBFInteger::isIntegerTag(static_cast<uint8_t>(m_data[m_position])))
        return nullptr;
    int32_t index = PBFInteger::read(m_data, m_position);
    if (index < 0 || static_cast<std::size_t>(index) >= m_table.size())
        return nullptr;
    const TableEntry& entry = m_table[static_cast<std::size_t>(index)];
    // A container still being filled would end up inside itself.
    if (entry.open)
        return nullptr;
    return &entry.object;
}

// The item after a frame's tag: a string, or a reference to one. Anything
// else names no class (the default one) and is left for the main loop.
Pot PBFReader::readClassName()
{
    if (m_position >= m_data.size())
        return Pot();
    const uint8_t tag = static_cast<uint8_t>(m_data[m_position]) & PBFTag::Bits;
    if (tag == PBFTag::String)
        return readString();
    if (tag != PBFTag::Reference)
        return Pot();
    ++m_position;
    const Pot* object = readReference();
    if (object == nullptr)
        return Pot();
    return object->kind() == PotKind::String ? *object : Pot(object->asString());
}

Pot PBFReader::pop()
{
    if (m_values.empty()) {
        std::fputs("[PBFObjectStackPop] empty stack\n", stderr);
        return Pot();
    }
    Pot value = std::move(m_values.back().value);
    m_values.pop_back();
    return value;
}

} // namespace quarn
