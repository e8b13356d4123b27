#include "platform/ui/icons.h"
#include "tests/support/fresh_process.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace vexlo;

namespace {

namespace fs = std::filesystem;

// The data folders of the environment name the installed icon themes. A relative entry names
// no folder of the desktop's (it would be looked up from wherever the program was started),
// so it is ignored, while the absolute ones are still searched.
TEST(IconThemeTest, OnlyAbsoluteDataFoldersAreSearched)
{
    test::EnsureQApplication();
    const test::TempDir dir;
    fs::create_directories(dir.path() / "relative/share/icons");
    fs::create_directories(dir.path() / "absolute/share/icons");
    const QString absolute = QString::fromStdString((dir.path() / "absolute/share/icons").string());
    // The theme is set up once a process: the check needs one where it was not yet.
    test::ExpectInFreshProcess([&] {
        ASSERT_EQ(::chdir(dir.str().c_str()), 0);
        const std::string dataDirs = "relative/share:" + (dir.path() / "absolute/share").string();
        ::setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
        platform::ui::EnsureIconTheme();
        const QStringList paths = QIcon::themeSearchPaths();
        for (const QString& path : paths)
            EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
        EXPECT_TRUE(paths.contains(absolute)) << paths.join(u':').toStdString();
    });
}

} // namespace
