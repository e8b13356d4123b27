/*
 * Checks the process-wide state that Qt WebEngine depends on before it loads: the switches in an
 * environment variable and the shared OpenGL context. The flag tests edit the real environment, so
 * their fixture empties the variable first and puts it back afterwards. The context test follows
 * one pointer from the start through the QApplication to the sharing call, and those steps must
 * stay in that order.
 */
#include "platform/ui/webengine_setup.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

using namespace vexlo::platform::ui;

namespace {

// Keeps the engine's switches of the test program as they were.
class ChromiumFlagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied before unsetenv, which may invalidate the pointer. If the variable was not set,
        // m_saved stays without a value and TearDown unsets it again.
        if (const char* value = std::getenv(kVariable))
            m_saved = value;
        ::unsetenv(kVariable);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv(kVariable, m_saved->c_str(), 1);
        else
            ::unsetenv(kVariable);
    }
    static std::string Flags()
    {
        const char* value = std::getenv(kVariable);
        return value ? value : "";
    }

    static constexpr const char* kVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
    std::optional<std::string> m_saved;
};

TEST_F(ChromiumFlagsTest, AddsSwitchOnceAndKeepsTheOthers)
{
    AddChromiumFlag("--no-sandbox");
    EXPECT_EQ(Flags(), "--no-sandbox");
    AddChromiumFlag("--no-sandbox");
    EXPECT_EQ(Flags(), "--no-sandbox");

    ::setenv(kVariable, "  --disable-gpu   --lang=de ", 1);
    // Outer blanks are dropped and one blank precedes the new switch, but the three between the
    // old switches stay.
    AddChromiumFlag("--no-sandbox");
    EXPECT_EQ(Flags(), "--disable-gpu   --lang=de --no-sandbox");
    AddChromiumFlag("--lang=de");
    EXPECT_EQ(Flags(), "--disable-gpu   --lang=de --no-sandbox");
    AddChromiumFlag("");
    EXPECT_EQ(Flags(), "--disable-gpu   --lang=de --no-sandbox");
}

TEST_F(ChromiumFlagsTest, SandboxIsTurnedOffOnlyForRoot)
{
    // The expectations follow the effective user, so the test holds for root and for an ordinary
    // account.
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(PrepareWebEngine(), root);
    EXPECT_EQ(Flags(), root ? "--no-sandbox" : "");
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

// The start sets the shared OpenGL context without making it, so the QApplication does not
// make one (which loads the OpenGL driver); the first browser, before the engine's libraries
// load, makes it, once.
TEST(WebEngineContextsTest, TheSharedContextIsMadeWhenTheEngineIsAboutToLoad)
{
    PrepareWebEngine();
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    ASSERT_NE(shared, nullptr);
    vexlo::test::EnsureQApplication();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared) << "the QApplication keeps it";
    EXPECT_FALSE(shared->isValid()) << "not made at start";
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    // The second call must keep the same context object.
    ShareOpenGLContexts();
    ShareOpenGLContexts();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

} // namespace
