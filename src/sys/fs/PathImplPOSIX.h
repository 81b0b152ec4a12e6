#pragma once

#include "sys/fs/PathImpl.h"

namespace quarn {

/// Paths on POSIX systems: the internal form is the native form, "/" is the
/// only separator and there are no drives.
class PathImplPOSIX final : public PathImpl {
public:
    PathImplPOSIX() = default;

    Ref<PathImpl> clone() const override;
    std::string toInternal(std::string_view native) const override;
    std::string nativeText() const override;
    std::string drive() const override;
    bool isAbsolute() const override;
    void appendComponent(std::string_view component) override;
    void normalize(bool mark) override;
    std::string baseName() const override;
    std::string parent() const override;

private:
    PathImplPOSIX(const PathImplPOSIX&) = default;
    ~PathImplPOSIX() override = default;
};

} // namespace quarn
