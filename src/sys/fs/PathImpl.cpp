#include "sys/fs/PathImpl.h"

#include "sys/fs/PathImplPOSIX.h"

namespace quarn {

std::unique_ptr<PathImpl> PathImpl::create(std::string_view text)
{
    auto impl = std::make_unique<PathImplPOSIX>();
    impl->setText(text);
    return impl;
}

void PathImpl::setText(std::string_view text)
{
    assignInternal(toInternal(text));
}

} // namespace quarn
