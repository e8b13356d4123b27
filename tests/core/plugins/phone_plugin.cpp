// A phone plug-in: registers itself as a phone provider ("AddPhone") when it loads, says it is
// registered ("IsRegistered") and takes every "Dial", "Hangup" and "Hold", reporting each
// through "PluginLog". The demo offers it beside the built-in phone.

#include "sdk/cplugin.h"

#include <string>

namespace {

class PhonePlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnLoad() override
    {
        CallHost(u"AddPhone", 0, 0);
        return 0;
    }

    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        const std::u16string command = name ? name : u"";
        if (command == u"Dial") {
            const auto* number = reinterpret_cast<const char16_t*>(value);
            const auto* callback = reinterpret_cast<const char16_t*>(data);
            m_report = u"dial " + std::u16string(number ? number : u"(null)") + u" " +
                       (callback ? callback : u"(null)");
        } else if (command == u"IsRegistered") {
            // Always ready to call.
            if (auto* registered = reinterpret_cast<int*>(data))
                *registered = 1;
            return 0;
        } else if (command == u"Hangup" || command == u"Hold") {
            m_report = command == u"Hangup" ? u"hang up" : (value ? u"hold" : u"resume");
        } else {
            return 1;
        }
        CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
        return 0;
    }

private:
    PluginInfo m_info{sizeof(PluginInfo), u"TestPhone",    u"Test phone", 0x01000000,
                      u"Test product",    u"Test company", u"(c) test",   2};
    std::u16string m_report;
};

PhonePlugin g_plugin;

} // namespace
