/*
 * Parses text-format input into a Pot by recursive descent over the tokens a SiPOFScanner gives.
 * read() resets the state of each read (context, messages, depth), loads the first token, then
 * loops over top-level statements: defines and imports go to their own handlers and everything
 * else to readValue. readValue recurses through readEntries, readKey and readArrayBody for
 * containers. Every reading method expects the scanner to sit on the first token it consumes and
 * leaves it on the token after what it read. Problems collect in one message string, and a false
 * return from any value method stops the whole read.
 */
#include "base/format/SiPOFReader.h"

#include "base/format/PotContext.h"
#include "base/format/PotMarshalError.h"
#include "base/format/SiPOFEscape.h"
#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotFrame.h"
#include "base/pot/PotString.h"

#include <cstdlib>
#include <vector>

namespace quarn {

// Registers SiPOFReader under its name with PotReader as parent, so it can be made through its
// class object.
QUARN_REGISTER_CLASS(SiPOFReader, PotReader);

namespace {

// Restores the nesting depth on every way out of a container body.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    // Held by reference so the guard changes the reader's own counter, not a copy.
    int& m_depth;
};

} // namespace

Pot SiPOFReader::read(const PotString& text, PotContext* context)
{
    // The scanner works on views of the text: keep it alive for the read.
    PotString keep = text;
    return read(keep.view(), context);
}

Pot SiPOFReader::read(std::string_view text, PotContext* context)
{
    // Each read starts afresh: messages, depth and scanner state from an earlier read are dropped,
    // so error() describes only this read.
    m_context = context;
    m_messages.clear();
    m_depth = 0;
    m_scanner.start(text);
    // Loads the first token, which every reading method expects to be current on entry.
    advance();

    std::vector<Pot> values;
    while (m_scanner.token() != SiPOFToken::End) {
        if (m_scanner.token() == SiPOFToken::Define) {
            // Only a define whose value fails stops the read; a missing name or "as" only reports
            // and the loop resumes at the token found.
            if (!readDefine())
                break;
            continue;
        }
        if (m_scanner.token() == SiPOFToken::Import) {
            // Never stops the read: the statement's tokens are always consumed.
            readImport();
            continue;
        }
        Pot value;
        if (!readValue(value))
            break;
        values.push_back(std::move(value));
    }
    // The context is only borrowed for the call; no other method uses it outside read().
    m_context = nullptr;

    Pot result;
    // One value is returned as is; e.g. input 1 "a" gives the array (1, "a"), and empty input
    // leaves the result null.
    if (values.size() == 1) {
        result = std::move(values.front());
    } else if (values.size() > 1) {
        PotArray list;
        for (Pot& value : values)
            list.append(value, InPlace::Yes);
        result = std::move(list);
    }
    // Input "@" reports an unexpected token and reads no value, so it answers the error value;
    // "nil" alone answers plain null with no message.
    if (result.isNull() && !m_messages.empty())
        return Pot::error();
    return result;
}

Ref<ErrorObject> SiPOFReader::error() const
{
    if (m_messages.empty())
        return nullptr;
    return PotMarshalError::create(m_messages);
}

int SiPOFReader::advance()
{
    // next() clears the unterminated flag, so it must be checked right after each call; routing
    // every token through here means none goes unreported.
    int token = m_scanner.next();
    if (m_scanner.wasUnterminated())
        report("Unterminated string");
    return token;
}

void SiPOFReader::report(std::string_view message)
{
    reportAt(m_scanner.tokenStart(), message);
}

void SiPOFReader::reportAt(std::size_t offset, std::string_view message)
{
    // The check comes before appending, so the last message kept can take the text past
    // MessageLimit.
    if (m_messages.size() > MessageLimit)
        return;
    m_messages += "parse error at line ";
    // Lines count from 1 at the start of the scanner's current input.
    m_messages += std::to_string(m_scanner.lineAt(offset));
    m_messages += ": ";
    m_messages += message;
    m_messages += '\n';
}

