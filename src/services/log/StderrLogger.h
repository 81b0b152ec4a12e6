#pragma once

#include "services/log/LOGServiceBackend.h"

namespace quarn {

/// Writes each line to standard error and flushes: the level's name, then
/// " (category) " when there is a category, then the message.
class StderrLogger final : public LOGServiceBackend {
public:
    QUARN_OBJECT(StderrLogger);

    /// The process-wide instance, made on first use and kept to the end.
    static StderrLogger& instance();

    static Ref<StderrLogger> create();

    void log(int level, std::string_view category, std::string_view message) override;

    /// Writes one line in the form above, with `level` as given.
    static void writeLine(std::string_view level, std::string_view category, std::string_view message);

private:
    StderrLogger();
    ~StderrLogger() override = default;
};

} // namespace quarn
