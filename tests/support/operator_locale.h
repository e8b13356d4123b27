#pragma once

#include "tests/support/temp_home.h"

#include <clocale>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace vexlo::test {

// Puts the C library into an operator's locale (as the toolkit does at its start with the
// operator's LANG) for the lifetime of the object, then back into the one before. The
// locale is compiled into a private folder, so no installed locale and no root is needed;
// Active() is false when that cannot be done (no localedef), and the caller skips.
//   ScopedOperatorLocale german("de_DE"); // decimal comma
//   ScopedOperatorLocale turkish("tr_TR"); // toupper('i') is not 'I'
class ScopedOperatorLocale final
{
public:
    explicit ScopedOperatorLocale(const std::string& language)
    {
        const char* before = std::setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        if (const char* path = std::getenv("LOCPATH"))
            m_locPath = path;
        m_hadLocPath = std::getenv("LOCPATH") != nullptr;
        const std::string name = language + ".UTF-8";
        const std::string folder = Folder().str();
        ::setenv("LOCPATH", folder.c_str(), 1);
        if (!Compiled().count(name)) {
            const std::string command = "localedef -i " + language + " -f UTF-8 " + folder + "/" +
                                        name + " >/dev/null 2>&1";
            Compiled()[name] = std::system(command.c_str()) == 0;
        }
        m_active = Compiled()[name] && std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ScopedOperatorLocale()
    {
        std::setlocale(LC_ALL, m_before.c_str());
        if (m_hadLocPath)
            ::setenv("LOCPATH", m_locPath.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    ScopedOperatorLocale(const ScopedOperatorLocale&) = delete;
    ScopedOperatorLocale& operator=(const ScopedOperatorLocale&) = delete;

    bool Active() const { return m_active; }

private:
    // One folder for the whole test run: compiling a locale takes a moment.
    static TempDir& Folder()
    {
        static TempDir folder;
        return folder;
    }
    static std::map<std::string, bool>& Compiled()
    {
        static std::map<std::string, bool> compiled;
        return compiled;
    }

    std::string m_before;
    std::string m_locPath;
    bool m_hadLocPath = false;
    bool m_active = false;
};

} // namespace vexlo::test
