// A phone plug-in as a provider: it registers with "AddPhone" and places calls that name
// it ("Dial"), as the callback requests do.

#include "administration/rights_manager.h"
#include "conversations/conversation_log.h"
#include "core/plugin_manager.h"
#include "core/protocol_services.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_host_services.h"
#include "telephony/phone_manager.h"
#include "tests/core/plugins/plugin_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace vexlo {
namespace {

class PhonePluginTest : public test::PluginHostFixture
{
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        InstallPhoneHostServices();
        RegisterProtocolServices();
        ConversationLog::Instance().Clear();
    }
    void TearDown() override
    {
        ConversationLog::Instance().Clear();
        PluginHostFixture::TearDown();
    }
    static bool Logged(const std::string& number)
    {
        const auto& entries = ConversationLog::Instance().GetEntries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.first.find(number) != std::string::npos;
        });
    }
};

TEST_F(PhonePluginTest, HandledDialIsAPlacedCallAndARefusedOneIsNone)
{
    ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);
    test::LogCapture log;
    EXPECT_EQ(CallAsPlugin(u"TestGood", u"AddPhone", 0, 0), 0);
    PhoneManager& phone = GetPhoneManager();
    const std::vector<std::string>& providers = phone.GetProviders();
    ASSERT_NE(std::find(providers.begin(), providers.end(), "TestGood"), providers.end());

    // The plug-in takes the call: it is placed and logged, with the normalised number.
    EXPECT_TRUE(phone.MakeCall("+48 600 700", {}, kExternalAccount, "cb7", "TestGood"));
    EXPECT_TRUE(log.Count("TestGood:dial 0048600700 cb7") == 1);
    EXPECT_TRUE(Logged("+48600700") || Logged("0048600700") || Logged("+48 600 700"));
    EXPECT_EQ(phone.GetCallId(), -1) << "the built-in phone has no call";

    // It refuses: no call, nothing logged.
    ConversationLog::Instance().Clear();
    EXPECT_FALSE(phone.MakeCall("900 100", {}, kExternalAccount, {}, "TestGood"));
    EXPECT_TRUE(log.Count("TestGood:dial 900100 (null)") == 1);
    EXPECT_TRUE(ConversationLog::Instance().GetEntries().empty());

    // A provider that is no loaded plug-in places nothing.
    EXPECT_FALSE(phone.MakeCall("600", {}, kExternalAccount, {}, "NoSuchPhone"));
}

TEST_F(PhonePluginTest, PluginThatAddsItselfAtLoadIsAProviderThatDials)
{
    test::LogCapture log;
    ASSERT_NE(LoadTestPlugin("phone_plugin"), nullptr);
    PhoneManager& phone = GetPhoneManager();
    const std::vector<std::string>& providers = phone.GetProviders();
    ASSERT_NE(std::find(providers.begin(), providers.end(), "TestPhone"), providers.end());
    // The built-in phone stays the default; a call that names the plug-in goes to it.
    EXPECT_EQ(kBuiltInPhoneProvider, phone.GetDefaultPhone());
    EXPECT_TRUE(phone.MakeCall("555 01", {}, kInternalAccount, {}, "TestPhone"));
    EXPECT_EQ(1, log.Count("TestPhone:dial 55501 (null)"));
    EXPECT_TRUE(Logged("555"));
    phone.HangUp("TestPhone");
    EXPECT_EQ(1, log.Count("TestPhone:hang up"));
}

// A callback request without a number the plug-in could call is taken by "Accept" and
// called by other means: no plug-in call serves it. Its "Hang up" ends it as the operator
// says, never left "calling" for good because the plug-in took a hang-up of nothing; also
// when a new link lists it again in between (the list is made anew, the phone's calls are
// not).
TEST_F(PhonePluginTest, RequestTakenByAcceptIsEndedByItsHangUp)
{
    test::LogCapture log;
    ASSERT_NE(LoadTestPlugin("phone_plugin"), nullptr);
    // The requests, the setting, the link, the right and the default phone go back as they
    // were, whatever the test ends with.
    struct Restore
    {
        SessionContext& session = GetSessionContext();
        const std::string setting = session.settings.GetStringSetting("UseDefaultPhoneForCallback");
        const bool signedIn = session.signedIn;
        ~Restore()
        {
            GetCallbackManager().Clear();
            session.settings.SetAt("UseDefaultPhoneForCallback", setting);
            session.signedIn = signedIn;
            GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
            GetPhoneManager().SetDefaultPhone(kBuiltInPhoneProvider, false);
        }
    } restore;
    SessionContext& session = restore.session;
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(phone.SetDefaultPhone("TestPhone", false));
    GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
    session.settings.SetAt("UseDefaultPhoneForCallback", "1");
    session.signedIn = true;
    CallbackManager& callbacks = GetCallbackManager();
    const auto list = [&](const std::string& id, const char* state) {
        return callbacks.AddOrUpdate(id, "phone", "", "", "Marta", "", "pl", state, "", "", "", "",
                                     "");
    };
    // What happens to the list between "Accept" and "Hang up".
    struct Case
    {
        const char* name;
        std::function<void(const std::string& id)> between;
    };
    const Case cases[] = {
        {"the same list", [](const std::string&) {}},
        {"listed again after a new link",
         [&](const std::string& id) {
             callbacks.Clear();
             callbacks.SetExpectedCount(1);
             ASSERT_NE(nullptr, list(id, "calling"));
         }},
        {"listed again after two new links",
         [&](const std::string& id) {
             for (int link = 0; link < 2; ++link) {
                 callbacks.Clear();
                 callbacks.SetExpectedCount(2);
                 ASSERT_NE(nullptr, list("other-" + id, "queued"));
                 ASSERT_NE(nullptr, list(id, "calling"));
             }
         }},
    };
    int at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "cb" + std::to_string(++at);
        callbacks.SetExpectedCount(0);
        ASSERT_NE(nullptr, list(id, "queued"));
        ASSERT_TRUE(callbacks.IsPhoneUsable());

        callbacks.RunMenuCommand(id, kCallbackMenuCall);
        EXPECT_EQ("calling", callbacks.Find(id)->GetProperty("state"));
        c.between(id);
        callbacks.RunMenuCommand(id, kCallbackMenuHangup);
        EXPECT_EQ("call endedbyagent", callbacks.Find(id)->GetProperty("state"));
        EXPECT_EQ(0, log.Count("TestPhone:hang up"));
    }
}

} // namespace
} // namespace vexlo
