#include "sys/fs/PathImpl.h"

#include "sys/fs/PathImplPOSIX.h"

namespace quarn {

Ref<PathImpl> PathImpl::create(std::string_view text)
{
    Ref<PathImpl> impl = adoptRef<PathImpl>(new PathImplPOSIX());
    impl->setText(text);
    return impl;
}

void PathImpl::setText(std::string_view text)
{
    assignInternal(toInternal(text));
}

} // namespace quarn
