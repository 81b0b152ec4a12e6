#pragma once

#include "base/pot/Pot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

class XMLTagCursor;

/// A plain XML-RPC methodCall seen in place: its method name and parameters
/// as slices of the document, with no value made until one is asked for.
///
/// "Plain" is the shape peers send for most calls: an optional declaration,
/// the method name, then parameters that are scalars (string, int, i4,
/// boolean, double, base64 or untyped text) or arrays of scalars, at most
/// MaxValues parameters and as many array elements; tags written without
/// attributes, only blanks between tags where the reader passes over text,
/// no "<" in a text and no tag after the call. read() refuses every other
/// document; XMLRPCPotReader reads such a document, and gives what it gives
/// for anything. For a document that read() takes, call() is exactly the
/// dictionary that XMLRPCPotReader makes of it (the tests and the XML-RPC
/// fuzz target check that), and each value the same as its counterpart
/// there.
///
/// The view borrows the document: it must outlive every slice taken.
class XMLRPCCallView {
public:
    /// Of parameters, and of array elements; a call with more is left to the
    /// full reader.
    static constexpr std::size_t MaxValues = 16;

    enum class Type : std::uint8_t { Untyped, String, Int, Boolean, Double, Base64, Array };

    struct Value {
        Type type = Type::Untyped;
        /// The text between the tags, without blanks around it, entities
        /// still in it; empty for an array.
        std::string_view text;
        /// For an array: where its elements stand (see elementOf()).
        std::uint8_t first = 0;
        std::uint8_t count = 0;

        bool isText() const { return type == Type::String || type == Type::Untyped; }
    };

    /// Takes `document` when it is a plain call; false otherwise (the view
    /// then holds nothing).
    bool read(std::string_view document);

    /// The method name, entities replaced as the full reader replaces them.
    std::string_view methodName() const { return m_methodName; }
    std::size_t paramCount() const { return m_paramCount; }
    const Value& param(std::size_t index) const { return m_params[index]; }
    /// Element `index` (below array.count) of the array `array`, as written
    /// (see element() for the full reader's count).
    const Value& elementOf(const Value& array, std::size_t index) const { return m_elements[array.first + index]; }

    /// The text of a string or untyped value as the full reader keeps it:
    /// a string's entities replaced (in `scratch` when it has any), an
    /// untyped text as it is.
    static std::string_view textOf(const Value& value, std::string& scratch);

    /// The value the full reader makes of `value`.
    Pot valueOf(const Value& value) const;
    /// Element `index` of the array value `array` as the full reader counts
    /// them (it leaves out elements that make no value); null past the end.
    Pot element(const Value& array, std::size_t index) const;
    /// The dictionary {"MethodName": text, "Params": array} of the call.
    Pot call() const;

private:
    // Holds nothing: no method name, no parameters.
    void clear();
    bool readValue(XMLTagCursor& cursor, Value& value, bool arrayAllowed);

    std::string_view m_methodName;
    // The method name when it has entities to replace.
    std::string m_methodNameText;
    // In place, without allocation: a view made for each request costs
    // nothing but its reading.
    std::array<Value, MaxValues> m_params;
    std::array<Value, MaxValues> m_elements;
    std::size_t m_paramCount = 0;
    std::size_t m_elementCount = 0;
};

} // namespace quarn
