#include "shell/language_manager.h"

#include "core/host_services.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "server/session_context.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {
namespace {

const bool kXdgHome = test::UseXdgHomeForWholeRun();

// A string id the built-in table has ("General") and a menu id the test owns.
constexpr std::uint32_t kGeneralTextId = 34081;
constexpr unsigned kTestMenuId = 61999;

std::string LanguageFile(const std::string& attributes, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resource " + attributes + ">\n" + body +
           "</resource>\n";
}

class LanguageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterHostServices();
        SubscribeEvent(u"LanguageChanged", [this](platform::WPARAM langId, platform::LPARAM) {
            events.push_back(static_cast<int>(langId));
            return platform::LRESULT(1);
        });
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t color) {
            std::lock_guard lock(m_logMutex);
            if (color == kLogRed)
                redLines.push_back(line);
        });
        platform::MenuResources::Instance().Register(
            kTestMenuId,
            *platform::ParseMenuResource("POPUP \"Built-in\" { MENUITEM \"A\", 1 }", nullptr));
    }

    void TearDown() override
    {
        // Back to the built-in texts and menus for the tests that follow.
        if (manager.GetCurrentLanguage() != 1033) {
            EXPECT_TRUE(manager.LoadLanguageFile("", 1033));
        }
        SetLanguageTexts(nullptr);
        platform::MenuResources::Instance().Unregister(kTestMenuId);
        GetProgramLog().SetViewSink(nullptr);
        ServiceRegistryShutdown();
    }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir.path() / name, std::ios::binary) << text;
    }

    void Enum() { manager.EnumLanguagesIn(m_dir.str() + "/"); }
    std::filesystem::path PathOf(const std::string& name) const { return m_dir.path() / name; }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : manager.GetLanguages())
            names.push_back(entry.name);
        return names;
    }

    std::vector<std::string> RedLines()
    {
        std::lock_guard lock(m_logMutex);
        return redLines;
    }

    static std::string MenuCaption(unsigned id)
    {
        const std::optional<platform::Menu> menu = platform::LoadMenu(id);
        if (!menu)
            return "(none)";
        return menu->GetMenuString(0, platform::MF_BYPOSITION);
    }

    CLanguageManager manager;
    std::vector<int> events;
    std::vector<std::string> redLines;

private:
    test::TempDir m_dir;
    std::mutex m_logMutex;
};

TEST_F(LanguageManagerTest, AnEmptyFolderListsOnlyTheBuiltInEnglish)
{
    EXPECT_EQ(manager.GetShortName(), "en") << "before any switch";
    Enum();
    ASSERT_EQ(manager.GetLanguages().size(), 1u);
    const CLanguageManager::Entry& english = manager.GetLanguages()[0];
    EXPECT_EQ(english.name, "English");
    EXPECT_EQ(english.path, "");
    EXPECT_EQ(english.langId, "1033");
    EXPECT_EQ(english.shortName, "en");
    EXPECT_EQ(manager.GetShortName(), "en");
}

TEST_F(LanguageManagerTest, ListsNamedReadableFilesSortedByNameCaseSensitively)
{
    Write("pl.xml", LanguageFile(R"(Language="Polski" LANGID="1045" Short="pl")", ""));
    Write("cz.xml", LanguageFile(R"(Language="Čeština" LANGID="1029" Short="cs")", ""));
    Write("de.xml", LanguageFile(R"(Language="deutsch" LANGID="1031" Short="de")", ""));
    Write("fr.xml", LanguageFile(R"(Language="Français" LANGID="1036" Short="fr")", ""));
    // Not listed: no name, not XML, another root, another extension.
    Write("anon.xml", LanguageFile(R"(LANGID="1040" Short="it")", ""));
    Write("broken.xml", "<resource Language=\"Broken\" LANGID=\"1041\"");
    Write("other.xml", "<strings Language=\"Other\" LANGID=\"1042\"/>");
    Write("notes.txt", LanguageFile(R"(Language="Text" LANGID="1043" Short="tx")", ""));
    Enum();
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"English", "Français", "Polski", "deutsch", "Čeština"}));
    const std::vector<std::string> red = RedLines();
    ASSERT_EQ(red.size(), 2u);
    EXPECT_NE(red[0].find("Failed to read the language file: "), std::string::npos) << red[0];
}

TEST_F(LanguageManagerTest, SwitchingInstallsTheTextsAndMenusStoresAndAnnouncesIt)
{
    Write("de.xml",
          LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")",
                       "<string id=\"34081\">Allgemein &amp; mehr</string>\n"
                       "<menu id=\"61999\">POPUP \"Datei\" { MENUITEM \"B\", 2 }</menu>\n"));
    Enum();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Deutsch", "English"}));
    ASSERT_TRUE(manager.SetLanguage(1033, false));
    events.clear();

    ASSERT_TRUE(manager.SetLanguage(1031, true));
    EXPECT_EQ(LoadResString(kGeneralTextId), "Allgemein & mehr");
    EXPECT_EQ(LoadResString(18), "&Show") << "what the file lacks stays English";
    EXPECT_EQ(MenuCaption(kTestMenuId), "Datei");
    EXPECT_EQ(manager.GetCurrentLanguage(), 1031);
    EXPECT_EQ(manager.GetShortName(), "de");
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("Language"), 1031);
    EXPECT_EQ(events, std::vector<int>{1031});

    // Again the same: nothing happens, nothing is announced.
    EXPECT_FALSE(manager.SetLanguage(1031, true));
    EXPECT_EQ(events, std::vector<int>{1031});

    // Back to English: the built-in texts and menus return.
    ASSERT_TRUE(manager.SetLanguage(1033, true));
    EXPECT_EQ(LoadResString(kGeneralTextId), "General");
    EXPECT_EQ(MenuCaption(kTestMenuId), "Built-in");
    EXPECT_EQ(events, (std::vector<int>{1031, 1033}));
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("Language"), 1033);
}

