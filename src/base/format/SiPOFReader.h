#pragma once

#include "base/format/PotReader.h"
#include "base/format/SiPOFScanner.h"
#include "base/pot/Pot.h"

#include <string>
#include <string_view>

namespace quarn {

class PotDict;

/// Reads the text format: a sequence of statements, each a value, a
/// definition ("define NAME as VALUE;") or an import
/// ("import .file(NAME)").
///
/// One value read gives that value; several give an array of them; none
/// gives null. Reading stops at the first value that fails. Problems are
/// collected as messages with line numbers (see error()); a read that
/// yields null with messages answers the ERROR value.
///
/// Without a context, definitions are not kept and a bare identifier reads
/// as a string. Containers nested deeper than PotReader::MaxNesting fail
/// with the message "Nesting too deep".
class SiPOFReader : public PotReader {
public:
    QUARN_OBJECT(SiPOFReader);

    using PotReader::read;

    /// Messages stop being collected once they reach this many characters.
    static constexpr std::size_t MessageLimit = 2000;

    SiPOFReader() = default;

    Pot read(const PotString& text, PotContext* context = nullptr) override;
    /// As above; `text` must stay valid during the call.
    Pot read(std::string_view text, PotContext* context = nullptr);

    /// Null when the last read recorded no message, else a new
    /// PotMarshalError holding the messages.
    Ref<ErrorObject> error() const override;
    /// The messages of the last read, one a line.
    const std::string& messages() const { return m_messages; }

private:
    int advance();
    void report(std::string_view message);
    void reportAt(std::size_t offset, std::string_view message);

    bool readDefine();
    void readImport();
    bool readValue(Pot& out);
    bool readArrayBody(Pot& out);
    bool readEntries(PotDict& dict);
    bool readKey(Pot& out);
    bool enterContainer();

    Pot integerOf(std::string_view text);
    Pot doubleOf(std::string_view text);
    Pot stringOf(std::string_view raw);

    SiPOFScanner m_scanner;
    PotContext* m_context = nullptr;
    std::string m_messages;
    int m_depth = 0;
    // Reused for unescaping and for the zero-terminated copies that the C
    // library's number readers need.
    std::string m_scratch;
};

} // namespace quarn
