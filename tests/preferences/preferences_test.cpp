/*
 * Drives the settings object through simulated program starts and checks what its map, the
 * registry object and the registry file hold after each step. The fixture gives each test a
 * temporary folder with one registry file; a start rereads that file and builds the settings over
 * it, so a value survives from one start to the next only by having reached the file. Tests seed
 * the registry before a start, or change settings and start again, then compare. The remaining
 * tests cover the protocol key text, which needs no registry, and the plug-in service, which
 * answers from the process-wide session settings and therefore has to put them back.
 */
#include "core/settings/preferences.h"

#include "core/host_services.h"
#include "core/plugin_manager.h"
#include "core/program_folders.h"
#include "core/service_registry.h"
#include "platform/registry/registry.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

using namespace vexlo;

namespace {

// The session record's settings object and the login profiles use the process-wide
// registry under the XDG config folder: keep this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// A settings object over a registry file of its own, as at a start of the program.
class PreferencesTest : public ::testing::Test
{
protected:
    // Gives tests a registry they can seed before the first Start().
    void SetUp() override { m_registry = std::make_unique<platform::Registry>(RegistryPath()); }

    // A new start: the registry is read again from its file, the settings built again.
    std::unique_ptr<Preferences> Start()
    {
        // The new registry is built before the assignment destroys the old one, so seeded values
        // must already be in the file at this point. Settings from an earlier Start() were built
        // over the old object and must not reach for the registry after this.
        m_registry = std::make_unique<platform::Registry>(RegistryPath());
        return std::make_unique<Preferences>(*m_registry);
    }

    std::string RegistryPath() const { return (m_dir.path() / "registry.json").string(); }
    std::string Stored(const std::string& key) const
    {
        // The fallback text tells a key that was never stored from one stored as empty. This reads
        // the registry object, not the file.
        return m_registry->GetString("Settings", key, "<missing>");
    }

    // Declared before the registry so that it is destroyed after it: the folder outlives the
    // object working on a file inside it.
    test::TempDir m_dir;
    std::unique_ptr<platform::Registry> m_registry;
};

} // namespace

