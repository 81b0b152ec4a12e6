// potconv: reads one value in one of the value formats and writes it in
// another.
//
//   potconv --from text|pbf|xmlrpc --to text|pbf|xmlrpc [--header] [FILE]
//
// Reads FILE, or standard input without one. Exit status: 0 done, 1 the
// input could not be read or its reader reported errors (printed on
// standard error), 2 a usage error.

#include "base/format/PBFReader.h"
#include "base/format/PBFWriter.h"
#include "base/format/SiPOFReader.h"
#include "base/format/SiPOFWriter.h"
#include "base/pot/Pot.h"
#include "net/xmlrpc/XMLRPCPotReader.h"
#include "net/xmlrpc/XMLRPCPotWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace quarn;

// Matches the command-line names text, pbf and xmlrpc, in that order, through formatNamed.
enum class Format { Text, Binary, XmlRpc };

// Written to standard output for -h or --help; its exit codes match those returned by main and
// usageError.
constexpr const char* Usage = "usage: potconv --from FORMAT --to FORMAT [--header] [FILE]\n"
                              "\n"
                              "Reads a value from FILE (standard input without one) in one format and\n"
                              "writes it to standard output in another.\n"
                              "\n"
                              "FORMAT is one of:\n"
                              "  text    the indented text format\n"
                              "  pbf     the binary format\n"
                              "  xmlrpc  XML-RPC: reading takes a whole methodCall or methodResponse\n"
                              "          document and gives the dictionary of \"MethodName\" and\n"
                              "          \"Params\"; writing gives the <value> markup of the value\n"
                              "\n"
                              "Options:\n"
                              "  --from FORMAT  the format of the input\n"
                              "  --to FORMAT    the format of the output\n"
                              "  --header       start text output with the format's header line\n"
                              "  -h, --help     show this help\n"
                              "\n"
                              "Exit status: 0 done, 1 the input could not be read or held errors\n"
                              "(printed on standard error), 2 wrong usage.\n";

// The Text defaults never take effect, because parseArguments fails unless both --from and --to
// appear.
struct Options {
    Format from = Format::Text;
    Format to = Format::Text;
    bool header = false;
    // Unset means standard input.
    std::optional<std::string> file;
};

// Names must match exactly, case included; anything else, including the empty value from
// "--from=", gives nullopt.
std::optional<Format> formatNamed(std::string_view name)
{
    if (name == "text")
        return Format::Text;
    if (name == "pbf")
        return Format::Binary;
    if (name == "xmlrpc")
        return Format::XmlRpc;
    return std::nullopt;
}

// Returns 2 so callers can pass the usage status straight back to main.
int usageError(const std::string& message)
{
    std::cerr << "potconv: " << message << "\n"
              << "Try 'potconv --help' for more information.\n";
    return 2;
}

// Fills `options`; answers an exit status when the program should end now.
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    // These flags track whether each option appeared, since the Options defaults cannot tell an
    // explicit text from a missing option.
    bool haveFrom = false;
    bool haveTo = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Help ends parsing at once with status 0; any arguments after it are never examined.
        if (argument == "-h" || argument == "--help") {
            std::cout << Usage;
            return 0;
        }
        if (argument == "--header") {
            options.header = true;
            continue;
        }
        std::string_view option;
        std::string_view value;
        bool takesValue = false;
        // Accepts both "--from FORMAT" and "--from=FORMAT"; for "--to=pbf", the value is what
        // follows the name and the equals sign, giving option --to and value pbf.
        for (std::string_view name : {"--from", "--to"}) {
            if (argument == name) {
                if (i + 1 >= argc)
                    return usageError("option " + std::string(name) + " needs a format");
                option = name;
                // The next argument is taken as the value even if it starts with a dash, so
                // "--from --to" reports an unknown format "--to".
                value = argv[++i];
                takesValue = true;
            } else if (argument.starts_with(std::string(name) + "=")) {
                option = name;
                value = argument.substr(name.size() + 1);
                takesValue = true;
            }
        }
        if (takesValue) {
            std::optional<Format> format = formatNamed(value);
            if (!format) {
                return usageError("unknown format '" + std::string(value) + "' for " + std::string(option)
                                  + " (use text, pbf or xmlrpc)");
            }
            // A repeated option overwrites the earlier one, so the last occurrence counts.
            if (option == "--from") {
                options.from = *format;
                haveFrom = true;
            } else {
                options.to = *format;
                haveTo = true;
            }
            continue;
        }
        // A lone "-" does not count as an option, so like any argument without a leading dash it
        // is taken as the file name.
        if (argument.size() > 1 && argument.front() == '-')
            return usageError("unknown option '" + std::string(argument) + "'");
        if (options.file)
            return usageError("more than one input file");
        options.file = std::string(argument);
    }
    if (!haveFrom)
        return usageError("missing --from FORMAT");
    if (!haveTo)
        return usageError("missing --to FORMAT");
    return std::nullopt;
}

bool readInput(const Options& options, std::string& input)
{
    // Standard input is read to its end. Only a bad stream counts as failure, so empty input still
    // goes on to the reader.
    if (!options.file) {
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    // Binary mode keeps pbf input byte for byte, with no newline translation.
    std::ifstream file(*options.file, std::ios::binary);
    if (!file) {
        // errno still holds the reason the open failed.
        std::cerr << "potconv: cannot read " << *options.file << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Moving out of the string stream hands over its buffer rather than copying it.
    input = std::move(content).str();
    return true;
}

// The value of `input`, or nothing when the reader reported errors (which
// are printed).
std::optional<Pot> readValue(Format format, const std::string& input)
{
    // Each reader reports problems through error() rather than through the returned value, so the
    // error is checked after the switch.
    Ref<ErrorObject> error;
    Pot value;
    switch (format) {
    case Format::Text: {
        SiPOFReader reader;
        value = reader.read(std::string_view(input));
        error = reader.error();
        break;
    }
    case Format::Binary: {
        PBFReader reader;
        value = reader.read(std::string_view(input));
        error = reader.error();
        break;
    }
    case Format::XmlRpc: {
        XMLRPCPotReader reader;
        // The XML-RPC reader takes a pointer and a length rather than a string_view.
        value = reader.read(input.data(), input.size());
        error = reader.error();
        break;
    }
    }
    if (error) {
        // The reader's message is written as is, with no newline added.
        std::cerr << error->message();
        return std::nullopt;
    }
    return value;
}

void writeValue(Format format, const Pot& value, bool header)
{
    switch (format) {
    case Format::Text:
        // Text and XML-RPC output end with a newline; binary output gets none, so its bytes are
        // exactly what PBFWriter produced.
        std::cout << SiPOFWriter().write(value, header) << "\n";
        return;
    case Format::Binary:
        std::cout << PBFWriter().write(value);
        return;
    case Format::XmlRpc:
        std::cout << XMLRPCPotWriter().writeValue(value) << "\n";
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (std::optional<int> status = parseArguments(argc, argv, options))
        return *status;

    std::string input;
    if (!readInput(options, input))
        return 1;
    std::optional<Pot> value = readValue(options.from, input);
    if (!value)
        return 1;
    writeValue(options.to, *value, options.header);
    // Flushing before the good() check makes a failed write of buffered output give exit status 1
    // instead of 0.
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}
