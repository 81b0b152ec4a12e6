#pragma once

#include "base/object/Object.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

namespace quarn {

/// The tables of command-line options and their registration. Parsing rules
/// belong to subclasses (DefaultCommandLineParser); this base parses nothing.
///
/// An option record is a dictionary with "name" (its key in the result and
/// so in the namespace "args"), "short" and "long" (the forms without their
/// dashes), "argc" (how many arguments it takes) and "help" (its line in the
/// usage text). The tables dictionary holds "flags" (name to record),
/// "shortnames" and "longnames" (form to the same record).
class CommandLineParser : public Object {
public:
    QUARN_OBJECT(CommandLineParser);

    CommandLineParser();

    /// Enters an option. False, with nothing changed, when an option of that
    /// name exists. An empty short or long form is not entered under that
    /// table; registering a form twice lets the later record win for it.
    bool addOption(const PotString& name, const PotString& shortForm, const PotString& longForm, const Pot& argc,
                   const PotString& help);

    /// Here: calls finish(true) and answers its result.
    virtual bool parse(int argc, const char* const* argv);
    /// Here: answers `ok`.
    virtual bool finish(bool ok);

    /// The text for the user after a failed parse or a help or version
    /// request; empty before.
    const PotString& message() const { return m_message; }
    const PotDict& tables() const { return m_tables; }
    const PotDict& result() const { return m_result; }

protected:
    /// The record for a form, looked up among the short forms first, then
    /// the long forms; null when neither has it.
    Pot findOption(const Pot& form) const;

    PotDict m_tables;
    PotDict m_result;
    PotString m_message;
};

} // namespace quarn
