/*
 * Implements the program's command-line rules over the base tables. parse() walks the process
 * arguments once, matching options through findOption() into m_result and collecting the rest as
 * files; finish() then sets m_outcome and turns help, version or an error into m_message, and only
 * a parse it leaves successful installs "args".
 */
#include "services/cmdline/DefaultCommandLineParser.h"

#include "base/object/Class.h"
#include "base/pot/PotArray.h"
#include "services/properties/Properties.h"
#include "sys/fs/Path.h"

#include <string>
#include <vector>

namespace quarn {

QUARN_REGISTER_CLASS(DefaultCommandLineParser, CommandLineParser);

DefaultCommandLineParser::DefaultCommandLineParser()
{
    // The help lines are written already aligned, because usageText() prints each one unchanged.
    addOption("help", "h", "help", Pot(0), "-h,         --help            print this help message");
    addOption("version", "v", "version", Pot(0), "-v,         --version         display program version");
}

PotString DefaultCommandLineParser::quoted(const Pot& value)
{
    if (value.isNull())
        return "nil";
    std::string_view text = value.asString().view();
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A line feed goes out as a backslash followed by the line feed itself, not as the letters
        // "\n".
        if (c == '\n' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\\') {
            // A trailing backslash comes out as two, a pair as four, and a backslash with any
            // other character keeps both unchanged.
            if (i + 1 == text.size()) {
                out += "\\\\";
            } else if (text[i + 1] == '\\') {
                out += "\\\\\\\\";
                ++i;
            } else {
                // A backslash already escapes the next character: both go
                // out as they are.
                out += c;
                out += text[++i];
            }
        } else {
            out += c;
        }
    }
    out += '"';
    return PotString(std::string_view(out));
}

// Stores the text for message() and answers false, so a caller can write ok = fail(...).
bool DefaultCommandLineParser::fail(const PotString& message)
{
    m_message = message;
    return false;
}

bool DefaultCommandLineParser::parse(int argc, const char* const* argv)
{
    // Without argv[0], "program" stays unset and the usage text names the program nil.
    if (argc > 0 && argv && argv[0])
        m_result.set("program", Pot(std::string_view(Path(argv[0]).baseName())));

    PotArray files;
    bool ok = true;
    int i = 1;
    while (ok && i < argc) {
        std::string_view argument = argv[i] ? argv[i] : "";
        if (argument.starts_with("--")) {
            // Split at "=", dropping empty pieces: "--port==8000" is two pieces.
            std::vector<std::string_view> pieces;
            // An empty first piece is dropped as well, so "--=help" reads as "--help".
            std::string_view rest = argument.substr(2);
            while (!rest.empty()) {
                size_t equals = rest.find('=');
                std::string_view piece = rest.substr(0, equals);
                if (!piece.empty())
                    pieces.push_back(piece);
                if (equals == std::string_view::npos)
                    break;
                rest.remove_prefix(equals + 1);
            }
            // A bare "--" leaves no piece: the form is null, nothing matches, and the message
            // reads "unknown option nil".
            Pot form = pieces.empty() ? Pot() : Pot(pieces.front());
            if (pieces.size() > 2) {
                ok = fail(PotString("wrong number of arguments for ") + quoted(form).view());
                break;
            }
            Pot record = findOption(form);
            if (record.isNull()) {
                ok = fail(PotString("unknown option ") + quoted(form).view());
                break;
            }
            // The pieces after the form are the arguments given: "--port" for an option with argc
            // 1 compares 0 with 1 and fails.
            if (static_cast<int32_t>(pieces.size()) - 1 != record.at("argc").asInt()) {
                ok = fail(PotString("wrong number of arguments for ") + quoted(form).view());
                break;
            }
            m_result.set(record.at("name"), pieces.size() == 1 ? Pot(true) : Pot(pieces[1]));
            ++i;
        } else if (argument.starts_with("-")) {
            // The text after one dash is looked up whole, so "-hv" is a single unknown form.
            Pot record = findOption(Pot(argument.substr(1)));
            if (record.isNull()) {
                ok = fail(PotString("unknown option ") + argument);
                break;
            }
            int32_t count = record.at("argc").asInt();
            // A count of zero or less is a flag; the next process argument stays for the walk.
            if (count <= 0) {
                m_result.set(record.at("name"), Pot(true));
                ++i;
                continue;
            }
            // Example: "-o" with count 1 at i = 3 and argc 4 has no argv[4], so 3 + 1 >= 4 fails.
            if (i + count >= argc) {
                ok = fail(PotString("wrong number of arguments for ") + argument);
                break;
            }
            if (count == 1) {
                m_result.set(record.at("name"), Pot(argv[i + 1] ? argv[i + 1] : ""));
            } else {
                PotArray values;
                for (int k = 1; k <= count; ++k)
                    values.append(Pot(argv[i + k] ? argv[i + k] : ""));
                m_result.set(record.at("name"), values);
            }
            i += count + 1;
        } else {
            files.append(Pot(argument));
            ++i;
        }
    }

    m_result.set("args", files);
    // finish() can turn success into false for help or version, so the namespace is installed only
    // after it.
    ok = finish(ok);
    if (ok)
        Properties().setNamespace("args", m_result);
    return ok;
}

bool DefaultCommandLineParser::finish(bool ok)
{
    PotString program = m_result.at("program").asString();
    // Help is checked before version, so asking for both gives the usage text.
    if (ok && m_result.hasKey("help")) {
        m_outcome = Outcome::HelpRequested;
        return fail(usageText());
    }
    if (ok && m_result.hasKey("version")) {
        m_outcome = Outcome::VersionRequested;
        return fail(program + " " + versionText().view());
    }
    if (ok) {
        m_outcome = Outcome::Parsed;
        return true;
    }
    m_outcome = Outcome::Failed;
    m_message += "\ntype ";
    m_message += program;
    m_message += " -h for more information";
    return false;
}

PotString DefaultCommandLineParser::usageText() const
{
    PotString program = quoted(m_result.at("program"));
    Pot flags = m_tables.at("flags");
    Pot names = PotDict(flags).keys();
    // With no option registered, a short fixed usage line is given instead of the list.
    if (names.size() == 0)
        return PotString("usage: ") + program.view() + " [-h|--help] [FILE]...\n";

    PotString text = PotString("usage: ") + program.view() + " [OPTION]... [FILE]...\n";
    text += "OPTION can be:\n";
    for (size_t k = 0; k < names.size(); ++k) {
        text += "  ";
        text += flags.at(names.at(k)).at("help").asString();
        text += "\n";
    }
    return text;
}

PotString DefaultCommandLineParser::versionText() const
{
    return "Version Apr 13 2001 20:10:26";
}

} // namespace quarn
