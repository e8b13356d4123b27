// A sample add-on: on load it adds an item to the visitors and to the contacts menu, a
// ribbon button and an entry with a drop-down menu to the chat participant menu; each of
// them answers with a message box naming what was chosen.

#include "sdk/cplugin.h"

#include <cstdint>
#include <string>

namespace {

constexpr int kSide = 16;

// One object carries the whole add-on: OnLoad registers the entries with the host, and all four
// name the command "Greet", so OnCommand is the single place that answers them. The records passed
// to the host point into this object's members, so it has to stay in place while they are in use.
class AddOnPlugin final : public vexlo::sdk::CPlugin
{
public:
    AddOnPlugin()
    {
        // A green disc on a transparent ground.
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // Doubled coordinates keep the centre, which lies between pixels 7 and 8, in whole
                // numbers: x = 7 gives -1 and x = 8 gives 1. In row 7, x = 1 gives 169 + 1 = 170,
                // within 196, while x = 0 gives 225 + 1 and stays transparent.
                const int dx = 2 * x - kSide + 1;
                const int dy = 2 * y - kSide + 1;
                m_pixels[y * kSide + x] = dx * dx + dy * dy <= 14 * 14 ? 0xFF2E9E44u : 0u;
            }
        }
    }

    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnLoad() override
    {
        ZTMENUITEM visitors{sizeof(ZTMENUITEM),  nullptr, 1,       u"Send greeting",
                            ZTMENUITEM_VISITORS, 0,       &m_icon, u"Greet"};
        CallHost(u"AddRizerodsMenuItem", 0, reinterpret_cast<std::uintptr_t>(&visitors));
        ZTMENUITEM contacts{
            sizeof(ZTMENUITEM), nullptr, 2, u"Greet contact", 0, 0, &m_icon, u"Greet"};
        CallHost(u"AddRizerodsMenuItem", 0, reinterpret_cast<std::uintptr_t>(&contacts));

        ZTTOOLBARITEM button{};
        button.size = sizeof(ZTTOOLBARITEM);
        button.number = 1;
        button.caption = u"Greeting";
        button.tooltip = u"Show the sample add-on's greeting";
        button.icon = &m_icon;
        button.command = u"Greet";
        CallHost(u"AddToolbarItem", 0, reinterpret_cast<std::uintptr_t>(&button));

        // The copy keeps the button's size, number, tooltip, icon and command; only what differs
        // is set below.
        ZTTOOLBARITEM participant = button;
        participant.plugin = m_info.name;
        participant.caption = u"Greet in";
        participant.dropDown = &m_languages;
        CallHost(u"AddChatBarItem", 0, reinterpret_cast<std::uintptr_t>(&participant));
        return 0;
    }

    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t) override
    {
        // The null test comes first because building a string from a null pointer is undefined.
        if (!name || std::u16string(name) != u"Greet")
            return 1;
        std::u16string text = u"Hello from the sample add-on";
        if (value == 1)
            text += u" (English)";
        else if (value == 2)
            text += u" (Deutsch)";
        // The record borrows the text's buffer, so the suffix is appended before this and the
        // string outlives the call.
        MessageBoxRecord box{sizeof(MessageBoxRecord), nullptr, text.c_str(),
                             u"Sample add-on",         0,       nullptr};
        CallHost(u"MessageBox", 0, reinterpret_cast<std::uintptr_t>(&box));
        return 0;
    }

private:
    PluginInfo m_info{sizeof(PluginInfo), u"TestAddOn",    u"Sample add-on", 0x01000000,
                      u"Sample add-on",   u"Test company", u"(c) test",      2};
    std::uint32_t m_pixels[kSide * kSide] = {};
    PluginIcon m_icon{sizeof(PluginIcon), kSide, kSide, m_pixels};
    PluginMenuEntry m_languageEntries[2] = {{1, u"English", 0, nullptr},
                                            {2, u"Deutsch", 0, nullptr}};
    // The count must match the length of m_languageEntries.
    PluginMenu m_languages{sizeof(PluginMenu), 2, m_languageEntries};
};

AddOnPlugin g_plugin;

} // namespace
