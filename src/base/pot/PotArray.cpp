/*
 * Carries out PotArray's changes on interpreter lists. Each change first calls makeWritable, so
 * the handle holds a list it may edit: a new list for null or None, a list copied from a tuple, or
 * a shallow copy of a shared list unless InPlace::Yes is given. Elements go in as new references,
 * None for null, and interpreter errors are cleared.
 */
#include "base/pot/PotArray.h"

#include "base/pot/PotOrder.h"
#include "base/pot/PotRuntime.h"

#include <algorithm>
#include <vector>

namespace quarn {

namespace {

// The object to store for a value: None stands for null.
PyObject* stored(const Pot& value)
{
    // A new reference the caller owns: set hands it to the list, while insert and append drop it
    // after the list has taken its own.
    return value.newReference();
}

} // namespace

PotArray::PotArray() : Pot(PotKind::Array) {}

PotArray::PotArray(size_t size) : Pot(PotKind::Array)
{
    // The list from Pot(PotKind::Array) is new and held only by this handle, so filling it in
    // place is seen nowhere else.
    setSize(size, InPlace::Yes);
}

PotArray PotArray::of(std::initializer_list<Pot> values)
{
    PotArray array;
    for (const Pot& value : values)
        array.append(value);
    return array;
}

bool PotArray::makeWritable(InPlace inPlace)
{
    PyObject* object = pyObject();
    PyObject* list = nullptr;
    if (object == nullptr || object == Py_None) {
        if (PotRuntime::constants() == nullptr)
            return false;
        list = PyList_New(0);
    } else if (PyTuple_Check(object)) {
        list = PySequence_List(object);
    } else if (PyList_Check(object)) {
        // A reference count below 2 means no other holder sees this list, so it is edited without
        // copying; with InPlace::Yes a shared list is edited too, and every sharer sees the
        // change.
        if (inPlace == InPlace::Yes || Py_REFCNT(object) < 2)
            return true;
        // A shallow copy: the elements gain a reference, not a copy.
        list = PyList_GetSlice(object, 0, PyList_GET_SIZE(object));
    } else {
        return false;
    }
    if (list == nullptr) {
        PyErr_Clear();
        return false;
    }
    reset(list);
    return true;
}

void PotArray::set(size_t index, const Pot& value, InPlace inPlace)
{
    if (!makeWritable(inPlace))
        return;
    PyObject* list = pyObject();
    // Pads with None until index fits: size 2 and index 4 append three Nones, giving size 5,
    // before slot 4 is set.
    while (static_cast<size_t>(PyList_GET_SIZE(list)) <= index) {
        if (PyList_Append(list, Py_None) != 0) {
            PyErr_Clear();
            return;
        }
    }
    // PyList_SetItem takes over the new reference and releases the element it replaces.
    PyList_SetItem(list, static_cast<Py_ssize_t>(index), stored(value));
}

void PotArray::insert(size_t index, const Pot& value, InPlace inPlace)
{
    if (!makeWritable(inPlace))
        return;
    PyObject* list = pyObject();
    Py_ssize_t size = PyList_GET_SIZE(list);
    Py_ssize_t where = index < static_cast<size_t>(size) ? static_cast<Py_ssize_t>(index) : size;
    PyObject* item = stored(value);
    if (PyList_Insert(list, where, item) != 0)
        PyErr_Clear();
    // PyList_Insert adds its own reference, so the one from stored is dropped whether or not the
    // insert worked.
    Py_DECREF(item);
}

void PotArray::append(const Pot& value, InPlace inPlace)
{
    if (!makeWritable(inPlace))
        return;
    PyObject* item = stored(value);
    if (PyList_Append(pyObject(), item) != 0)
        PyErr_Clear();
    Py_DECREF(item);
}

void PotArray::remove(size_t index, InPlace inPlace)
{
    PyObject* object = pyObject();
    if (object == nullptr)
        return;
    // A tuple becomes a list before the range check, which needs a list; that new list is held
    // only here, so makeWritable keeps it.
    if (PyTuple_Check(object)) {
        PyObject* list = PySequence_List(object);
        if (list == nullptr) {
            PyErr_Clear();
            return;
        }
        reset(list);
        object = list;
    }
    if (!PyList_Check(object) || index >= static_cast<size_t>(PyList_GET_SIZE(object)))
        return;
    if (!makeWritable(inPlace))
        return;
    auto where = static_cast<Py_ssize_t>(index);
    if (PyList_SetSlice(pyObject(), where, where + 1, nullptr) != 0)
        PyErr_Clear();
}

void PotArray::setSize(size_t size, InPlace inPlace)
{
    PyObject* object = pyObject();
    if (inPlace == InPlace::Yes && object != nullptr && PyList_Check(object)) {
        // Emptying and refilling keeps the same list object, so every handle sharing it sees the
        // new size.
        if (PyList_SetSlice(object, 0, PyList_GET_SIZE(object), nullptr) != 0) {
            PyErr_Clear();
            return;
        }
        for (size_t i = 0; i < size; ++i) {
            if (PyList_Append(object, Py_None) != 0) {
                PyErr_Clear();
                return;
            }
        }
        return;
    }
    if (PotRuntime::constants() == nullptr)
        return;
    // Whatever was held is replaced; PyList_New leaves the slots empty, so each gets its own
    // reference to None before reset.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
    if (list == nullptr) {
        PyErr_Clear();
        return;
    }
    for (size_t i = 0; i < size; ++i) {
        Py_INCREF(Py_None);
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), Py_None);
    }
    reset(list);
}

void PotArray::sort(InPlace inPlace)
{
    PyObject* object = pyObject();
    if (object == nullptr || !(PyList_Check(object) || PyTuple_Check(object)))
        return;
    if (!makeWritable(inPlace))
        return;
    // The interpreter's own sort refuses to order values of different
    // types; the total order of Pot::compare never fails. Only the element
    // pointers move, so no reference count changes.
    PyObject* list = pyObject();
    Py_ssize_t size = PyList_GET_SIZE(list);
    std::vector<PyObject*> items(static_cast<size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i)
        items[static_cast<size_t>(i)] = PyList_GET_ITEM(list, i);
    // stable_sort keeps elements that compare equal in their earlier order.
    std::stable_sort(items.begin(), items.end(), [](PyObject* a, PyObject* b) { return PotOrder::compare(a, b) < 0; });
    for (Py_ssize_t i = 0; i < size; ++i)
        PyList_SET_ITEM(list, i, items[static_cast<size_t>(i)]);
}

} // namespace quarn
