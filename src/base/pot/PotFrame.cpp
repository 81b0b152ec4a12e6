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
    // A frame is a dictionary holding the frame key: one look-up answers
    // both whether this is a frame and its class.
    PyObject* object = pyObject();
    if (object == nullptr || !PyDict_Check(object))
        return Pot();
    PyObject* name = PyDict_GetItemWithError(object, PotRuntime::made().frameKey);
    if (name == nullptr) {
        PyErr_Clear();
        return Pot();
    }
    return Pot(name == Py_None ? nullptr : name);
}

} // namespace quarn
