#pragma once

#include "services/framework/SFBaseService.h"

#include <string_view>

namespace quarn {

/// The handle on the log service: make one as a local object and log.
/// Levels: 0 "INFO", 1 "WARNING", 2 "ERROR", any other "FATAL"; the
/// category may be empty. Logging never fails; before the service's
/// initialisation command ran, and after the services were shut down, lines
/// are dropped.
class LOGService : public SFBaseService {
public:
    QUARN_OBJECT(LOGService);

    LOGService() = default;

    PotString serviceName() const override;
    void log(int level, std::string_view category, std::string_view message) const;
};

} // namespace quarn
