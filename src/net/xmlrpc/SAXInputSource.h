#pragma once

#include "base/object/Object.h"
#include "base/pot/PotString.h"

#include <string_view>

namespace quarn {

/// A document for a SAXParser: its whole text. Copies of the text share
/// it, so making a source costs no copy of the document.
class SAXInputSource : public Object {
public:
    QUARN_OBJECT(SAXInputSource);

    SAXInputSource() = default;
    explicit SAXInputSource(PotString text) : m_text(std::move(text)) {}

    void setText(PotString text) { m_text = std::move(text); }
    /// The whole document; valid while this source lives unchanged.
    std::string_view text() const { return m_text.view(); }

private:
    PotString m_text;
};

} // namespace quarn
