#pragma once

#include "sys/loop/SysChannel.h"

namespace quarn {

/// A channel on plain descriptors: a pipe or a terminal (standard input is
/// one). The descriptors are borrowed: the channel never closes them, since
/// standard input belongs to the process.
class SysFdChannel : public SysChannel {
public:
    /// Either descriptor may be -1. The channel registers with the loop at once.
    SysFdChannel(int readFd, int writeFd);

    void onReadable() override;
    void onWritable() override;
    /// Stop watching a side; the descriptor itself stays open.
    void closeRead() override;
    void closeWrite() override;
};

} // namespace quarn
