#pragma once

#include "services/properties/SystemFacts.h"

namespace quarn {

/// The part of system start that publishes what the operating system tells:
/// the property namespaces "proc" (pid, uid, gid, user, group), "os" (type,
/// node, name, release, cpu, memory, tmpdir, argmax) and "env" (one entry
/// per environment string, under the text before its first "="). Runs after
/// the embedded interpreter is up, since the values live there.
class SystemProperties {
public:
    /// Gathers the facts and installs the three namespaces, in that order.
    static void install();
    /// Installs namespaces built from given facts (what install() uses).
    static void install(const SystemFacts& facts);
};

} // namespace quarn
