#pragma once

#include <filesystem>
#include <string>

namespace vexlo::test {

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir final
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Points the XDG data, config, state and runtime folders at fresh temporary folders for
// the lifetime of the object (and of children started meanwhile), then restores them.
class ScopedXdgHome final
{
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    ScopedXdgHome(const ScopedXdgHome&) = delete;
    ScopedXdgHome& operator=(const ScopedXdgHome&) = delete;

    const std::filesystem::path& root() const { return m_dir.path(); }

private:
    TempDir m_dir;
    struct Saved
    {
        std::string name;
        bool had;
        std::string value;
    };
    Saved m_saved[4];
};

} // namespace vexlo::test
