// A well-formed plug-in: reports what it receives through "PluginLog" and calls host
// services on the tests' behalf, so they run with this plug-in as the sender.

#include "sdk/cplugin.h"
#include "tests/core/plugins/test_plugin_calls.h"

#include <cstdint>
#include <string>

namespace {

std::u16string Number(std::uintptr_t value)
{
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return text;
}

std::u16string Signed(std::int32_t value)
{
    const std::int64_t wide = value;
    return wide < 0 ? u"-" + Number(static_cast<std::uintptr_t>(-wide))
                    : Number(static_cast<std::uintptr_t>(wide));
}

class GoodPlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    int OnLoad() override
    {
        CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(u"loaded"));
        return 0;
    }

    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        const std::u16string command = name ? name : u"";
        if (command == u"Refuse")
            return 1;
        if (command == u"OnCommand" && value == 1 && data) {
            // A command relayed from another operator: reported, and refused when its text A
            // says so.
            const auto* relayed = reinterpret_cast<const RelayedPluginCommandRecord*>(data);
            if (relayed->size != sizeof(RelayedPluginCommandRecord))
                return 1;
            const std::u16string textA = relayed->textA ? relayed->textA : u"";
            m_report = u"relayed " + Number(relayed->senderKind) + u" " +
                       (relayed->sender ? relayed->sender : u"") + u" " + textA + u" " +
                       Number(static_cast<std::uintptr_t>(relayed->number)) + u" " +
                       (relayed->textB ? relayed->textB : u"");
            CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
            return textA == u"refuse" ? 1 : 0;
        }
        if (command == u"OnCommand" && value == 0 && data) {
            // A command this plug-in sent was not carried out: reported with its number and
            // failure code (a sign when negative).
            const auto* failed = reinterpret_cast<const RelayedPluginFailureRecord*>(data);
            if (failed->size != sizeof(RelayedPluginFailureRecord))
                return 1;
            m_report = u"failed " + std::u16string(failed->sender ? failed->sender : u"") + u" " +
                       Signed(failed->number) + u" " + Signed(failed->failureCode);
            CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
            return 0;
        }
        if (command == u"Dial") {
            // A call through this plug-in as a phone provider: reported with its number and
            // callback id; a number that begins with "9" is refused.
            const auto* number = reinterpret_cast<const char16_t*>(value);
            const auto* callback = reinterpret_cast<const char16_t*>(data);
            m_report = u"dial " + std::u16string(number ? number : u"(null)") + u" " +
                       (callback ? callback : u"(null)");
            CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
            return number && number[0] == u'9' ? 1 : 0;
        }
        if (command == u"Echo") {
            if (data)
                *reinterpret_cast<std::intptr_t*>(data) = static_cast<std::intptr_t>(value) + 1;
            return 0;
        }
        if (command == u"CallService" || command == u"CallServiceAsync") {
            auto* call = reinterpret_cast<vexlo::test::TestServiceCall*>(data);
            const auto* service = reinterpret_cast<const char16_t*>(value);
            call->result = command == u"CallService"
                               ? CallHost(service, call->value, call->data)
                               : CallHostAsync(service, call->value, call->data);
            return 0;
        }
        if (command == u"Press" && data) {
            // A command-bar button's press: its record, as the plug-in sees it.
            const auto* press = reinterpret_cast<const ButtonPressRecord*>(data);
            m_report = u"press " + Number(value) + u" size " + Number(press->size) + u" at " +
                       Number(static_cast<std::uintptr_t>(press->x)) + u"," +
                       Number(static_cast<std::uintptr_t>(press->y)) + u" parameter " +
                       (press->parameter ? press->parameter : u"(null)") + u" " +
                       Number(press->reserved1) + u" " + Number(press->reserved2);
            CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
            return 0;
        }
        m_report = u"received " + command + u" " + Number(value) + u" " + Number(data);
        CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(m_report.c_str()));
        return 0;
    }

    int OnUnload() override
    {
        // The host window is gone by now: this call must be refused.
        m_unloadCall = CallHost(u"PluginLog", 0, reinterpret_cast<std::uintptr_t>(u"unloading"));
        return 0;
    }

private:
    PluginInfo m_info{sizeof(PluginInfo), u"TestGood",     u"Test plug-in", 0x01020304,
                      u"Test product",    u"Test company", u"(c) test",     2};
    std::u16string m_report;
    int m_unloadCall = -1;
};

GoodPlugin g_plugin;

} // namespace
