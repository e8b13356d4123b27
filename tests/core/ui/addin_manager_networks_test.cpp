// The Add-ons Manager's network tab signed in to the scripted test server: a network enabled
// or disabled there is stored in the list of enabled networks on the server, which the next
// sign-in reads, and the window says when it could not be stored.

#include "administration/rights_manager.h"
#include "controls/report_control.h"
#include "core/line_escape.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "preferences/private_fields.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/server_lines.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";
constexpr const char* kProtocolsKey = "10";
constexpr std::uint32_t kNetworkId = 77;
// Texts of the network rows' notes.
constexpr std::uint32_t kDownloadedTextId = 34318;
constexpr std::uint32_t kNotStoredTextId = 61472;

class AddinNetworksTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        ForgetNetworks();
    }

    void TearDown() override
    {
        delete m_dialog.data();
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        ForgetNetworks();
    }

    // The settings object outlives the tests: no network carries over.
    static void ForgetNetworks()
    {
        Preferences& settings = GetSessionContext().settings;
        std::vector<std::uint32_t> ids;
        for (const Preferences::ImProtocol& protocol : settings.GetImProtocols())
            ids.push_back(protocol.id);
        for (std::uint32_t id : ids)
            settings.RemoveImProtocol(id);
    }

    // Signs in as an operator whose list of enabled networks holds the built-in network.
    bool SignInWithNetworks()
    {
        const ProcTable dictionary{{{"1", "ZENTRAVO", "im", "$"},
                                    {"4", "name", "text", "$"},
                                    {kProtocolsKey, "protocol_accounts", "private", "$"}}};
        const ProcTable profile{
            {{kOwnId, "1", kLogin}, {kOwnId, "4", "Olga"}, {kOwnId, kProtocolsKey, "VEXLO,Vexlo"}},
            3};
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", dictionary));
            server.Always(testserver::ProcRule("getMyProfile", profile));
            server.Always(testserver::ProcRule("getRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            server.Always(testserver::ProcRule("setRizerodProperty", ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
        });
        UseProfile(kLogin);
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; }) &&
               WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    // The window on its network tab, offered the built-in network and one named so.
    void OpenWith(const std::string& name)
    {
        RightsManager& rights = GetRightsManager();
        rights.SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1");
        rights.SetRight("APPLICATION_OBJ_PROTOCOLS_MANAGER", "1");
        m_dialog = new AddinManagerDlg;
        ASSERT_TRUE(m_dialog->Create(AddinManagerDlg::IDD, nullptr));
        GetSessionContext().settings.SetAddinManager(m_dialog);
        const AddinNetworks networks{{1, "Vexlo"}, {kNetworkId, name}};
        platform::SendMessage(m_dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 2,
                              reinterpret_cast<platform::LPARAM>(&networks));
        m_dialog->SelectTabByKey(AddinManagerDlg::kNetworkTabKey);
    }

    ReportRecord* NetworkRecord() const
    {
        for (const auto& record : m_dialog->GetNetworkList().GetRecords()) {
            if (record->GetItem(0)->GetItemData() == kNetworkId)
                return record.get();
        }
        return nullptr;
    }

    void SelectNetwork()
    {
        ReportControl& list = m_dialog->GetNetworkList();
        m_dialog->UpdateSelection(list.FindRow(NetworkRecord()));
    }

    // Enables the network as the window does: the gateway's pictures of it complete it.
    void EnableNetwork()
    {
        SelectNetwork();
        m_dialog->OnEnabled();
        const AddinNetworkImages images{kNetworkId, {1, 2, 3}};
        platform::SendMessage(m_dialog->GetMessageWindow(), WM_ADDIN_PROTOCOLS, 3,
                              reinterpret_cast<platform::LPARAM>(&images));
    }

    std::string Note() const
    {
        const ReportRecord* record = NetworkRecord();
        const PreviewItem* note = record ? record->GetItemPreview() : nullptr;
        return note ? note->GetCaption().toStdString() : std::string();
    }

    // The last list of enabled networks the server received; empty when none.
    std::string StoredOnServer() const
    {
        std::string value;
        for (const std::string& line : m_server->GetReceivedLines()) {
            std::vector<std::string> fields = test::SplitServerLine(line);
            for (std::string& field : fields)
                UnescapeWideField(field);
            if (fields.size() > 5 && fields[0] == "VAZO0084C" &&
                fields[2] == "setRizerodProperty" && fields[3] == kOwnId &&
                fields[4] == kProtocolsKey)
                value = fields[5];
        }
        return value;
    }

    // The networks the next sign-in enables from the list the server received, as
    // "id:name": the own contact takes the value as the sign-in's profile rows bring it.
    static std::vector<std::string> ReadBack(const std::string& stored)
    {
        EXPECT_TRUE(
            GetRizerodsPort().ApplyPropertyRow(kOwnId, kProtocolsKey, stored, false, false));
        Preferences& settings = GetSessionContext().settings;
        const std::vector<Preferences::ImProtocol> kept = settings.GetImProtocols();
        ForgetNetworks();
        ApplyProtocolAccounts(settings);
        std::vector<std::string> read;
        for (const Preferences::ImProtocol& protocol : settings.GetImProtocols())
            read.push_back(std::to_string(protocol.id) + ":" + protocol.name);
        ForgetNetworks();
        for (const Preferences::ImProtocol& protocol : kept)
            settings.AddImProtocol(protocol.id, protocol.name);
        return read;
    }

    testserver::RightsBackend m_rights;
    QPointer<AddinManagerDlg> m_dialog;
};

