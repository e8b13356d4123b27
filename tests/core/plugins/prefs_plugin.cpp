// A plug-in with a preferences page: on load it registers page 1 with one control of every
// kind (and one of an unknown kind), the options of its radio group and combo, and a value
// for each control that has one. Built twice under two names with the
// same page and control numbers (PREFS_PLUGIN_B).

#include "sdk/cplugin.h"

#include <cstdint>

#ifdef PREFS_PLUGIN_B
// Describes a preferences page in two constant tables and sends them to the host during OnLoad:
// first the page, then its controls, then options and values, so that each record refers to
// something already announced. The name and tag differ between the two builds while all numbers
// stay equal, so only the plug-in's identity tells their controls apart. Both macros must stay
// string literals, because the tag is joined to its neighbour: "Spelling " and "A" become
// "Spelling A".
#define PREFS_PLUGIN_NAME u"TestPrefsB"
#define PREFS_PLUGIN_TAG u"B"
#else
#define PREFS_PLUGIN_NAME u"TestPrefsA"
#define PREFS_PLUGIN_TAG u"A"
#endif

namespace {

struct Control
{
    std::uint32_t id;
    const char16_t* text;
    std::uint32_t kind;
    std::uint32_t count;
    const char16_t* command;
};

// The kind is the id minus one in each row, so ids 1 to 12 cover kinds 0 to 11. Only control 5 has
// a count, 3, which matches its three option rows in kValues.
const Control kControls[] = {
    {1, u"Spelling " PREFS_PLUGIN_TAG, 0, 0, nullptr},
    {2, u"Checking", 1, 0, nullptr},
    {3, nullptr, 2, 0, nullptr},
    {4, u"Check as you type", 3, 0, nullptr},
    {5, u"Language", 4, 3, nullptr},
    {6, u"Dictionary", 5, 0, nullptr},
    {7, u"Custom words", 6, 0, nullptr},
    {8, u"Suggestions", 7, 0, nullptr},
    {9, u"Service key", 8, 0, nullptr},
    {10, u"Recheck after", 9, 0, nullptr},
    {11, u"Open the word list", 10, 0, u"WordList"},
    {12, u"Unknown kind", 11, 0, nullptr},
};

struct Value
{
    std::uint32_t control;
    const char16_t* text;
    std::uint8_t option;
};

// Rows with option 1 add a choice and rows with option 0 set the value. Control 5 gets English,
// Deutsch and Francais, then Deutsch as its value, so the choices must come before the row that
// picks one.
const Value kValues[] = {
    {4, u"1", 0},       {5, u"English", 1},
    {5, u"Deutsch", 1}, {5, u"Francais", 1},
    {5, u"Deutsch", 0}, {6, u"small", 1},
    {6, u"medium", 1},  {6, u"large", 1},
    {6, u"medium", 0},  {7, u"vexlo " PREFS_PLUGIN_TAG, 0},
    {8, u"5", 0},       {9, u"secret", 0},
    {10, u"90", 0},
};

class PrefsPlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnLoad() override
    {
        ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), nullptr, 1, u"Spelling " PREFS_PLUGIN_TAG,
                               0};
        // The results of these calls are not looked at, so a refused control, such as the unknown
        // kind, does not make the load fail.
        CallHost(u"AddPreferencesPage", 0, reinterpret_cast<std::uintptr_t>(&page));
        for (const Control& control : kControls) {
            ZTPREFERENCESITEM item{sizeof(ZTPREFERENCESITEM),
                                   nullptr,
                                   1,
                                   control.id,
                                   control.text,
                                   control.kind,
                                   0,
                                   control.count,
                                   control.command};
            CallHost(u"AddPreferencesControl", 0, reinterpret_cast<std::uintptr_t>(&item));
        }
        for (const Value& value : kValues) {
            // Copies at most 63 characters into 64 zeroed ones, which keeps the terminator. The
            // buffer lasts for one pass of the loop, so the pointer in the pair is good only
            // during the call.
            char16_t buffer[64] = {};
            for (int i = 0; value.text[i] != 0 && i < 63; ++i)
                buffer[i] = value.text[i];
            PreferencesPair pair{sizeof(PreferencesPair), nullptr, value.control,
                                 PluginText{buffer}, value.option};
            CallHost(u"SetPreferenceValue", 0, reinterpret_cast<std::uintptr_t>(&pair));
        }
        return 0;
    }

    int OnCommand(const char16_t*, std::uintptr_t, std::uintptr_t) override { return 0; }

private:
    PluginInfo m_info{sizeof(PluginInfo),  PREFS_PLUGIN_NAME, u"Preferences test", 0x01000000,
                      u"Preferences test", u"Test company",   u"(c) test",         2};
};

PrefsPlugin g_plugin;

} // namespace
