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

namespace vexlo::test {

// For test programs whose code reaches the process-wide registry or folders: one
// ScopedXdgHome for the whole run, so the program's settings stay away from the user's.
// Call it from a namespace-scope initialiser; a second call does nothing.
bool UseXdgHomeForWholeRun();

} // namespace vexlo::test