// A gateway names its networks as it likes: whatever the name, enabling and disabling the
// network in the window changes the list the server keeps, and that list reads back as the
// operator left it.
TEST_F(AddinNetworksTest, EnablingAndDisablingANetworkIsStoredOnTheServer)
{
    ASSERT_TRUE(SignInWithNetworks());
    std::vector<std::string> names = {"Jabber", "Jab;ber,x"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // A gateway's name is text up to its first NUL, converted from UTF-16. A line break
        // comes back from the server as CR LF, whatever the value: a matter of the line
        // protocol, not of this list.
        if (row.validUtf8 && row.singleLine && row.text.find('\0') == std::string::npos)
            names.push_back(row.text);
    }
    Preferences& settings = GetSessionContext().settings;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        ForgetNetworks();
        settings.AddImProtocol(1, "Vexlo");
        OpenWith(name);

        EnableNetwork();
        ASSERT_TRUE(settings.HasImProtocol(kNetworkId));
        EXPECT_EQ(Note(), LoadResString(kDownloadedTextId));
        ASSERT_TRUE(WaitUntil([this] { return !StoredOnServer().empty(); }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_EQ(ReadBack(StoredOnServer()), (std::vector<std::string>{"1:Vexlo", "77:" + name}));

        SelectNetwork();
        m_dialog->OnDisabled();
        EXPECT_FALSE(settings.HasImProtocol(kNetworkId));
        EXPECT_EQ(Note(), "");
        ASSERT_TRUE(WaitUntil([this] { return StoredOnServer() == "VEXLO,Vexlo"; }))
            << StoredOnServer();
        EXPECT_EQ(ReadBack(StoredOnServer()), (std::vector<std::string>{"1:Vexlo"}));
        delete m_dialog.data();
    }
}

// Not signed in, or the link gone: the change holds for this run, and the network's row says
// the server did not keep it, so the next sign-in brings the old list back.
TEST_F(AddinNetworksTest, AChangeTheServerDidNotKeepIsTold)
{
    struct Case
    {
        const char* name;
        bool signIn;
        bool enable;
    };
    const std::string notStored = LoadResString(kNotStoredTextId);
    ASSERT_FALSE(notStored.empty());
    Preferences& settings = GetSessionContext().settings;
    // The signed-in cases come last: the link goes once, before the first of them.
    for (const Case& c :
         {Case{"not signed in, disable", false, false}, Case{"not signed in, enable", false, true},
          Case{"link gone, disable", true, false}, Case{"link gone, enable", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.signIn && !m_server) {
            ASSERT_TRUE(SignInWithNetworks());
            DisconnectServer();
            platform::PumpMessages();
        }
        ForgetNetworks();
        settings.AddImProtocol(1, "Vexlo");
        if (!c.enable)
            settings.AddImProtocol(kNetworkId, "Jabber");
        OpenWith("Jabber");
        if (c.enable) {
            EnableNetwork();
            EXPECT_TRUE(settings.HasImProtocol(kNetworkId));
        } else {
            SelectNetwork();
            m_dialog->OnDisabled();
            EXPECT_FALSE(settings.HasImProtocol(kNetworkId));
        }
        EXPECT_EQ(Note(), notStored);
        EXPECT_TRUE(m_dialog->IsRestartNeeded());
        if (m_server) {
            EXPECT_EQ(StoredOnServer(), "");
        }
        delete m_dialog.data();
    }
}

} // namespace
} // namespace vexlo
