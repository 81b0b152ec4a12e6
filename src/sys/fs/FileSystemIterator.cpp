/*
 * Lists one directory through a readdir stream, building each entry path from the stored directory
 * and the entry name. next() closes the stream as soon as it runs out, and m_current mirrors
 * whatever next() last returned.
 */
#include "sys/fs/FileSystemIterator.h"

#include <cstring>

namespace quarn {

FileSystemIterator::FileSystemIterator(const Path& directory) : m_directory(directory)
{
    m_stream = opendir(directory.nativeText().c_str());
}

FileSystemIterator::~FileSystemIterator()
{
    if (m_stream)
        closedir(m_stream);
}

std::optional<Path> FileSystemIterator::next()
{
    while (m_stream) {
        struct dirent* entry = readdir(m_stream);
        if (!entry) {
            // Closing at the end makes every later call skip the loop and return nothing at once.
            closedir(m_stream);
            m_stream = nullptr;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The entry is built from a fresh copy of the directory path, so the previous entry's name
        // never lingers.
        m_current = m_directory;
        m_current.append(entry->d_name);
        return m_current;
    }
    m_current = Path();
    return std::nullopt;
}

} // namespace quarn
