/*
 * Defines one total order, and a hash that agrees with it, over raw interpreter objects. `place`
 * puts each object in a group and, for tagged kinds, gives it a rank that follows the byte order
 * of its tag name. `compare` orders first by group and rank and only then within a kind. Numbers
 * go by value, strings and byte buffers by their bytes, and arrays item by item. Dictionaries and
 * frames go by size and then by pairs sorted by key, and proxies and wrapped objects by the
 * address they hold. `hash` follows the same split, and both recurse through arrays and
 * dictionaries via `PotOrder` itself.
 */
#include "base/pot/PotOrder.h"

#include "base/pot/ByteBuffer.h"
#include "base/pot/Pot.h"
#include "base/pot/PotByteBufferImpl.h"
#include "base/pot/PotProxyImpl.h"
#include "base/pot/PotStringRefImpl.h"
#include "runtime/PythonObjectWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// Groups in the order they sort: the nulls, then objects that no kind
// claims (they read as null too), then numbers, then the other kinds by
// their tag names.
enum Group { NullGroup, ForeignGroup, NumberGroup, TaggedGroup };

// Rank of a tagged kind: the byte order of its tag name.
enum TagRank { ErrorRank, ArrayRank, ByteBufferRank, DictRank, FrameRank, ObjectRank, ProxyRank, StringRank };

struct Placed {
    Group group;
    // `rank` only matters in `TaggedGroup`; the other groups leave it at 0.
    int rank = 0; // TagRank for TaggedGroup
};

Placed place(PyObject* object)
{
    if (object == nullptr || object == Py_None)
        return {NullGroup};
    const PotConstants& constants = PotRuntime::made();
    // The ERROR value is itself a string object, so it is matched by identity before the string
    // test can claim it.
    if (object == constants.error)
        return {TaggedGroup, ErrorRank};
    if (PyUnicode_Check(object) || PotStringRefImpl::check(object))
        return {TaggedGroup, StringRank};
    // Having the frame key at all makes a dictionary a frame, whatever value the key holds.
    if (PyDict_Check(object)) {
        PyObject* name = PyDict_GetItemWithError(object, constants.frameKey);
        if (name == nullptr)
            PyErr_Clear();
        return {TaggedGroup, name != nullptr ? FrameRank : DictRank};
    }
    // Lists and tuples are both arrays; the `PySequence_Fast` macros used below accept either.
    if (PyList_Check(object) || PyTuple_Check(object))
        return {TaggedGroup, ArrayRank};
    if (PyLong_Check(object) || PyFloat_Check(object))
        return {NumberGroup};
    if (PotProxyImpl::check(object))
        return {TaggedGroup, ProxyRank};
    if (PythonObjectWrapper::check(object))
        return {TaggedGroup, ObjectRank};
    if (PotByteBufferImpl::check(object))
        return {TaggedGroup, ByteBufferRank};
    // Anything no test above claims is foreign.
    return {ForeignGroup};
}

template <typename T>
int order(const T& left, const T& right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

int orderBytes(std::string_view left, std::string_view right)
{
    int result = left.compare(right);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string_view textOf(PyObject* object)
{
    if (PotStringRefImpl::check(object)) {
        const char* text = reinterpret_cast<PotStringRefImpl*>(object)->text;
        // A string reference with null text reads as the empty text.
        return text != nullptr ? std::string_view(text) : std::string_view();
    }
    return PotRuntime::stringBytes(object);
}

// A number as the value it reads as: integers are 32-bit (wider ones read
// as their low 32 bits), bools read 0 or 1 and sort before an equal int.
struct Number {
    double value;
    bool isBool;
};

Number numberOf(PyObject* object)
{
    const PotConstants& constants = PotRuntime::made();
    // The runtime's false and true objects are matched by identity, so any other integer with the
    // same value stays an ordinary integer.
    if (object == constants.falseValue)
        return {0.0, true};
    if (object == constants.trueValue)
        return {1.0, true};
    if (PyFloat_Check(object))
        return {PyFloat_AS_DOUBLE(object), false};
    // Integers keep only their low 32 bits; for example, 2^32 + 5 reads as 5.
    return {static_cast<double>(PotRuntime::low32(object)), false};
}

int compareNumbers(PyObject* left, PyObject* right)
{
    Number a = numberOf(left);
    Number b = numberOf(right);
    bool aNaN = std::isnan(a.value);
    bool bNaN = std::isnan(b.value);
    // NaN sorts after every other number, and two NaNs compare equal. For example, NaN against 3
    // gives `order(true, false)`, which is 1.
    if (aNaN || bNaN)
        return order(aNaN, bNaN);
    if (int byValue = order(a.value, b.value))
        return byValue;
    // When the values are equal, a bool sorts before an integer. For example, true (1.0, bool)
    // against the integer 1 (1.0) gives `order(false, true)`, which is -1.
    return order(!a.isBool, !b.isBool);
}

int compareArrays(PyObject* left, PyObject* right)
{
    Py_ssize_t leftSize = PySequence_Fast_GET_SIZE(left);
    Py_ssize_t rightSize = PySequence_Fast_GET_SIZE(right);
    for (Py_ssize_t i = 0; i < leftSize && i < rightSize; ++i) {
        // Borrowed: comparing never runs script code, so nothing can
        // change the sequences meanwhile.
        PyObject* a = PySequence_Fast_GET_ITEM(left, i);
        PyObject* b = PySequence_Fast_GET_ITEM(right, i);
        if (int result = PotOrder::compare(a, b))
            return result;
    }
    // When one array is a prefix of the other, the shorter sorts first; for example, [1, 2] comes
    // before [1, 2, 3].
    return order(leftSize, rightSize);
}

std::vector<std::pair<PyObject*, PyObject*>> sortedItems(PyObject* dict)
{
    std::vector<std::pair<PyObject*, PyObject*>> items;
    items.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
    Py_ssize_t cursor = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &cursor, &key, &value))
        items.emplace_back(key, value);
    // A stable sort keeps dictionary order among distinct keys that compare equal, such as 2 and
    // 2.0, so the result is the same on every call.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return PotOrder::compare(a.first, b.first) < 0; });
    return items;
}

