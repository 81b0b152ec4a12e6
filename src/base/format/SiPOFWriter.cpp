/*
 * Turns a Pot into text-format text by recursion on its kind: appendValue writes scalars directly
 * and containers with one entry a line, passing dictionaries and frames to appendEntries, which
 * sorts keys and skips null entries. write() fills a member buffer, after the header when asked,
 * and keeps the result in m_text; append() writes straight into the caller's string without
 * header.
 */
#include "base/format/SiPOFWriter.h"

#include "base/format/SiPOFEscape.h"
#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"

namespace quarn {

QUARN_REGISTER_CLASS(SiPOFWriter, PotWriter);

namespace {

void indent(int depth, std::string& out)
{
    out.append(static_cast<std::size_t>(depth), '\t');
}

} // namespace

PotString SiPOFWriter::write(const Pot& value, bool withHeader)
{
    m_buffer.clear();
    if (withHeader)
        m_buffer += Header;
    // Depth 0: top-level entries are indented by one tab.
    appendValue(value, 0, m_buffer);
    m_text = PotString(m_buffer);
    return m_text;
}

void SiPOFWriter::append(const Pot& value, std::string& out)
{
    appendValue(value, 0, out);
}

void SiPOFWriter::appendValue(const Pot& value, int depth, std::string& out)
{
    switch (value.kind()) {
    case PotKind::Null:
        out += "nil";
        return;
    case PotKind::String:
        out += '"';
        SiPOFEscape::escape(PotString(value).view(), out);
        out += '"';
        return;
    case PotKind::Array: {
        out += "array (\n";
        const std::size_t size = value.size();
        for (std::size_t i = 0; i < size; ++i) {
            // Elements sit at depth+1 and the bracket returns to depth; e.g. the array (1, 2) at
            // top level gives "array (\n\t1,\n\t2\n)".
            indent(depth + 1, out);
            appendValue(value.at(i), depth + 1, out);
            if (i + 1 < size)
                out += ',';
            out += '\n';
        }
        indent(depth, out);
        out += ')';
        return;
    }
    case PotKind::Dict:
        out += "struct (\n";
        appendEntries(value, depth, out);
        return;
    case PotKind::Frame:
        // The class name is written bare, so the reader sees a name followed by '(' and reads a
        // frame.
        out += PotString(PotFrame(value).className()).view();
        out += " (\n";
        appendEntries(value, depth, out);
        return;
    default:
        // Other kinds use their asString() form as is, so whether they read back depends on that
        // form.
        out += value.asString().view();
        return;
    }
}

// The entries of a dictionary or frame and the closing bracket. The comma
// test counts every key, written or not, so when the last key holds null
// the last written entry keeps its comma; commas are white space to the
// reader.
void SiPOFWriter::appendEntries(const Pot& dict, int depth, std::string& out)
{
    PotArray keys = PotDict(dict).keys();
    // Sorting makes the output order fixed, whatever the dictionary's own order.
    keys.sort();
    const std::size_t count = keys.size();
    for (std::size_t i = 0; i < count; ++i) {
        Pot key = keys.at(i);
        Pot entry = dict.at(key);
        if (entry.isNull())
            continue;
        indent(depth + 1, out);
        appendValue(key, depth + 1, out);
        out += " : ";
        appendValue(entry, depth + 1, out);
        if (i + 1 < count)
            out += ',';
        out += '\n';
    }
    indent(depth, out);
    out += ')';
}

} // namespace quarn
