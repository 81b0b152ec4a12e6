/*
 * Keeps, for each frame class name, an interpreter dictionary used as an ordered set of slot names
 * whose values are all None. `record` and `recordAll` find the class through the frame's `_frame_`
 * value and create its entry on first sight. A new entry is seeded with every key of the frame
 * whose value is not None; after that, `record` adds one key per call. `keysOf` turns an entry
 * back into a key list for `PotDict::keys`. Each step clears any interpreter error it raises.
 */
#include "base/pot/PotFrameRegistry.h"

#include "base/pot/PotRuntime.h"

namespace quarn {

namespace {

// Class name -> {slot name: None}. Made on first use, never freed.
PyObject* registry()
{
    // A function-local static is made once, on the first call. If `PyDict_New` fails it stays
    // null, and every later call then finds no registry.
    static PyObject* s_registry = PyDict_New();
    return s_registry;
}

// The entry of the frame's class, made when `create` and missing; borrowed.
PyObject* entryOf(PyObject* className, bool create, bool& made)
{
    made = false;
    PyObject* classes = registry();
    if (classes == nullptr || className == nullptr)
        return nullptr;
    PyObject* entry = PyDict_GetItemWithError(classes, className);
    // A found entry, or any look-up that must not create one, returns here. Clearing also covers a
    // look-up that failed with an error.
    if (entry != nullptr || !create) {
        PyErr_Clear();
        return entry;
    }
    PyErr_Clear();
    entry = PyDict_New();
    if (entry == nullptr || PyDict_SetItem(classes, className, entry) != 0) {
        PyErr_Clear();
        Py_XDECREF(entry);
        return nullptr;
    }
    // The registry now holds its own reference and never removes entries, so the borrowed pointer
    // stays valid after ours is dropped.
    Py_DECREF(entry); // the registry holds it
    made = true;
    return entry;
}

bool isFrameKey(PyObject* key)
{
    PyObject* frameKey = PotRuntime::made().frameKey;
    if (key == frameKey)
        return true;
    // The equality test also catches a `_frame_` string that is not the interned object itself. A
    // comparison that fails counts as not equal.
    int equal = PyObject_RichCompareBool(key, frameKey, Py_EQ);
    if (equal < 0)
        PyErr_Clear();
    return equal == 1;
}

void addKey(PyObject* entry, PyObject* key)
{
    if (isFrameKey(key))
        return;
    if (PyDict_SetItem(entry, key, Py_None) != 0)
        PyErr_Clear();
}

void addAllKeys(PyObject* entry, PyObject* frame)
{
    Py_ssize_t cursor = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // Pairs whose value is None are skipped, since such a value reads as null in `PotDict::next`.
    while (PyDict_Next(frame, &cursor, &key, &value)) {
        if (value != Py_None)
            addKey(entry, key);
    }
}

PyObject* classNameOf(const Pot& frame)
{
    PyObject* object = frame.pyObject();
    if (object == nullptr || !PyDict_Check(object))
        return nullptr;
    PyObject* name = PyDict_GetItemWithError(object, PotRuntime::made().frameKey);
    if (name == nullptr)
        PyErr_Clear();
    return name;
}

} // namespace

void PotFrameRegistry::record(const Pot& frame, const Pot& key)
{
    bool made = false;
    PyObject* entry = entryOf(classNameOf(frame), true, made);
    if (entry == nullptr)
        return;
    // On a new entry the frame already holds `key`, so seeding from the whole frame covers it.
    if (made)
        addAllKeys(entry, frame.pyObject());
    else if (!key.isNull())
        addKey(entry, key.pyObject());
}

void PotFrameRegistry::recordAll(const Pot& frame)
{
    bool made = false;
    PyObject* entry = entryOf(classNameOf(frame), true, made);
    if (entry != nullptr)
        addAllKeys(entry, frame.pyObject());
}

Pot PotFrameRegistry::keysOf(const Pot& className)
{
    bool made = false;
    PyObject* entry = entryOf(className.pyObject(), false, made);
    if (entry == nullptr)
        return Pot();
    PyObject* keys = PyDict_Keys(entry);
    if (keys == nullptr)
        PyErr_Clear();
    return Pot::adopt(keys);
}

} // namespace quarn
