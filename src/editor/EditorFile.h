#pragma once

#include "base/object/Object.h"
#include "base/pot/PotString.h"

namespace quarn {

/// A file the IDE watches for the editor: its full name as the path layer
/// spells it, and the identifier under which the IDE knows it (the "PIP" of
/// the IDE's requests).
class EditorFile : public Object {
public:
    QUARN_OBJECT(EditorFile);

    EditorFile() = default;
    EditorFile(const PotString& fileName, const PotString& fileKey) : m_fileName(fileName), m_fileKey(fileKey) {}

    const PotString& fileName() const { return m_fileName; }
    const PotString& fileKey() const { return m_fileKey; }

private:
    PotString m_fileName;
    PotString m_fileKey;
};

} // namespace quarn
