#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace vexlo::test {

namespace {

// A death test's child ends with exit() inside the test, so the folders its test and the
// environment made are never destroyed: they go at exit. Each folder is kept with the
// process that made it, so a forked child's exit leaves its parent's folders alone.
struct LiveDirs
{
    std::mutex mutex;
    std::map<std::filesystem::path, pid_t> dirs;
};

LiveDirs& GetLiveDirs()
{
    // Never destroyed: the exit handler below still needs it.
    static LiveDirs* live = [] {
        auto* dirs = new LiveDirs;
        std::atexit([] {
            LiveDirs& all = GetLiveDirs();
            // An exit while another thread makes a folder leaves the folders: never a hang.
            const std::unique_lock lock(all.mutex, std::try_to_lock);
            if (!lock.owns_lock())
                return;
            for (const auto& [path, owner] : all.dirs) {
                std::error_code ec;
                if (owner == ::getpid())
                    std::filesystem::remove_all(path, ec);
            }
            all.dirs.clear();
        });
        return dirs;
    }();
    return *live;
}

} // namespace

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexlo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    LiveDirs& live = GetLiveDirs();
    const std::lock_guard lock(live.mutex);
    live.dirs.emplace(m_path, ::getpid());
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    LiveDirs& live = GetLiveDirs();
    const std::lock_guard lock(live.mutex);
    live.dirs.erase(m_path);
}

ScopedXdgHome::ScopedXdgHome()
{
    const char* names[4] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                            "XDG_RUNTIME_DIR"};
    const char* sub[4] = {"data", "config", "state", "runtime"};
    for (int i = 0; i < 4; ++i) {
        const char* old = std::getenv(names[i]);
        m_saved[i] = {names[i], old != nullptr, old ? old : ""};
        auto dir = m_dir.path() / sub[i];
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        ::setenv(names[i], dir.c_str(), 1);
    }
}

ScopedXdgHome::~ScopedXdgHome()
{
    for (auto& s : m_saved) {
        if (s.had)
            ::setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

namespace {

class XdgHomeEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { m_home = std::make_unique<ScopedXdgHome>(); }
    // The home stays until the process exits: the program's singletons write what they
    // still hold when they are destroyed at exit, and the exit handler removes the folders
    // after them.
    void TearDown() override {}

private:
    std::unique_ptr<ScopedXdgHome> m_home;
};

} // namespace

bool UseXdgHomeForWholeRun()
{
    static const bool registered =
        ::testing::AddGlobalTestEnvironment(new XdgHomeEnvironment) != nullptr;
    return registered;
}

} // namespace vexlo::test
