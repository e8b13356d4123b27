#pragma once

// A Unix-domain socket path holds at most 107 bytes. The program's channel name is long,
// and the runtime folder of ScopedXdgHome lies deep under the temporary folder, so tests
// that publish a window point XDG_RUNTIME_DIR at a short private folder of their own while
// they live (children started meanwhile inherit it).

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlo::test {

class ScopedShortRuntimeFolder final
{
public:
    ScopedShortRuntimeFolder()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            m_had = true;
            m_old = old;
        }
        char pattern[] = "/tmp/vxr-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~ScopedShortRuntimeFolder()
    {
        if (m_had)
            ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScopedShortRuntimeFolder(const ScopedShortRuntimeFolder&) = delete;
    ScopedShortRuntimeFolder& operator=(const ScopedShortRuntimeFolder&) = delete;

private:
    std::string m_path;
    bool m_had = false;
    std::string m_old;
};

} // namespace vexlo::test