// "define NAME as VALUE ;". A missing name or "as" only costs a message and
// reading goes on from the token found instead; a value that fails stops
// the read, as any failed value does.
bool SiPOFReader::readDefine()
{
    // Skips the "define" keyword.
    advance();
    if (m_scanner.token() != SiPOFToken::Identifier) {
        report("Identifier expected");
        return true;
    }
    // The name is a view into the input, which outlives the read.
    std::string_view name = m_scanner.text();
    advance();
    if (m_scanner.token() != SiPOFToken::Identifier || m_scanner.text() != "as") {
        report("'as' expected");
        return true;
    }
    advance();
    Pot value;
    if (!readValue(value))
        return false;
    // A missing ';' is only reported; the token in its place is left for the next statement.
    if (m_scanner.token() != ';')
        report("';' expected");
    else
        advance();

    // Without a context the value is parsed and discarded.
    if (m_context != nullptr) {
        Pot key(name);
        // Redefining only adds a message; define() is still called with the new value.
        if (m_context->hasDefinition(key))
            report(std::string("Overwriting define ").append(name));
        m_context->define(key, value);
    }
    return true;
}

// "import . file ( NAME )": the five tokens are consumed whatever they are;
// only a complete statement imports.
void SiPOFReader::readImport()
{
    // The empty entry, whose data is null, marks the slot taken as the file name, whatever token
    // stands there.
    static constexpr std::string_view Expected[] = {".", "file", "(", {}, ")"};
    advance();
    bool complete = true;
    std::string_view fileName;
    for (std::string_view want : Expected) {
        if (want.data() == nullptr) {
            fileName = m_scanner.text();
        } else if (complete && m_scanner.text() != want) {
            report(std::string("'").append(want).append("' expected"));
            complete = false;
        }
        advance();
    }
    if (!complete || m_context == nullptr)
        return;
    // A failed import leaves the scanner on the token after the statement.
    if (!m_context->importFile(Pot(fileName)))
        return;
    // Go on with the rest of this text, counting positions and lines from
    // the token after the statement, as a fresh read of that rest would.
    std::string_view rest = m_scanner.rest(m_scanner.tokenStart());
    m_scanner.start(rest);
    // Rescans that token as the first one of the restarted input.
    advance();
}

bool SiPOFReader::enterContainer()
{
    // Checked before the DepthGuard is made, so with MaxNesting n, n nested containers are
    // accepted and the next one fails.
    if (m_depth < MaxNesting)
        return true;
    report("Nesting too deep");
    return false;
}

bool SiPOFReader::readValue(Pot& out)
{
    // Saved because advance() below replaces the current token.
    const int token = m_scanner.token();
    switch (token) {
    case SiPOFToken::End:
        report("Unexpected end of file");
        return false;
    case SiPOFToken::Nil:
        advance();
        out = Pot();
        return true;
    case SiPOFToken::Identifier:
    case SiPOFToken::String: {
        // The text and its offset are taken before advance() moves the scanner on.
        std::string_view text = m_scanner.text();
        const std::size_t start = m_scanner.tokenStart();
        advance();
        // A name or string followed by '(' is a frame of that class; e.g. Point (x : 1) gives a
        // frame of class Point with x set to 1.
        if (m_scanner.token() == '(') {
            if (!enterContainer())
                return false;
            DepthGuard depth(m_depth);
            PotFrame frame = PotFrame::ofClass(token == SiPOFToken::String ? stringOf(text) : Pot(text));
            if (!readEntries(frame))
                return false;
            // The frame reaches the context only after all its entries are read.
            if (m_context != nullptr)
                m_context->addFrame(frame);
            out = std::move(frame);
            return true;
        }
        if (token == SiPOFToken::String) {
            out = stringOf(text);
            return true;
        }
        // Without a context a bare identifier is a string; with one it must name a definition.
        if (m_context == nullptr) {
            out = Pot(text);
            return true;
        }
        Pot name(text);
        if (m_context->hasDefinition(name)) {
            out = m_context->lookup(name);
        } else {
            // Reported at the identifier's own offset, since the current token is already the next
            // one; the value becomes null and the read goes on.
            reportAt(start, std::string("Undefined name ").append(text));
            out = Pot();
        }
        return true;
    }
    case SiPOFToken::Integer:
        out = integerOf(m_scanner.text());
        advance();
        return true;
    case SiPOFToken::Double:
        out = doubleOf(m_scanner.text());
        advance();
        return true;
    case SiPOFToken::Bool:
        // The scanner gives Bool only for "true" and "false", so the first letter decides.
        out = Pot(m_scanner.text().front() == 't');
        advance();
        return true;
    case SiPOFToken::Struct: {
        advance();
        if (!enterContainer())
            return false;
        DepthGuard depth(m_depth);
        PotDict dict;
        if (!readEntries(dict))
            return false;
        out = std::move(dict);
        return true;
    }
    case SiPOFToken::Array: {
        advance();
        if (!enterContainer())
            return false;
        DepthGuard depth(m_depth);
        return readArrayBody(out);
    }
    // Any other token where a value is due, such as ')' or ':', fails the value.
    default:
        report(std::string("Unexpected Token ").append(m_scanner.text()));
        advance();
        return false;
    }
}

