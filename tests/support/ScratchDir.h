#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quarn::testsupport {

/// A fresh directory under $TMPDIR (or /tmp), named `prefix` and a unique
/// suffix, removed with everything in it when the object goes. The path is
/// empty when the directory could not be made.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "quarn-test")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = std::filesystem::canonical(pattern).string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace quarn::testsupport
