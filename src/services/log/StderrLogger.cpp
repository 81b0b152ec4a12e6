#include "services/log/StderrLogger.h"

#include "base/object/Class.h"

#include <cstdio>
#include <string>

namespace quarn {

QUARN_REGISTER_CLASS(StderrLogger, LOGServiceBackend);

StderrLogger::StderrLogger() : LOGServiceBackend("StderrLogger") {}

Ref<StderrLogger> StderrLogger::create()
{
    return adoptRef(new StderrLogger());
}

StderrLogger& StderrLogger::instance()
{
    // Kept to the end of the process (its name lives in the interpreter),
    // so its maker's reference is never released.
    static StderrLogger* s_instance = create().leakRef();
    return *s_instance;
}

void StderrLogger::log(int level, std::string_view category, std::string_view message)
{
    writeLine(levelName(level), category, message);
}

void StderrLogger::writeLine(std::string_view level, std::string_view category, std::string_view message)
{
    // One write per line, so lines from several processes on the same
    // stream do not interleave mid-line.
    std::string line(level);
    if (!category.empty()) {
        line += " (";
        line += category;
        line += ") ";
    }
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace quarn
