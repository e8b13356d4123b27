#pragma once

// Shared by the markup control tests: the application object, a private XDG home for the
// settings and folders, element lookup by type, and where screenshots go.

#include "controls/markup/markup_element.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {

// A page's parse errors on one line, for assertion messages.
inline std::string Joined(const std::vector<std::string>& errors)
{
    std::string text;
    for (const std::string& e : errors)
        text += e + "; ";
    return text;
}

inline void EnsureApplication()
{
    vexlo::test::EnsureQApplication();
}

// The settings and program folders of the session live under the XDG folders: keep the
// tests' away from the user's.
class MarkupXdgEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!m_home)
            m_home = std::make_unique<ScopedXdgHome>();
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<ScopedXdgHome> m_home;
};

// One for the whole test program, however many files include this.
inline ::testing::Environment* const kMarkupXdgEnvironment =
    ::testing::AddGlobalTestEnvironment(new MarkupXdgEnvironment);

inline void FindAllByType(MarkupElement& root, const std::string& type,
                          std::vector<MarkupElement*>& found)
{
    if (root.GetTypeName() == type)
        found.push_back(&root);
    for (const auto& child : root.GetChildren())
        FindAllByType(*child, type, found);
}

inline std::vector<MarkupElement*> FindAllByType(MarkupElement* root, const std::string& type)
{
    std::vector<MarkupElement*> found;
    if (root)
        FindAllByType(*root, type, found);
    return found;
}

// The folder beside the test program where screenshots are written for people to look at.
inline QString ScreenshotPath(const char* fileName)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QString::fromLatin1(fileName);
}

} // namespace vexlo::test
