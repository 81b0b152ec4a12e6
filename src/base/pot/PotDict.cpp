/*
 * Gives a `Pot` that holds an interpreter dictionary its reading and changing operations. Every
 * change goes through `makeWritable` first. It turns an empty handle into a new dictionary, copies
 * a shared dictionary unless `InPlace::Yes` is passed, and refuses any value that is not a
 * dictionary. On a frame, `set` passes the key to `PotFrameRegistry`, and `keys` reads the class's
 * slot list back from it. Interpreter errors are cleared where they arise, so a failed change
 * returns quietly without leaving an error set.
 */
#include "base/pot/PotDict.h"

#include "base/pot/PotArray.h"
#include "base/pot/PotFrameRegistry.h"
#include "base/pot/PotRuntime.h"

namespace quarn {

PotDict::PotDict() : Pot(PotKind::Dict) {}

bool PotDict::makeWritable(InPlace inPlace)
{
    PyObject* object = pyObject();
    PyObject* dict = nullptr;
    // Both an empty handle and None become a new empty dictionary, but only while
    // `PotRuntime::constants()` answers non-null.
    if (object == nullptr || object == Py_None) {
        if (PotRuntime::constants() == nullptr)
            return false;
        dict = PyDict_New();
    } else if (PyDict_Check(object)) {
        // A reference count below 2 means this handle is the only holder, so changing the object
        // in place is seen by no one else. For example, a dictionary held by this `Pot` and one
        // other has count 2 and is copied.
        if (inPlace == InPlace::Yes || Py_REFCNT(object) < 2)
            return true;
        dict = PyDict_Copy(object); // shallow: keys and values are shared
    } else {
        return false;
    }
    if (dict == nullptr) {
        PyErr_Clear();
        return false;
    }
    // `reset` gives back this handle's reference to the old dictionary; any other holders keep
    // that one unchanged.
    reset(dict);
    return true;
}

void PotDict::set(const Pot& key, const Pot& value, InPlace inPlace)
{
    if (key.isNull())
        return;
    if (value.isNull()) {
        remove(key, inPlace);
        return;
    }
    if (!makeWritable(inPlace))
        return;
    // `key` is non-null here because of the check above. A failure clears the error and leaves the
    // dictionary without the pair.
    if (PyDict_SetItem(pyObject(), key.pyObject(), value.pyObject()) != 0) {
        PyErr_Clear(); // a key that cannot be hashed
        return;
    }
    // `set` stores the pair before it records the key, so a class seen for the first time is
    // seeded from a frame that already holds the key.
    if (kind() == PotKind::Frame)
        PotFrameRegistry::record(*this, key);
}

void PotDict::remove(const Pot& key, InPlace inPlace)
{
    // Checking for the key first means removing an absent key never copies a shared dictionary.
    if (!hasKey(key) || !makeWritable(inPlace))
        return;
    if (PyDict_DelItem(pyObject(), key.pyObject()) != 0)
        PyErr_Clear();
}

void PotDict::appendToArray(const Pot& key, const Pot& value)
{
    PyObject* dict = pyObject();
    // The fast path needs this handle to be the sole holder of the dictionary; otherwise changing
    // the list in place could be seen through a shared copy.
    if (dict != nullptr && PyDict_Check(dict) && Py_REFCNT(dict) < 2 && !key.isNull()) {
        PyObject* list = PyDict_GetItemWithError(dict, key.pyObject());
        if (list == nullptr)
            PyErr_Clear();
        // Only the dictionary holds the array: nobody else can see it change.
        if (list != nullptr && PyList_Check(list) && Py_REFCNT(list) == 1) {
            PotArray array{Pot(list)};
            array.append(value, InPlace::Yes);
            return;
        }
    }
    // The general path reads the current value, appends to a private copy of the array and stores
    // it back through `set`, which also copies the dictionary if it is shared.
    PotArray array(at(key));
    array.append(value);
    set(key, array);
}

Pot PotDict::keys() const
{
    PyObject* object = pyObject();
    if (object == nullptr || !PyDict_Check(object))
        return Pot();
    if (kind() == PotKind::Frame) {
        // The frame's class name is the value under the frame key. When that class has no registry
        // entry, the call falls through to the dictionary's own keys.
        Pot recorded = PotFrameRegistry::keysOf(at(Pot(PotRuntime::made().frameKey)));
        if (!recorded.isNull())
            return recorded;
    }
    PyObject* keys = PyDict_Keys(object);
    if (keys == nullptr)
        PyErr_Clear();
    return adopt(keys);
}

bool PotDict::next(size_t& cursor, Pot& key, Pot& value) const
{
    PyObject* object = pyObject();
    if (object == nullptr || !PyDict_Check(object))
        return false;
    // `cursor` carries the interpreter's own position between calls, not a count of pairs already
    // seen.
    auto position = static_cast<Py_ssize_t>(cursor);
    PyObject* k = nullptr;
    PyObject* v = nullptr;
    if (!PyDict_Next(object, &position, &k, &v))
        return false;
    cursor = static_cast<size_t>(position);
    key = Pot(k);
    // A None value reads as null, as it does everywhere else in `Pot`.
    value = Pot(v == Py_None ? nullptr : v);
    return true;
}

} // namespace quarn