// The language pop-up and the language control of a bar get one item per language, the
// current one ticked; the control's items go right after it.
TEST_F(LanguageManagerTest, LanguageMenuAndControlListTheLanguagesWithTheCurrentTicked)
{
    Write("de.xml", LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")", ""));
    Enum();
    ASSERT_TRUE(manager.SetLanguage(1033, false));
    const auto describe = [](const platform::Menu& menu) {
        std::vector<std::string> items;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const platform::UINT id = menu.GetMenuItemID(i);
            const bool ticked =
                menu.GetMenuState(id, platform::MF_BYCOMMAND) & platform::MF_CHECKED;
            items.push_back(
                std::to_string(id) + " " +
                menu.GetMenuString(static_cast<platform::UINT>(i), platform::MF_BYPOSITION) +
                (ticked ? " *" : ""));
        }
        return items;
    };
    platform::Menu popup;
    manager.FillLanguageMenu(popup);
    EXPECT_EQ(describe(popup), (std::vector<std::string>{"39800 Deutsch", "39801 English *"}));

    platform::Menu bar;
    bar.AppendMenu(platform::MF_STRING, 100, "Before");
    bar.AppendMenu(platform::MF_STRING, 34612, "[languages]");
    bar.AppendMenu(platform::MF_STRING, 101, "After");
    manager.FillLanguageControl(bar, 1);
    EXPECT_EQ(describe(bar),
              (std::vector<std::string>{"100 Before", "34612 [languages]", "39800 Deutsch",
                                        "39801 English *", "101 After"}));
}

// Of two files of one LANGID the first by name is tried first; when it cannot be installed
// the second is, and the failed one leaves nothing of itself behind.
TEST_F(LanguageManagerTest, AFailingFileOfALangIdFallsBackToTheNextOfTheSameId)
{
    Write("a.xml", LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")",
                                "<string id=\"34081\">Kaputt</string>\n"
                                "<menu id=\"61999\">POPUP \"Datei\" { MENUITEM </menu>\n"));
    Write("b.xml", LanguageFile(R"x(Language="Deutsch (Schweiz)" LANGID="1031" Short="ch")x",
                                "<string id=\"34081\">Allgemein</string>\n"));
    Enum();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Deutsch", "Deutsch (Schweiz)", "English"}));
    ASSERT_TRUE(manager.SetLanguage(1031, false));
    EXPECT_EQ(LoadResString(kGeneralTextId), "Allgemein");
    EXPECT_EQ(MenuCaption(kTestMenuId), "Built-in");
    EXPECT_EQ(manager.GetShortName(), "de") << "the first entry of the id names it";
    EXPECT_EQ(events, std::vector<int>{1031});
    const std::vector<std::string> red = RedLines();
    ASSERT_FALSE(red.empty());
    EXPECT_NE(red[0].find("Failed to load language file: "), std::string::npos) << red[0];
    EXPECT_NE(red[0].find("a.xml"), std::string::npos) << red[0];
}

TEST_F(LanguageManagerTest, ALangIdWhoseFilesAllFailKeepsTheCurrentLanguage)
{
    Write("x.xml", LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")",
                                "<string>no id</string>\n"));
    Enum();
    ASSERT_TRUE(manager.SetLanguage(1033, false));
    events.clear();
    EXPECT_FALSE(manager.SetLanguage(1031, true));
    EXPECT_FALSE(manager.SetLanguage(1040, true)) << "a LANGID no entry has";
    EXPECT_EQ(manager.GetCurrentLanguage(), 1033);
    EXPECT_EQ(LoadResString(kGeneralTextId), "General");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("Language"), 1033);
}

