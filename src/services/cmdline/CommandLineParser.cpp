/*
 * Keeps the option tables. The constructor makes three empty dictionaries, addOption() enters one
 * shared record into each table that applies, and findOption() reads them back for subclasses.
 * parse() and finish() here accept without reading any argument.
 */
#include "services/cmdline/CommandLineParser.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(CommandLineParser, Object);

CommandLineParser::CommandLineParser()
{
    m_tables.set("flags", PotDict());
    m_tables.set("shortnames", PotDict());
    m_tables.set("longnames", PotDict());
}

bool CommandLineParser::addOption(const PotString& name, const PotString& shortForm, const PotString& longForm,
                                  const Pot& argc, const PotString& help)
{
    Pot nameKey(name);
    PotDict flags = m_tables.at("flags");
    if (flags.hasKey(nameKey))
        return false;

    PotDict record;
    record.set("name", nameKey);
    record.set("short", Pot(shortForm));
    record.set("long", Pot(longForm));
    record.set("argc", argc);
    record.set("help", Pot(help));

    // The tables are changed where they stand: m_tables holds the only
    // other reference, and every table must keep sharing the one record.
    flags.set(nameKey, record, InPlace::Yes);
    // Without this check an empty form would become a key, and a lookup of the empty form, such as
    // a bare "-", would find the option.
    if (!shortForm.empty())
        PotDict(m_tables.at("shortnames")).set(Pot(shortForm), record, InPlace::Yes);
    if (!longForm.empty())
        PotDict(m_tables.at("longnames")).set(Pot(longForm), record, InPlace::Yes);
    return true;
}

Pot CommandLineParser::findOption(const Pot& form) const
{
    // Short forms win: when one text is both a short and a long form, the short form's record is
    // the one found.
    Pot record = m_tables.at("shortnames").at(form);
    if (record.isNull())
        record = m_tables.at("longnames").at(form);
    return record;
}

bool CommandLineParser::parse(int, const char* const*)
{
    return finish(true);
}

bool CommandLineParser::finish(bool ok)
{
    return ok;
}

} // namespace quarn
