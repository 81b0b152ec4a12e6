#pragma once

#include "base/format/PotReader.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "net/xmlrpc/SAXDocumentHandler.h"
#include "net/xmlrpc/SimpleSAXParser.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Reads a whole XML-RPC methodCall or methodResponse document into the
/// dictionary {"MethodName": text, "Params": array}. For a response,
/// "Params" holds the one result value, or the fault value. The method name
/// is read as a string is: its entities are replaced (see unescape()), and
/// its text is kept whole however many pieces it comes in.
///
/// Not a general XML reader: it follows the tags that SimpleSAXParser
/// reports. Unknown elements are passed over, missing numbers read as 0,
/// untyped text in a value is a string (not unescaped), and leading and
/// trailing white space of every text is dropped. Malformed markup gives
/// whatever these rules make of it; nothing is reported, with one
/// exception: a document whose containers nest deeper than
/// PotReader::MaxNesting is not read past that point, its parameters are
/// dropped, and error() says why.
class XMLRPCPotReader : public PotReader, public SAXDocumentHandler {
public:
    QUARN_OBJECT(XMLRPCPotReader);

    using PotReader::read;

    XMLRPCPotReader();

    /// The dictionary of the document `text`; `context` is not used.
    Pot read(const PotString& text, PotContext* context = nullptr) override;
    Pot read(const char* text, std::size_t length);
    /// The first parameter of the document `text`: what
    /// read(text, length).at("Params").at(0) gives, without the dictionary
    /// and its key texts made around it (an answer has one parameter).
    Pot readFirstParam(std::string_view text);

    /// Null unless the last document nested too deeply.
    Ref<ErrorObject> error() const override;
    /// The method name of the document read last.
    const std::string& methodName() const { return m_methodName; }

    /// Replaces "&gt;", then "&lt;", then "&amp;" (in that order, so
    /// "&amp;lt;" gives "&lt;"); other entities stay as they are.
    virtual void unescape(std::string_view text, std::string& out);
    std::string unescape(std::string_view text);

    void characters(const char* text, std::size_t start, std::size_t length) override;
    void endElement(std::string_view name) override;
    void startDocument() override;
    void startElement(std::string_view name, const SAXAttributeList* attributes) override;

private:
    void closeContainer();
    // Lets go of the values of the document read last.
    void releaseDocumentValues();
    // True, with the answer's frame in `value`, when `text` is an answer of
    // the plain frame shape; false (nothing read) for any other document.
    bool readFrameAnswer(std::string_view text, Pot& value);

    SimpleSAXParser m_parser;
    std::string m_methodName;
    // The method name's text as it comes, piece by piece.
    std::string m_methodNameText;
    bool m_inMethodName = false;
    PotArray m_params;
    // Open containers, each dictionary's saved member name beneath the
    // container that was opened inside it.
    std::vector<Pot> m_stack;
    std::size_t m_depth = 0;
    Pot m_container;
    Pot m_value;
    Pot m_memberName;
    std::string m_text;
    std::string m_scratch;
    bool m_valueOpen = false;
    bool m_tooDeep = false;
};

} // namespace quarn