// A switch that finds nothing to install says why, file by file: the file listed at the
// start may be gone or broken since, or the language may not be listed at all. A switch
// that succeeds, or asks for the current language, has nothing to tell.
TEST_F(LanguageManagerTest, ASwitchThatInstallsNothingSaysWhy)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path& file)> afterListing;
        std::uint16_t langId;
        std::vector<std::string> expected; // pieces of the failure, in order
    };
    const std::vector<Case> cases = {
        {"removed",
         [](const auto& file) { std::filesystem::remove(file); },
         1031,
         {"de.xml", ": ", "File was not found"}},
        {"emptied",
         [](const auto& file) { std::ofstream(file, std::ios::trunc); },
         1031,
         {"de.xml", ": ", "No document element found"}},
        {"menu broken",
         [](const auto& file) {
             std::ofstream(file, std::ios::trunc)
                 << LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")",
                                 "<menu id=\"61999\">POPUP \"Datei\" { MENUITEM </menu>\n");
         },
         1031,
         {"de.xml", ": ", "menu 61999"}},
        {"not listed", [](const auto&) {}, 1040, {"no file of this language is installed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("de.xml", LanguageFile(R"(Language="Deutsch" LANGID="1031" Short="de")",
                                     "<string id=\"34081\">Allgemein</string>\n"));
        Enum();
        ASSERT_TRUE(manager.LoadLanguageFile("", 1033));
        c.afterListing(PathOf("de.xml"));
        events.clear();
        EXPECT_FALSE(manager.SetLanguage(c.langId, true));
        const std::string failure = manager.GetSwitchFailure();
        std::size_t at = 0;
        for (const std::string& piece : c.expected) {
            at = failure.find(piece, at);
            EXPECT_NE(at, std::string::npos) << "\"" << piece << "\" in " << failure;
        }
        EXPECT_EQ(manager.GetCurrentLanguage(), 1033);
        EXPECT_EQ(LoadResString(kGeneralTextId), "General");
        EXPECT_TRUE(events.empty());
    }
    // Asking for the current language is no failure, and a switch clears the last one.
    EXPECT_FALSE(manager.SetLanguage(1033, true));
    EXPECT_EQ(manager.GetSwitchFailure(), "");
    EXPECT_FALSE(manager.SetLanguage(1040, true));
    ASSERT_NE(manager.GetSwitchFailure(), "");
    Write("it.xml", LanguageFile(R"(Language="Italiano" LANGID="1040" Short="it")", ""));
    Enum();
    EXPECT_TRUE(manager.SetLanguage(1040, true));
    EXPECT_EQ(manager.GetSwitchFailure(), "");
    // The stored choice back to English, as the tests after this one start with it.
    EXPECT_TRUE(manager.SetLanguage(1033, true));
}

TEST_F(LanguageManagerTest, AnEmptyListSwitchesNothing)
{
    EXPECT_FALSE(manager.SetLanguage(1033, false));
    EXPECT_TRUE(events.empty());
}

TEST_F(LanguageManagerTest, TheListStopsAtTheNumberOfLanguageCommands)
{
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "L%03d", i);
        Write(std::string(name) + ".xml",
              LanguageFile("Language=\"" + std::string(name) + "\" LANGID=\"" +
                               std::to_string(2000 + i) + "\" Short=\"x\"",
                           ""));
    }
    Enum();
    EXPECT_EQ(manager.GetLanguages().size(), CLanguageManager::kMaxLanguages + 1);
}

TEST_F(LanguageManagerTest, TheProgramsTranslationsFolderIsRead)
{
    const std::string folder = GetProgramFolder(kTranslationsFolder);
    const std::string path = folder + "test-language.xml";
    std::ofstream(path) << LanguageFile(R"(Language="Testisch" LANGID="1099" Short="tt")", "");
    manager.EnumLanguages();
    std::filesystem::remove(path);
    EXPECT_EQ(Names(), (std::vector<std::string>{"English", "Testisch"}));
    EXPECT_EQ(manager.GetLanguages()[1].path, path);
}

// The sample translation loads whole, and translates only ids the program has.
TEST_F(LanguageManagerTest, TheSampleTranslationLoadsAndNamesOnlyKnownIds)
{
    const std::string sample = std::string(VEXLO_TEST_SHELL_DATA_DIR) + "deutsch.xml";
    Write("deutsch.xml", [&] {
        std::ifstream in(sample, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    Enum();
    ASSERT_EQ(Names(), (std::vector<std::string>{"Deutsch", "English"}));
    EXPECT_EQ(manager.GetLanguages()[0].langId, "1031");
    EXPECT_EQ(manager.GetLanguages()[0].shortName, "de");

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(sample.c_str()));
    std::vector<std::uint32_t> ids;
    for (const pugi::xml_node node : document.child("resource").children("string")) {
        const std::uint32_t id = node.attribute("id").as_uint();
        EXPECT_FALSE(LoadResString(id).empty()) << "the program has no text " << id;
        ids.push_back(id);
    }
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(manager.SetLanguage(1031, false));
    EXPECT_EQ(LoadResString(kGeneralTextId), "Allgemein");
    EXPECT_TRUE(RedLines().empty());
}

// Polish and Czech set their locales where installed; numbers keep the "C" form whatever
// the language, so that texts written with printf stay readable by the program.
TEST(RuntimeLocaleTest, NumbersKeepTheirFormInEveryLanguage)
{
    for (std::uint16_t langId : {1045, 1029, 1033}) {
        SCOPED_TRACE(langId);
        SetRuntimeLocale(langId);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1.5");
    }
    if (SetRuntimeLocale(1045)) {
        const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
        EXPECT_EQ(messages.rfind("pl_PL", 0), 0u) << messages;
    }
    SetRuntimeLocale(1033);
    std::setlocale(LC_ALL, "C");
}

} // namespace
} // namespace vexlo