int compareDicts(PyObject* left, PyObject* right)
{
    // Sizes are compared first, so both sorted vectors below have the same length and `b[i]` stays
    // in range.
    if (int bySize = order(PyDict_GET_SIZE(left), PyDict_GET_SIZE(right)))
        return bySize;
    auto a = sortedItems(left);
    auto b = sortedItems(right);
    for (size_t i = 0; i < a.size(); ++i) {
        if (int result = PotOrder::compare(a[i].first, b[i].first))
            return result;
        if (int result = PotOrder::compare(a[i].second, b[i].second))
            return result;
    }
    return 0;
}

const void* heldObject(PyObject* object)
{
    if (PotProxyImpl::check(object))
        return reinterpret_cast<PotProxyImpl*>(object)->object;
    // Only called for the proxy and object ranks, so anything that is not a proxy is a wrapper
    // here.
    return reinterpret_cast<PythonObjectWrapper*>(object)->object;
}

std::string_view bufferBytes(PyObject* object)
{
    const ByteBuffer* buffer = reinterpret_cast<PotByteBufferImpl*>(object)->buffer;
    return buffer->view();
}

int64_t mix(int64_t seed, int64_t value)
{
    // The multiply and xor are done on unsigned values, so any overflow wraps instead of being
    // undefined.
    return static_cast<int64_t>(static_cast<uint64_t>(seed) * 1000003u ^ static_cast<uint64_t>(value));
}

} // namespace

int PotOrder::compare(PyObject* left, PyObject* right)
{
    // An object is always equal to itself; this is also the only way the single ERROR object
    // compares equal.
    if (left == right)
        return 0;
    Placed a = place(left);
    Placed b = place(right);
    if (a.group != b.group)
        return order(a.group, b.group);
    if (a.group == TaggedGroup && a.rank != b.rank)
        return order(a.rank, b.rank);
    switch (a.group) {
    case NullGroup:
        return 0;
    case ForeignGroup:
        // Foreign objects are ordered by type name and then by address, so their order holds only
        // while the objects live.
        if (int byType = orderBytes(Py_TYPE(left)->tp_name, Py_TYPE(right)->tp_name))
            return byType;
        return order(static_cast<const void*>(left), static_cast<const void*>(right));
    case NumberGroup:
        return compareNumbers(left, right);
    case TaggedGroup:
        break;
    }
    switch (a.rank) {
    case StringRank:
        return orderBytes(textOf(left), textOf(right));
    case ArrayRank:
        return compareArrays(left, right);
    case DictRank:
    case FrameRank:
        return compareDicts(left, right);
    case ByteBufferRank:
        return orderBytes(bufferBytes(left), bufferBytes(right));
    case ProxyRank:
    case ObjectRank:
        return order(heldObject(left), heldObject(right));
    default: // the one ERROR object, compared with itself above
        return 0;
    }
}

int64_t PotOrder::hash(PyObject* object)
{
    Placed placed = place(object);
    switch (placed.group) {
    case NullGroup:
        return 0;
    case ForeignGroup:
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(object));
    case NumberGroup: {
        Number number = numberOf(object);
        if (number.isBool)
            return number.value != 0.0 ? 1001 : 1000;
        // All NaNs compare equal, so they share one hash.
        if (std::isnan(number.value))
            return 0;
        // The interpreter's hash of the number, under which 2 and 2.0 hash
        // alike (NaN, the only case that uses the object, is handled above).
        return _Py_HashDouble(nullptr, number.value);
    }
    case TaggedGroup:
        break;
    }
    switch (placed.rank) {
    case StringRank: {
        std::string_view text = textOf(object);
        return _Py_HashBytes(text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    case ArrayRank: {
        int64_t value = 0x345678;
        Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
        for (Py_ssize_t i = 0; i < size; ++i)
            value = mix(value, hash(PySequence_Fast_GET_ITEM(object, i)));
        // Mixing in the size at the end means arrays of different lengths rarely collide; this
        // matters most for the empty array, which keeps the seed otherwise.
        return mix(value, size);
    }
    case DictRank:
    case FrameRank: {
        // Independent of the order of the pairs, as equality is.
        uint64_t value = static_cast<uint64_t>(PyDict_GET_SIZE(object));
        Py_ssize_t cursor = 0;
        PyObject* key = nullptr;
        PyObject* item = nullptr;
        while (PyDict_Next(object, &cursor, &key, &item))
            value += static_cast<uint64_t>(mix(hash(key), hash(item)));
        return static_cast<int64_t>(value);
    }
    case ByteBufferRank: {
        std::string_view bytes = bufferBytes(object);
        return _Py_HashBytes(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    }
    case ProxyRank:
    case ObjectRank:
        // Hashing by the held address matches `compare`, which orders proxies and wrapped objects
        // by that same address.
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(heldObject(object)));
    default:
        return 0x4552524f52; // the ERROR object
    }
}

} // namespace quarn
