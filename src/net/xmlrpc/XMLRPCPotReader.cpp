/*
 * Turns XML-RPC documents into Pots by acting as the SAX handler of its own SimpleSAXParser, with
 * a one-walk path for one common answer shape. startDocument resets the state. startElement opens
 * arrays and structs, pushing the enclosing container (and, under a dict, its pending member name)
 * onto m_stack; characters keeps the latest trimmed text. endElement turns scalars into m_value,
 * which </value> or </member> hands to the current container, and closeContainer returns to the
 * parent. </param> and </fault> append the finished value to m_params, which read and
 * readFirstParam collect before releaseDocumentValues drops the document's values.
 */
#include "net/xmlrpc/XMLRPCPotReader.h"

#include "base/format/PotMarshalError.h"
#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"
#include "base/text/Trim.h"
#include "net/xmlrpc/XMLTagCursor.h"
#include "net/xmlrpc/XMLTextEntities.h"

#include <cstdio>
#include <cstdlib>

namespace quarn {

QUARN_REGISTER_CLASS(XMLRPCPotReader, PotReader);

namespace {

enum class Element {
    Other,
    Array,
    Base64,
    Boolean,
    Double,
    Fault,
    Int,
    Member,
    MethodName,
    Name,
    Param,
    String,
    Struct,
    Value,
};

// A name carrying attributes or a trailing "/" matches none of these and is Other, so endElement
// passes over it.
Element elementOf(std::string_view name)
{
    // By length first: one comparison of bytes at most for most names.
    switch (name.size()) {
    case 2:
        return name == "i4" ? Element::Int : Element::Other;
    case 3:
        return name == "int" ? Element::Int : Element::Other;
    case 4:
        return name == "name" ? Element::Name : Element::Other;
    case 5:
        if (name == "value")
            return Element::Value;
        if (name == "array")
            return Element::Array;
        if (name == "param")
            return Element::Param;
        if (name == "fault")
            return Element::Fault;
        return Element::Other;
    case 6:
        if (name == "member")
            return Element::Member;
        if (name == "string")
            return Element::String;
        if (name == "struct")
            return Element::Struct;
        if (name == "double")
            return Element::Double;
        if (name == "base64")
            return Element::Base64;
        return Element::Other;
    case 7:
        return name == "boolean" ? Element::Boolean : Element::Other;
    case 10:
        return name == "methodName" ? Element::MethodName : Element::Other;
    default:
        return Element::Other;
    }
}

// The member that makes a struct a frame: it names the frame's class. Its
// value is made once, because every struct read is searched for it (a value
// made at each lookup costs a 100 KB answer about 3 % more instructions).
const Pot& frameKey()
{
    // The key is made on first use and never deleted, so it stays valid during static destruction.
    static const Pot* s_key = new Pot("_frame_");
    return *s_key;
}

} // namespace

// The answer IAC peers give to most calls, a frame of a class name and one
// array of booleans and strings, is read here in one walk; it makes the
// values the SAX reading makes, in the same order (the frame from its class,
// then its member), so that the frame registry learns the same.
bool XMLRPCPotReader::readFrameAnswer(std::string_view text, Pot& value)
{
    XMLTagCursor cursor(text);
    std::string_view frameName;
    std::string_view className;
    std::string_view memberName;
    cursor.takeDeclaration();
    // Any mismatch returns false before anything is built, leaving `value` untouched, and the
    // caller falls back to the SAX reading. The first member must be named "_frame_" and the
    // second member must have another name.
    if (!cursor.take("<methodResponse>") || !cursor.take("<params>") || !cursor.take("<param>")
        || !cursor.take("<value>") || !cursor.take("<struct>") || !cursor.take("<member>") || !cursor.take("<name>")
        || !cursor.takeText(frameName) || !cursor.take("</name>") || frameName != "_frame_" || !cursor.take("<value>")
        || !cursor.take("<string>") || !cursor.takeText(className) || !cursor.take("</string>")
        || !cursor.take("</value>") || !cursor.take("</member>") || !cursor.take("<member>") || !cursor.take("<name>")
        || !cursor.takeText(memberName) || !cursor.take("</name>") || memberName == "_frame_" || !cursor.take("<value>")
        || !cursor.take("<array>") || !cursor.take("<data>"))
        return false;

    PotArray elements;
    while (cursor.take("<value>")) {
        std::string_view element;
        if (cursor.take("<boolean>")) {
            // Only "0" and "1" are accepted here; any other boolean text goes to the SAX path,
            // where atoi decides its value.
            if (!cursor.takeText(element) || !cursor.take("</boolean>") || (element != "0" && element != "1"))
                return false;
            elements.append(Pot(element == "1"), InPlace::Yes);
        } else if (cursor.take("<string>")) {
            if (!cursor.takeText(element) || !cursor.take("</string>"))
                return false;
            m_scratch.clear();
            // unescape is virtual, so an override applies on this path as it does in endElement.
            unescape(element, m_scratch);
            elements.append(Pot(std::string_view(m_scratch)), InPlace::Yes);
        } else {
            return false;
        }
        if (!cursor.take("</value>"))
            return false;
    }
    // Only blanks may follow the response; anything else sends the document to the SAX path.
    if (!cursor.take("</data>") || !cursor.take("</array>") || !cursor.take("</value>") || !cursor.take("</member>")
        || !cursor.take("</struct>") || !cursor.take("</value>") || !cursor.take("</param>")
        || !cursor.take("</params>") || !cursor.take("</methodResponse>") || !cursor.onlyBlanksLeft())
        return false;

    // m_scratch is reused for the class name only after every element string is built from it.
    m_scratch.clear();
    unescape(className, m_scratch);
    PotFrame frame = PotFrame::ofClass(Pot(std::string_view(m_scratch)));
    // The member name is used as written, without unescaping, as endElement does for <name>.
    frame.set(Pot(memberName), elements, InPlace::Yes);
    value = std::move(frame);
    return true;
}

XMLRPCPotReader::XMLRPCPotReader()
{
    // The parser borrows this reader as its handler; both live exactly as long as the reader.
    m_parser.setDocumentHandler(this);
}

Pot XMLRPCPotReader::read(const PotString& text, PotContext*)
{
    // keep holds the text for the whole parse, and the parser's slices point into it.
    PotString keep = text;
    return read(keep.c_str(), keep.length());
}

Pot XMLRPCPotReader::read(const char* text, std::size_t length)
{
    m_parser.parse(std::string_view(text, length));

    PotDict result;
    result.set("MethodName", Pot(std::string_view(m_methodName)), InPlace::Yes);
    // A document that nests too deeply gives an empty Params, but MethodName is still set.
    result.set("Params", m_tooDeep ? PotArray() : m_params, InPlace::Yes);

    releaseDocumentValues();
    return result;
}

Pot XMLRPCPotReader::readFirstParam(std::string_view text)
{
    Pot answer;
    if (readFrameAnswer(text, answer)) {
        // As a document read by the parser would leave them.
        m_methodName.clear();
        m_tooDeep = false;
        return answer;
    }
    // Any other document takes the full SAX reading.
    m_parser.parse(text);

    // This is null when the document nested too deeply, because the parameters are then dropped.
    Pot first = m_tooDeep ? Pot() : m_params.at(std::size_t{0});
    releaseDocumentValues();
    return first;
}

void XMLRPCPotReader::releaseDocumentValues()
{
    // Now rather than at the next read.
    m_params = PotArray();
    m_stack.clear();
    m_container = m_value = m_memberName = Pot();
}

Ref<ErrorObject> XMLRPCPotReader::error() const
{
    if (!m_tooDeep)
        return nullptr;
    return PotMarshalError::create("XML-RPC values nested more than " + std::to_string(MaxNesting)
                                   + " deep: parameters dropped\n");
}

std::string XMLRPCPotReader::unescape(std::string_view text)
{
    std::string out;
    unescape(text, out);
    return out;
}

void XMLRPCPotReader::unescape(std::string_view text, std::string& out)
{
    XMLTextEntities::unescape(text, out);
}

void XMLRPCPotReader::startDocument()
{
    // Every field the handlers use is reset, so one reader can parse documents one after another.
    m_text.clear();
    m_methodName.clear();
    m_methodNameText.clear();
    m_inMethodName = false;
    m_params = PotArray();
    m_stack.clear();
    m_depth = 0;
    m_container = m_value = m_memberName = Pot();
    m_valueOpen = false;
    m_tooDeep = false;
}

void XMLRPCPotReader::startElement(std::string_view name, const SAXAttributeList*)
{
    // Once nesting is too deep, every later element is ignored, and the partial tree is never
    // finished.
    if (m_tooDeep)
        return;
    Element element = elementOf(name);
    if (element == Element::Array || element == Element::Struct) {
        // The first array or struct becomes the container directly; a nested one first pushes its
        // parent. For struct, member "x", array: the stack gets "x", then the dict, and m_depth
        // becomes 1.
        if (!m_container.isNull()) {
            // Up to MaxNesting parents can be pushed, which allows MaxNesting + 1 open containers.
            if (m_depth >= static_cast<std::size_t>(MaxNesting)) {
                m_tooDeep = true;
                return;
            }
            if (m_container.isKind(PotKind::Dict))
                m_stack.push_back(m_memberName);
            m_stack.push_back(std::move(m_container));
            ++m_depth;
        }
        m_container = element == Element::Array ? Pot(PotArray()) : Pot(PotDict());
    } else if (element == Element::Value) {
        m_valueOpen = true;
    } else if (element == Element::MethodName) {
        m_inMethodName = true;
        m_methodNameText.clear();
    }
    // Every start tag forgets the last scalar and text, so m_text holds only what came after the
    // latest start tag.
    m_value = Pot();
    m_text.clear();
}

void XMLRPCPotReader::characters(const char* text, std::size_t start, std::size_t length)
{
    std::string_view data(text + start, length);
    // The method name gathers every piece of text, while m_text is replaced each time.
    if (m_inMethodName)
        m_methodNameText.append(data);
    m_text.assign(trim(data));
}

void XMLRPCPotReader::endElement(std::string_view name)
{
    if (m_tooDeep)
        return;
    switch (elementOf(name)) {
    case Element::Int:
        // Each scalar reads the text reported just before its end tag: "<int> 42 </int>" gives 42,
        // and an empty text gives 0.
        m_value = Pot(static_cast<int32_t>(std::atoi(m_text.c_str())));
        m_valueOpen = false;
        return;
    case Element::Double:
        m_value = Pot(std::atof(m_text.c_str()));
        m_valueOpen = false;
        return;
    case Element::String:
        m_scratch.clear();
        unescape(m_text, m_scratch);
        m_value = Pot(std::string_view(m_scratch));
        m_valueOpen = false;
        return;
    case Element::Boolean:
        m_value = Pot(std::atoi(m_text.c_str()) != 0);
        m_valueOpen = false;
        return;
    case Element::Base64:
        m_value = Pot::fromBase64(m_text);
        m_valueOpen = false;
        return;
    case Element::Name:
        // Member names stay as written and are not unescaped.
        m_memberName = Pot(std::string_view(m_text));
        return;
    case Element::MethodName: {
        m_inMethodName = false;
        m_methodName.clear();
        // The whole gathered name is trimmed once, then unescaped.
        unescape(trim(m_methodNameText), m_methodName);
        return;
    }
    case Element::Value:
        // Any scalar end clears m_valueOpen, so only a value without a typed child keeps its raw
        // text as an untyped string.
        if (m_valueOpen)
            m_value = Pot(std::string_view(m_text));
        if (m_container.kind() == PotKind::Array) {
            // A null value is never appended to an array.
            if (!m_value.isNull()) {
                PotArray array(std::move(m_container));
                array.append(m_value, InPlace::Yes);
                m_container = std::move(array);
                m_value = Pot();
            }
        } else if (m_container.isNull()) {
            // With no container yet, as for a scalar parameter, the value itself becomes what
            // </param> appends.
            m_container = m_value;
        }
        return;
    case Element::Member:
        // A dictionary takes its member here; with no container yet, the
        // member makes one. Any other container has no members.
        if (m_container.isKind(PotKind::Dict) || m_container.isNull()) {
            PotDict dict(std::move(m_container));
            dict.set(m_memberName, m_value, InPlace::Yes);
            m_container = std::move(dict);
        }
        m_valueOpen = false;
        return;
    case Element::Struct:
        // A struct holding a "_frame_" member becomes a frame of that class, with every other
        // member copied in the order next() gives.
        if (m_container.isKind(PotKind::Dict) && m_container.hasKey(frameKey())) {
            PotFrame frame = PotFrame::ofClass(Pot(m_container.at(frameKey()).asString()));
            PotDict members(m_container);
            std::size_t cursor = 0;
            Pot key;
            Pot entry;
            while (members.next(cursor, key, entry)) {
                if (key != frameKey())
                    frame.set(key, entry, InPlace::Yes);
            }
            m_container = std::move(frame);
        }
        // closeContainer makes the finished container the m_value of its parent, which the next
        // </value> or </member> then files.
        closeContainer();
        m_valueOpen = false;
        return;
    case Element::Array:
        closeContainer();
        m_valueOpen = false;
        return;
    case Element::Param:
    case Element::Fault:
        // The value appended is whatever m_container holds: the top-level container, a scalar
        // parked there by </value>, or null when nothing was read.
        m_params.append(m_container, InPlace::Yes);
        m_container = m_value = m_memberName = Pot();
        if (!m_stack.empty()) {
            // Markup that left containers open. Standard output belongs to
            // the editor's command channel, so the note goes to standard
            // error.
            PotArray stack;
            for (const Pot& entry : m_stack)
                stack.append(entry, InPlace::Yes);
            std::fprintf(stderr, "%s\n", stack.toText().c_str());
        }
        return;
    default:
        return;
    }
}

void XMLRPCPotReader::closeContainer()
{
    // With an empty stack, the finished top-level container stays in m_container for </param>.
    if (m_stack.empty())
        return;
    // A scalar parked as container before a later array or struct opened can sit on top; nothing
    // is popped then, and the finished container stays current.
    if (!m_stack.back().isKind(PotKind::Array) && !m_stack.back().isKind(PotKind::Dict))
        return;
    m_value = std::move(m_container);
    m_container = std::move(m_stack.back());
    m_stack.pop_back();
    --m_depth;
    // A dict parent had its pending member name pushed beneath it; restoring the name lets
    // </member> file the child under it.
    if (m_container.isKind(PotKind::Dict) && !m_stack.empty()) {
        m_memberName = std::move(m_stack.back());
        m_stack.pop_back();
    }
}

} // namespace quarn
