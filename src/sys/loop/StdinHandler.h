#pragma once

#include <unistd.h>

#include "sys/loop/SysIOHandler.h"

namespace quarn {

/// Reads the process's standard input: a pipe when the editor starts us,
/// or a terminal. The descriptor stays open when the handler goes.
class StdinHandler : public SysIOHandler {
public:
    QUARN_OBJECT(StdinHandler);

    /// `fd` is standard input unless another readable descriptor (a pipe) is
    /// to take its place.
    explicit StdinHandler(int fd = STDIN_FILENO);
    ~StdinHandler() override;
};

} // namespace quarn
