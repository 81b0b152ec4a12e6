#include "base/pot/PotFrame.h"

#include "base/pot/PotRuntime.h"

namespace quarn {

PotFrame::PotFrame() : PotDict(Pot(PotKind::Frame)) {}

PotFrame::PotFrame(const char* className) : PotFrame(ofClass(Pot(className))) {}

PotFrame PotFrame::ofClass(const Pot& name)
{
    PotFrame frame;
    if (name.size() > 0 && frame.pyObject() != nullptr) {
        // Set directly: the class name is no slot for the registry.
        if (PyDict_SetItem(frame.pyObject(), PotRuntime::made().frameKey, name.pyObject()) != 0)
            PyErr_Clear();
    }
    return frame;
}

Pot PotFrame::className() const
{
    if (kind() != PotKind::Frame)
        return Pot();
    return at(Pot(PotRuntime::made().frameKey));
}

} // namespace quarn
