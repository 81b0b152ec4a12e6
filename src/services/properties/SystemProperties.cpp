/*
 * Turns gathered operating-system facts into the "proc", "os" and "env" dictionaries and installs
 * them as property namespaces through a Properties handle; the no-argument install() gathers the
 * facts first.
 */
#include "services/properties/SystemProperties.h"

#include "base/pot/PotDict.h"
#include "services/properties/Properties.h"

namespace quarn {

// Stores a fact's std::string as a text Pot by way of a string_view.
static Pot text(const std::string& value)
{
    return Pot(std::string_view(value));
}

void SystemProperties::install()
{
    install(SystemFacts::gather());
}

void SystemProperties::install(const SystemFacts& facts)
{
    PotDict proc;
    proc.set("pid", Pot(facts.pid));
    proc.set("uid", Pot(facts.uid));
    proc.set("gid", Pot(facts.gid));
    proc.set("user", text(facts.user));
    proc.set("group", text(facts.group));

    PotDict os;
    os.set("type", text(facts.type));
    os.set("node", text(facts.node));
    os.set("name", text(facts.name));
    os.set("release", text(facts.release));
    os.set("cpu", text(facts.cpu));
    os.set("memory", Pot(facts.memory));
    os.set("tmpdir", text(facts.tmpdir));
    os.set("argmax", Pot(facts.argmax));

    PotDict env;
    // Entries are set in the order of the process environment.
    for (const auto& [name, value] : facts.environment)
        env.set(text(name), text(value));

    // All three dictionaries are complete before the first is installed. Every Properties handle
    // shares one store, so this temporary handle is enough.
    Properties properties;
    properties.setNamespace("proc", proc);
    properties.setNamespace("os", os);
    properties.setNamespace("env", env);
}

} // namespace quarn
