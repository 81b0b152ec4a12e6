#pragma once

#include "services/framework/AbstractInitServiceCommand.h"
#include "services/framework/SFBaseServiceImpl.h"

namespace quarn {

/// Makes the prototype of the service implemented by `Impl`: a new `Impl`
/// built with Registration::Registered, which hands itself to the factory.
/// Define one per service as a static object next to the implementation.
template <typename Impl>
class InitServiceCommand final : public AbstractInitServiceCommand {
public:
    InitServiceCommand() = default;
    ~InitServiceCommand() override = default;

    void execute() override { new Impl(SFBaseServiceImpl::Registration::Registered); }
};

} // namespace quarn
