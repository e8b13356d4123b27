#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace vexlo::test {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexlo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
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
    void TearDown() override { m_home.reset(); }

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
