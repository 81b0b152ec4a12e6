#pragma once

#include "services/cmdline/CommandLineParser.h"

namespace quarn {

/// The program's command-line rules, with the built-in options "help" (-h,
/// --help) and "version" (-v, --version).
///
/// Accepted forms, compared exactly (no abbreviation, no grouping of short
/// options, no value glued to a short form, "--" is no end-of-options mark):
///  - "--form" or "--form=value": the form is looked up among the short
///    forms first, then the long forms; an option with one argument must
///    carry it after "=", one without must not have "=".
///  - "-form": looked up the same way; its arguments are the following
///    process arguments, taken as they are even when they start with "-".
///  - anything else, the empty argument included, is a file argument.
///
/// A successful parse installs the result as the property namespace "args":
/// "program" (the last path component of argv[0]), "args" (the file
/// arguments in order) and one entry per option given (true, the argument
/// text, or an array of texts). The first error stops the walk.
class DefaultCommandLineParser : public CommandLineParser {
public:
    QUARN_OBJECT(DefaultCommandLineParser);

    DefaultCommandLineParser();

    /// How the last parse ended, so a caller can tell a request for help or
    /// version (a message for standard output) from an error (standard
    /// error); both make parse() answer false.
    enum class Outcome { NotParsed, Parsed, Failed, HelpRequested, VersionRequested };
    Outcome outcome() const { return m_outcome; }

    /// True on success. False after an error and after a help or version
    /// request, with message() holding the text for the user and "args" not
    /// installed.
    bool parse(int argc, const char* const* argv) override;
    /// Turns a help or version request into its message, and appends the
    /// hint line "type <program> -h for more information" to an error.
    bool finish(bool ok) override;

    virtual PotString usageText() const;
    virtual PotString versionText() const;

    /// A value written the way the value text format writes it: a string
    /// between double quotes with its escapes, null as "nil". The messages
    /// show option forms and the program name this way.
    static PotString quoted(const Pot& value);

private:
    bool fail(const PotString& message);

    Outcome m_outcome = Outcome::NotParsed;
};

} // namespace quarn
