#include "base/pot/PotFrame.h"

#include "base/pot/PotRuntime.h"

namespace quarn {

PotFrame::PotFrame() : PotDict(Pot(PotKind::Frame)) {}

PotFrame::PotFrame(const char* className) : PotFrame(ofClass(Pot(className))) {}

PotFrame PotFrame::ofClass(const Pot& name)
{
    if (name.size() == 0 || PotRuntime::constants() == nullptr)
        return PotFrame();
    // Made with its class name at once (results are made for every call).
    // Set directly: the class name is no slot for the registry.
    PyObject* dict = PyDict_New();
    if (dict != nullptr && PyDict_SetItem(dict, PotRuntime::made().frameKey, name.pyObject()) != 0) {
        Py_DECREF(dict);
        dict = nullptr;
    }
    if (dict == nullptr) {
        PyErr_Clear();
        return PotFrame();
    }
    return PotFrame(adopt(dict));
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