// "( VALUE ... )". Without the opening bracket the array is no value at all
// (null), though the read goes on.
bool SiPOFReader::readArrayBody(Pot& out)
{
    if (m_scanner.token() != '(') {
        report("Expected '('");
        out = Pot();
        return true;
    }
    advance();
    PotArray array;
    // An unclosed array does not loop forever: at End, readValue reports the end and fails.
    while (m_scanner.token() != ')') {
        Pot element;
        if (!readValue(element))
            return false;
        array.append(element, InPlace::Yes);
    }
    // Consumes the closing ')'.
    advance();
    out = std::move(array);
    return true;
}

// "( KEY : VALUE ... )" into `dict`, a dictionary or a frame. A null value
// stores nothing.
bool SiPOFReader::readEntries(PotDict& dict)
{
    // Unlike an array body, a missing '(' here fails the container.
    if (m_scanner.token() != '(') {
        report("Expected '('");
        return false;
    }
    advance();
    while (m_scanner.token() != ')') {
        Pot key;
        if (!readKey(key))
            return false;
        // A missing ':' is only reported, and the token in its place is skipped anyway.
        if (m_scanner.token() != ':')
            report("Expected ':'");
        advance();
        Pot value;
        if (!readValue(value))
            return false;
        dict.set(key, value, InPlace::Yes);
    }
    advance();
    return true;
}

// Keys may be any scalar; nil and containers fall to the unexpected-token case.
bool SiPOFReader::readKey(Pot& out)
{
    switch (m_scanner.token()) {
    case SiPOFToken::Identifier:
        out = Pot(m_scanner.text());
        break;
    case SiPOFToken::String:
        out = stringOf(m_scanner.text());
        break;
    case SiPOFToken::Integer:
        out = integerOf(m_scanner.text());
        break;
    case SiPOFToken::Double:
        out = doubleOf(m_scanner.text());
        break;
    case SiPOFToken::Bool:
        out = Pot(m_scanner.text().front() == 't');
        break;
    case SiPOFToken::End:
        report("Unexpected end of file");
        return false;
    default:
        report(std::string("Unexpected Token ").append(m_scanner.text()));
        advance();
        return false;
    }
    advance();
    return true;
}

Pot SiPOFReader::integerOf(std::string_view text)
{
    m_scratch.assign(text);
    // atoi needs a zero-terminated copy; the scanner only makes Integer tokens that hold at least
    // one digit.
    return Pot(static_cast<int32_t>(std::atoi(m_scratch.c_str())));
}

Pot SiPOFReader::doubleOf(std::string_view text)
{
    m_scratch.assign(text);
    // A Double token may be "." alone, which atof reads as 0.0.
    return Pot(std::atof(m_scratch.c_str()));
}

Pot SiPOFReader::stringOf(std::string_view raw)
{
    // Cleared first because unescape() writes into the end of the buffer it is given.
    m_scratch.clear();
    SiPOFEscape::unescape(raw, m_scratch);
    return Pot(std::string_view(m_scratch));
}

} // namespace quarn