TEST_F(PreferencesTest, FirstStartHoldsExactlyTheDefaults)
{
    auto settings = Start();
    // The exact count makes a new default show up here. The same number is expected after
    // SetDefaultSettings and LoadAll, and SaveAll's 101 builds on it, so these change together.
    EXPECT_EQ(settings->GetSettings().size(), 100u);
    // The sound defaults are full paths that depend on the program folder, so the expected texts
    // are put together at run time.
    const std::string sounds = GetProgramFolder(kSoundsFolder);
    const struct
    {
        const char* key;
        std::string value;
    } cases[] = {
        {"Language", "1033"},
        {"RibbonStyle", "34634"},
        {"Theme", "6"},
        {"DayEnd", "960"},
        {"DefaultServerAddress", kBuiltInServerHost},
        {"Sound_IncomingChat", sounds + "incoming chat.wav"},
        {"Sound_IncomingMessage", sounds + "incoming message.wav"},
        {"Sound_Dial", sounds + "dial.wav"},
        {"PrivateChatsSave", "1"},
        {"Communicator", "1"},
        {"MinimizeLiteRibbonNew", "1"},
        {"MinimizeRibbon", "0"},
        {"QuickAccessBelowRibbon", "0"},
        {"UseLDAP", "0"},
        {"LogFileNumber", "0"},
        {"Style", ""},
        {"CollapsedMetaRizerod", ""},
    };
    for (const auto& c : cases) {
        std::string value;
        // The return value matters for keys whose default is empty, such as Style: a missing key
        // would leave the text empty too and pass the comparison below.
        EXPECT_TRUE(settings->Lookup(c.key, &value)) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

TEST_F(PreferencesTest, RibbonStateIsBackAtItsDefaultsOnEveryStart)
{
    {
        // All three values are set to the opposite of their default and written through, so the
        // next start finds them in the file. The block ends this settings object before its
        // registry is replaced.
        auto settings = Start();
        settings->SetIntSetting("MinimizeRibbon", 1, true);
        settings->SetIntSetting("QuickAccessBelowRibbon", 1, true);
        settings->SetIntSetting("MinimizeLiteRibbonNew", 0, true);
    }
    auto settings = Start();
    // Read before anything is saved or loaded: building the settings has itself written the
    // defaults over the stored values.
    EXPECT_EQ(Stored("MinimizeRibbon"), "0");
    EXPECT_EQ(Stored("QuickAccessBelowRibbon"), "0");
    EXPECT_EQ(Stored("MinimizeLiteRibbonNew"), "1");
    // Loading would bring the 1 back if the start had reset the map alone and left the registry as
    // it was.
    settings->LoadSettingFromRegistry("MinimizeRibbon");
    EXPECT_EQ(settings->GetIntSetting("MinimizeRibbon"), 0);
    // Only these three are written at once; the others wait for the save.
    EXPECT_EQ(Stored("Language"), "<missing>");
}

TEST_F(PreferencesTest, BoolSettingIsTrueOnlyForTextReadingAsOne)
{
    auto settings = Start();
    const struct
    {
        // The results fit a leading integer compared with exactly 1: "1abc" reads as 1 and is
        // true, while "11" reads as 11 and "2" as 2, so both are false although not zero.
        const char* text;
        bool value;
    } cases[] = {
        {"1", true},   {"01", true},   {" 1", true}, {"1abc", true}, {"+1", true},  {"2", false},
        {"-1", false}, {"yes", false}, {"", false},  {"0", false},   {"11", false},
    };
    for (const auto& c : cases) {
        settings->SetAt("Flag", c.text);
        EXPECT_EQ(settings->GetBoolSetting("Flag"), c.value) << '"' << c.text << '"';
    }
    EXPECT_FALSE(settings->GetBoolSetting("NoSuchKey"));
}

TEST_F(PreferencesTest, IntSettingReadsLeadingDigits)
{
    auto settings = Start();
    const struct
    {
        // Numbers out of range stop at the nearest limit instead of wrapping: cut to 32 bits,
        // 99999999999 would come out as 1215752191.
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  42abc", 42},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"\t\n 3", 3},
    };
    for (const auto& c : cases) {
        settings->SetAt("Number", c.text);
        // Starts at a value no case expects, so a 0 in the result was really written by the call.
        int value = -1;
        EXPECT_TRUE(settings->GetIntSetting("Number", &value)) << c.text;
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    // A missing key also sets the output to 0. The return value alone separates it from a present
    // text without digits, such as "abc".
    int value = -1;
    EXPECT_FALSE(settings->GetIntSetting("NoSuchKey", &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(settings->GetIntSetting("NoSuchKey"), 0);
    EXPECT_EQ(settings->GetStringSetting("NoSuchKey"), "");
}

TEST_F(PreferencesTest, WriteThroughStoresAtOnceOtherwiseOnlyInTheMap)
{
    auto settings = Start();
    // The last argument chooses write-through: with false the new value stays in the map until a
    // save.
    settings->SetIntSetting("TipIndex", 7, false);
    EXPECT_EQ(settings->GetStringSetting("TipIndex"), "7");
    EXPECT_EQ(Stored("TipIndex"), "<missing>");
    settings->SetIntSetting("TipIndex", -8, true);
    EXPECT_EQ(Stored("TipIndex"), "-8");

    // Writing a key the map does not hold creates no entry, not even an empty one.
    settings->WriteSettingToRegistry("NoSuchKey");
    EXPECT_EQ(Stored("NoSuchKey"), "<missing>");

    // The value reaches the file, not just the registry object in memory.
    platform::Registry reread(RegistryPath());
    EXPECT_EQ(reread.GetString("Settings", "TipIndex"), "-8");
}

TEST_F(PreferencesTest, StoredValuesOverlayTheDefaultsButEmptyOnesDoNot)
{
    // An empty stored text does not count as a value, so the default 1033 has to survive the load
    // below.
    m_registry->SetString("Settings", "Language", "");
    m_registry->SetString("Settings", "AutoLogin", "2");
    m_registry->SetString("Settings", "Theme", "3");
    auto settings = Start();
    for (const char* key : {"Language", "AutoLogin", "Theme", "Style"})
        settings->LoadSettingFromRegistry(key);
    EXPECT_EQ(settings->GetStringSetting("Language"), "1033");
    EXPECT_EQ(settings->GetStringSetting("AutoLogin"), "2");
    // The stored "2" does replace the default, yet it is not the 1 that a true setting needs.
    EXPECT_FALSE(settings->GetBoolSetting("AutoLogin"));
    EXPECT_EQ(settings->GetIntSetting("Theme"), 3);
    EXPECT_EQ(settings->GetStringSetting("Style"), "");
}

TEST_F(PreferencesTest, LanguageCodeComesFromTheLowWordOfLanguage)
{
    auto settings = Start();
    const struct
    {
        // Texts without a usable number, here the empty one and "german", fall back to English.
        const char* language;
        const char* code;
    } cases[] = {
        {"1045", "pl"}, {"1055", "tr"},   {"1029", "cs"},
        {"1033", "en"}, {"66581", "pl"}, // 0x10415: the low 16 bits are 1045
        {"", "en"},     {"german", "en"},
    };
    for (const auto& c : cases) {
        settings->SetAt("Language", c.language);
        EXPECT_EQ(settings->GetLanguageCode(), c.code) << c.language;
    }
    // With the key gone altogether the same fallback applies.
    settings->RemoveKey("Language");
    EXPECT_EQ(settings->GetLanguageCode(), "en");
}

TEST_F(PreferencesTest, InstallForCurrentUserIsReadOnceWhenBuilt)
{
    EXPECT_FALSE(Start()->IsInstallForCurrentUser());
    m_registry->SetString("InstallOptions", "InstallForCurrentUser", "1");
    auto settings = Start();
    EXPECT_TRUE(settings->IsInstallForCurrentUser());
    // Changes the registry under a living settings object, which must go on answering with the
    // value it took when built.
    m_registry->SetString("InstallOptions", "InstallForCurrentUser", "0");
    EXPECT_TRUE(settings->IsInstallForCurrentUser());
    // This start replaces the registry that the object above was built over, so it comes last.
    EXPECT_FALSE(Start()->IsInstallForCurrentUser());
}

TEST_F(PreferencesTest, ImProtocolListKeepsEachIdOnce)
{
    auto settings = Start();
    settings->AddImProtocol(2, "MSN");
    settings->AddImProtocol(12, "Jabber");
    // The same id under another name must not make a second entry; otherwise the single removal
    // below would leave one behind and the id would still be found.
    settings->AddImProtocol(2, "MSN again");
    EXPECT_TRUE(settings->HasImProtocol(2));
    EXPECT_TRUE(settings->HasImProtocol(12));
    settings->RemoveImProtocol(2);
    EXPECT_FALSE(settings->HasImProtocol(2));
    // Removing an id that is not in the list leaves the others alone.
    settings->RemoveImProtocol(99);
    EXPECT_TRUE(settings->HasImProtocol(12));
}

TEST_F(PreferencesTest, SetDefaultSettingsDropsKeysWithoutDefault)
{
    auto settings = Start();
    settings->SetAt("CollapsedSomeList", "a\r\n");
    settings->SetAt("Language", "1045");
    // Goes back to exactly the default set rather than laying defaults over the current map, so
    // the extra key disappears as well.
    settings->SetDefaultSettings();
    // A null output asks just whether the key is present.
    EXPECT_FALSE(settings->Lookup("CollapsedSomeList", nullptr));
    EXPECT_EQ(settings->GetStringSetting("Language"), "1033");
    EXPECT_EQ(settings->GetSettings().size(), 100u);
}

TEST_F(PreferencesTest, LoadAllOverlaysEveryDefaultedKeyButNoOther)
{
    m_registry->SetString("Settings", "Language", "1045");
    m_registry->SetString("Settings", "Theme", "3");
    // "0" is a real value and replaces the default "1"; only empty text is passed over.
    m_registry->SetString("Settings", "PrivateChatsSave", "0");
    m_registry->SetString("Settings", "Style", "Silver");
    m_registry->SetString("Settings", "CollapsedSomeList", "a;b");
    auto settings = Start();
    settings->LoadAll();
    EXPECT_EQ(settings->GetStringSetting("Language"), "1045");
    EXPECT_EQ(settings->GetLanguageCode(), "pl");
    EXPECT_EQ(settings->GetIntSetting("Theme"), 3);
    EXPECT_FALSE(settings->GetBoolSetting("PrivateChatsSave"));
    EXPECT_EQ(settings->GetStringSetting("Style"), "Silver");
    // Only keys with a default are read back: a key made later lives for one session.
    EXPECT_FALSE(settings->Lookup("CollapsedSomeList", nullptr));
    EXPECT_EQ(settings->GetSettings().size(), 100u);
}

TEST_F(PreferencesTest, SaveAllWritesEveryKeyAndTheNextStartReadsThemBack)
{
    {
        auto settings = Start();
        settings->LoadAll();
        settings->SetAt("Style", "Blue");
        settings->SetIntSetting("TipIndex", 4, false);
        settings->SetAt("CollapsedSomeList", "x");
        settings->SaveAll();
    }
    // Checked in the file itself, as the next start sees it.
    platform::Registry stored(RegistryPath());
    const auto names = stored.EnumValueNames("Settings");
    // The 100 defaulted keys plus CollapsedSomeList. Style and TipIndex have defaults and add
    // nothing to the count, and keys with empty text are stored too.
    EXPECT_EQ(names.size(), 101u);
    EXPECT_EQ(stored.GetString("Settings", "Style"), "Blue");
    EXPECT_EQ(stored.GetString("Settings", "TipIndex"), "4");
    EXPECT_EQ(stored.GetString("Settings", "Language"), "1033");
    EXPECT_EQ(stored.GetString("Settings", "Sound_Dial"),
              GetProgramFolder(kSoundsFolder) + "dial.wav");

    auto next = Start();
    next->LoadAll();
    EXPECT_EQ(next->GetStringSetting("Style"), "Blue");
    EXPECT_EQ(next->GetIntSetting("TipIndex"), 4);
}

TEST_F(PreferencesTest, SaveAllKeepsThePluginSettings)
{
    // The plug-in manager's sections go through the same registry access: what a plug-in
    // stored is there again after a save and a new start.
    auto settings = Start();
    settings->LoadAll();
    GetPluginManager().SetPluginSettingText(u"spell", u"Dictionary", u"en_US");
    settings->SaveAll();
    // Changed after the save on purpose: the manager outlives the settings objects, so without
    // this the final check would pass on text still in memory instead of text read back.
    GetPluginManager().SetPluginSettingText(u"spell", u"Dictionary", u"changed");
    auto next = Start();
    next->LoadAll();
    EXPECT_EQ(GetPluginManager().GetPluginSettingText(u"spell", u"Dictionary"),
              std::optional<std::u16string>(u"en_US"));
}

TEST(ProtocolKeyTest, FixedNetworksKeepTheirKeysOthersCarryIdAndName)
{
    const struct
    {
        // Ids 1 to 3 ignore the given name. The last id lies above 2147483647, so it survives the
        // round trip only if it is handled as unsigned.
        std::uint32_t id;
        const char* name;
        const char* key;
    } made[] = {
        {1, "anything", "VEXLO"},
        {2, "", "MSN"},
        {3, "ICQ", "ICQ"},
        {12, "Jabber", "proxyim_12_Jabber"},
        {4000000000u, "Big", "proxyim_4000000000_Big"},
    };
    for (const auto& c : made) {
        EXPECT_EQ(MakeProtocolKey(c.id, c.name), c.key);
        EXPECT_EQ(ProtocolIdFromKey(c.key), c.id) << c.key;
    }
    const struct
    {
        // An id of 0 stands for a key that cannot be read. An empty name after the second
        // underscore is still accepted.
        const char* key;
        std::uint32_t id;
    } read[] = {
        {"proxyim_12_", 12},
        {"proxyim_7x_Name", 7},    // the leading digits count
        {"proxyim_Jabber", 0},     // no second underscore
        {"proxyim__Jabber", 0},    // nothing between the underscores
        {"proxyim_abc_Jabber", 0}, // no digits
        {"msn", 0},                // keys compare case included
        {"Proxyim_12_Jabber", 0},
        {"", 0},
    };
    for (const auto& c : read)
        EXPECT_EQ(ProtocolIdFromKey(c.key), c.id) << c.key;
}

TEST_F(PreferencesTest, SettingsPropertyAnswersTheLanguageCodeAndTheKeys)
{
    auto settings = Start();
    settings->SetAt("Language", "1029");
    std::string value;
    EXPECT_TRUE(settings->GetSettingsProperty("LanguageString", &value));
    EXPECT_EQ(value, "cs");
    // The language code is worked out from Language when asked for and is not a key in the map.
    EXPECT_FALSE(settings->Lookup("LanguageString", nullptr));
    EXPECT_TRUE(settings->GetSettingsProperty("Theme", &value));
    EXPECT_EQ(value, "6");
    EXPECT_FALSE(settings->GetSettingsProperty("NoSuchKey", &value));
}

TEST(SettingsPropertyServiceTest, PluginsGetTheSessionSettingsAndTheLanguageCode)
{
    // Both registrations have to come before the first InvokeService call below.
    RegisterHostServices();
    RegisterSettingsPropertyService();
    GetSessionContext().settings.SetAt("Language", "1055");
    const auto ask = [](const char16_t* name, std::u16string* answer) {
        PluginText text{nullptr};
        const auto result =
            InvokeService("GetSettingsProperty", reinterpret_cast<platform::WPARAM>(name),
                          reinterpret_cast<platform::LPARAM>(&text), 0);
        *answer = text.text ? std::u16string(text.text) : u"<none>";
        // The answer has been copied into a string of its own by now, so the plug-in text can be
        // released.
        plugin_text_free(&text);
        return result;
    };
    std::u16string answer;
    EXPECT_EQ(ask(u"LanguageString", &answer), 1);
    EXPECT_EQ(answer, u"tr");
    EXPECT_EQ(ask(u"Language", &answer), 1);
    EXPECT_EQ(answer, u"1055");
    // A missing key answers 0 and leaves the caller's text empty.
    EXPECT_EQ(ask(u"NoSuchKey", &answer), 0);
    EXPECT_EQ(answer, u"");
    // The session settings are shared by the whole process, so the changed language is undone
    // before other tests can see it.
    GetSessionContext().settings.SetDefaultSettings();
    ServiceRegistryShutdown();
}
