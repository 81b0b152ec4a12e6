/*
 * Registers IACProxyImpl with the class system, with default construction and destruction.
 */
#include "iac/IACProxyImpl.h"

#include "base/object/Class.h"

namespace quarn {

QUARN_REGISTER_CLASS(IACProxyImpl, XMLRPCProxy);

IACProxyImpl::IACProxyImpl() = default;

IACProxyImpl::~IACProxyImpl() = default;

} // namespace quarn
