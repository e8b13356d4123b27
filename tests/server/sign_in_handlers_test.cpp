#include "server/sign_in_handlers.h"

#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/host_window.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_host.h"
#include "core/program_log.h"
#include "core/remote.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/message.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

TEST(VersionTextTest, VersionsCompareNumberByNumber)
{
    struct Row
    {
        const char* a;
        const char* b;
        int expected; // the sign
    };
    const Row rows[] = {
        {"5.5.0.12", "5.5.0.9", 1}, // text order would say older
        {"5.5.9", "5.5.10", -1},    // text order would say newer
        {"10.1", "5.5.10", 1},      // text order would say older
        {"5.5.1", "5.5.10", -1},
        {"5.5.10", "5.5.10", 0},
        {"5.5", "5.5.0.0", 0}, // missing parts are 0
        {"6.0.0.2", "6.0.0.10", -1},
        {"5.5.10-beta", "5.5.10", 0}, // a part's leading digits
        {"", "5.0", -1},
        {"$", "0", 0},
        {"4294967296.1", "4294967295.2", -1}, // huge parts saturate instead of wrapping
    };
    for (const Row& row : rows) {
        const int result = CompareVersionTexts(row.a, row.b);
        EXPECT_EQ((result > 0) - (result < 0), row.expected) << row.a << " vs " << row.b;
        const int reverse = CompareVersionTexts(row.b, row.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -row.expected) << row.b << " vs " << row.a;
    }
}

TEST(ProxySpecTest, LoginPasswordHostAndPortAreCutOutOfTheText)
{
    struct Row
    {
        const char* text;
        ProxySpec expected;
    };
    const Row rows[] = {
        {"", {"", "", "", 0}},
        {"im:pw@proxy.example.com:3128", {"im", "pw", "proxy.example.com", 3128}},
        {"im@proxy.example.com", {"im", "", "proxy.example.com", 8080}},
        {"im:pw@:1080", {"im", "pw", "1080", 8080}}, // leading separators are skipped
        {"im:pw", {"im", "pw", "", 8080}},           // no at sign: no address
        {"@host:99", {"", "", "host", 99}},
        {"a:b:c@h:1:2", {"a", "b", "h", 1}},
    };
    for (const Row& row : rows) {
        ProxySpec spec{"x", "y", "z", 1};
        ParseProxySpec(row.text, spec);
        EXPECT_EQ(spec.login, row.expected.login) << row.text;
        EXPECT_EQ(spec.password, row.expected.password) << row.text;
        EXPECT_EQ(spec.host, row.expected.host) << row.text;
        EXPECT_EQ(spec.port, row.expected.port) << row.text;
    }
}

// The handlers run on the main thread with the host services in place; boxes and popups are
// recorded instead of shown.
class SignInHandlersTest : public ::testing::Test, public MessageBoxPresenter, public SessionFrame
{
protected:
    void SetUp() override
    {
        RegisterHostServices();
        RegisterSessionServices();
        m_host = std::make_unique<HostWindow>([this](platform::HWND hwnd, platform::UINT message,
                                                     platform::WPARAM wParam,
                                                     platform::LPARAM lParam) -> platform::LRESULT {
            if (message == WM_OPERATOR_ADDED) {
                auto* login = reinterpret_cast<char*>(lParam);
                m_operatorsAdded.push_back(std::to_string(wParam) + ":" + login);
                std::free(login);
            }
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
        SetMessageBoxPresenter(this);
        SetSessionFrame(this);
        m_protocolStates.clear();
        SetHostServiceBody(
            u"SetProtocolStatus",
            [this](platform::WPARAM, platform::LPARAM data, platform::LPARAM) -> platform::LRESULT {
                m_protocolStates.push_back(reinterpret_cast<ProtocolStatusRecord*>(data)->state);
                return 0;
            });
    }
    void TearDown() override
    {
        SetHostServiceBody(u"SetProtocolStatus", nullptr);
        platform::PumpMessages();
        SetSessionFrame(nullptr);
        SetMessageBoxPresenter(nullptr);
        m_host.reset();
        GetPluginHost().Shutdown();
        SessionContext& session = GetSessionContext();
        session.loginInfo = LoginInfo();
        session.skills.clear();
        session.accountProperties.clear();
        session.xmlVersionWaiters.clear();
        session.status = kStatusOnline;
        session.signedIn = false;
        session.communicatorMode = true;
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        ProcManager::GetInstance().ClearPendingProps();
        GetOperatorStore().SetCurrent({});
    }

    static int Handle(std::string_view handler, Fields fields)
    {
        std::unique_ptr<MessageHandler> entry = CreateSignInHandler(handler);
        EXPECT_NE(entry, nullptr) << handler;
        return entry ? entry->Handle(fields, nullptr) : -1;
    }

    // MessageBoxPresenter
    int Show(const MessageBoxRequest& request) override
    {
        m_boxes.push_back(request.text);
        return IDOK;
    }
    // SessionFrame
    void UpdateStatusUI(int) override {}
    void ShowLoginDialog() override {}
    void SetLoginProgressText(const std::string&) override {}
    void CloseLoginDialog() override {}
    void ClosePreferencesWindow() override {}
    void OnSessionReady() override {}
    void ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                       const std::string& caption) override
    {
        m_popups.push_back(caption + ": " + text + " (" +
                           std::to_string(dynamic_cast<SimplePopupHandler&>(*handler).GetValue()) +
                           ")");
    }
    void ShowScheduledEventDlg() override { ++m_scheduledNotices; }
    void ApplyCommunicatorMode(bool) override {}
    void RefreshProtocolStatus(std::u16string_view, int) override {}

    std::unique_ptr<HostWindow> m_host;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_popups;
    std::vector<std::string> m_operatorsAdded;
    std::vector<int> m_protocolStates;
    int m_scheduledNotices = 0;
};

// A login reply with exactly ten arguments, as PrepareFields leaves it.
Fields LoginFields(const std::string& parameters)
{
    return {"VAZO0001R", "1001", "$", "5.0.0.0", "$", "3", "$", parameters, "6.1.0", "$", "$"};
}

TEST_F(SignInHandlersTest, TheLoginReplysParameterListFillsTheLoginRecord)
{
    struct Row
    {
        const char* parameters;
        std::string LoginInfo::*field;
        std::string expected;
    };
    const Row rows[] = {
        {"0;sys.example.com:8443", &LoginInfo::systemServerHost, "sys.example.com"},
        {"0;$;https://panel.example.com", &LoginInfo::panelServer, "https://panel.example.com"},
        // Empty entries are skipped, so the numbering goes on after them.
        {"0;;;sys;;panel", &LoginInfo::panelServer, "panel"},
        {"0;s;p;v;mail.example.com:2525", &LoginInfo::reportSmarthost, "mail.example.com:2525"},
        {"0;s;p;v;mail.example.com", &LoginInfo::reportSmarthost, "mail.example.com:25"},
        {"0;s;p;v;$:25", &LoginInfo::reportSmarthost, ""},
        {"0;s;p;v;$;$", &LoginInfo::reportMailAddress, kBuiltInReportMailAddress},
        {"0;s;p;v;$;reports@example.com", &LoginInfo::reportMailAddress, "reports@example.com"},
        {"0;s;p;v;$;$;u:p@proxy:3128;$;up;beta;files:443", &LoginInfo::fileProxy, "files:443"},
        {"0;s;p;v;$;$;u:p@proxy:3128;$;up;beta;files:443", &LoginInfo::messengerProxyHost, "proxy"},
        {"0;s;p;v;$;$;$", &LoginInfo::messengerProxyHost, ""},
        {"0;s;p;v;$;$;$;x;up;beta", &LoginInfo::betaUpdateAddress, "beta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.parameters);
        EXPECT_EQ(Handle("LoggedHandler", LoginFields(row.parameters)), 1);
        EXPECT_EQ(GetSessionContext().loginInfo.*row.field, row.expected);
    }
    // Ports: 443 and 25 when the entries name none, 8080 for a proxy without one.
    Handle("LoggedHandler", LoginFields("0;sys;p;v;relay;$;u@proxy"));
    const LoginInfo& info = GetSessionContext().loginInfo;
    EXPECT_EQ(info.systemServerPort, 443);
    EXPECT_EQ(info.reportSmarthost, "relay:25");
    EXPECT_EQ(info.messengerProxyPort, 8080);
    EXPECT_EQ(info.accountType, 3);
    EXPECT_EQ(info.serverVersion, "6.1.0");
    // Exactly ten arguments: no address, no skills, no login correction.
    EXPECT_EQ(info.customUrl, "");
    EXPECT_TRUE(GetSessionContext().skills.empty());
    EXPECT_EQ(m_protocolStates.back(), kStatusOnline);
    EXPECT_TRUE(m_boxes.empty());
}

// The ports of the login reply reach plug-ins ("SystemPort") and connections as they are read:
// only a port from 1 to 65535 is taken, anything else leaves the entry's usual port.
TEST_F(SignInHandlersTest, PortsOfTheLoginReplyAreTakenOnlyWhenTheyArePorts)
{
    struct Row
    {
        std::string port;
        int expected; // 0: the entry's usual port
    };
    std::vector<Row> rows = {
        {"8443", 8443}, {"1", 1},     {"65535", 65535}, {"0", 0},          {"-1", 0},
        {"-8443", 0},   {"65536", 0}, {"70000", 0},     {"4294967739", 0}, {"99999999999999", 0},
        {"+443", 0},    {" 443", 0},  {"443 ", 0},      {"44x3", 0},       {"0x1BB", 0},
    };
    // A ";" ends the entry (what follows is the next one): such rows would test the list.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.text.find(';') == std::string::npos)
            rows.push_back({row.text, 0});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port.substr(0, 40));
        ASSERT_EQ(Handle("LoggedHandler", LoginFields("0;sys:" + row.port + ";p;v;relay:" +
                                                      row.port + ";$;u:p@proxy:" + row.port)),
                  1);
        const LoginInfo& info = GetSessionContext().loginInfo;
        EXPECT_EQ(info.systemServerPort, row.expected ? row.expected : 443);
        EXPECT_EQ(info.reportSmarthost,
                  "relay:" + std::to_string(row.expected ? row.expected : 25));
        EXPECT_EQ(info.messengerProxyPort, row.expected ? row.expected : 8080);
        // What a plug-in asking for the system server's port is told.
        PluginText text{};
        EXPECT_EQ(InvokeService("GetSessionProperty",
                                reinterpret_cast<platform::WPARAM>(u"SystemPort"),
                                reinterpret_cast<platform::LPARAM>(&text), 0),
                  0);
        EXPECT_EQ(std::u16string(PluginTextView(text.text)),
                  row.expected ? std::u16string(platform::Utf8ToUtf16(row.port)) : u"443");
        plugin_text_free(&text);
    }
}

// The account number becomes a folder of the program's data: anything but digits stops the
// sign-in before any folder is made of it.
TEST_F(SignInHandlersTest, AnAccountNumberThatIsNoNumberStopsTheSignIn)
{
    const std::string accounts[] = {"../x",
                                    "/abs",
                                    "a/b",
                                    "..",
                                    std::string("1\0", 2),
                                    "x.desktop",
                                    "",
                                    "12 ",
                                    "../../../config/autostart"};
    for (const std::string& account : accounts) {
        m_boxes.clear();
        Fields fields = LoginFields("0;sys");
        fields[1] = account;
        EXPECT_EQ(Handle("LoggedHandler", fields), 0) << account;
        EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "") << account;
        EXPECT_EQ(m_boxes, (std::vector<std::string>{
                               "The server sent an account number that is not a number; the "
                               "sign-in stops. Tell your administrator."}))
            << account;
    }
    Fields fields = LoginFields("0;sys");
    fields[1] = "4711";
    EXPECT_EQ(Handle("LoggedHandler", fields), 1);
    EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "4711");
}

TEST_F(SignInHandlersTest, ARefusedVersionKeepsNoLoginRecord)
{
    Fields fields = LoginFields("0;sys");
    fields[1] = "4711";
    fields[3] = "99.0";
    EXPECT_EQ(Handle("LoggedHandler", fields), 0);
    fields[3] = "5.0";
    fields[8] = "5.5.9";
    EXPECT_EQ(Handle("LoggedHandler", fields), 0);
    EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "");
    EXPECT_TRUE(m_protocolStates.empty());
    EXPECT_EQ(m_boxes,
              (std::vector<std::string>{
                  "Server requires at least version \u206899.0\u2069 of the operator application. "
                  "Update the application.",
                  "This application can work only with server version 5.5.10 or "
                  "never."}));
}

TEST_F(SignInHandlersTest, TheServersLoginWinsWhenNoProfileHasIt)
{
    OperatorStore& store = GetOperatorStore();
    if (!store.Find("typed@example.com").Get())
        store.Add(new Operator("typed@example.com"));
    store.SetCurrent("typed@example.com");
    RizerodStore& rizerods = GetRizerodStore();
    rizerods.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
    rizerods.InsertRizerod("canonical@example.com", {}, true);

    Fields fields = LoginFields("0;sys");
    fields.insert(fields.end(), {"$", "$", "Canonical@Example.com", "sales,support"});
    EXPECT_EQ(Handle("LoggedHandler", fields), 1);
    EXPECT_EQ(GetCurrentOperatorId(), "canonical@example.com");
    // Under the dictionary's key (the login setup then asks for the dictionary again).
    EXPECT_EQ(rizerods.FindRizerod("canonical@example.com")->GetProperty("4"),
              "canonical@example.com");
    EXPECT_EQ(GetSessionContext().skills, (std::vector<std::string>{"sales", "support"}));
    store.GetCurrent()->SetId("typed@example.com");
}

// A domain sign-in types the principal, while the server answers with the account's login,
// which an earlier sign-in may have kept a profile of: the session runs as that login all
// the same, or its own contact, folders and roles are looked up under the principal.
TEST_F(SignInHandlersTest, TheServersLoginWinsAlsoWhenAProfileHasIt)
{
    OperatorStore& store = GetOperatorStore();
    for (const char* id : {"operator@vexlo.test", "operator@example.com"}) {
        if (!store.Find(id).Get())
            store.Add(new Operator(id));
    }
    store.SetCurrent("operator@vexlo.test");
    GetRizerodStore().AddDictionaryRow("4", "ZENTRAVO", "im", "$");

    Fields fields = LoginFields("0;sys");
    fields.insert(fields.end(), {"$", "$", "Operator@Example.com", "sales"});
    EXPECT_EQ(Handle("LoggedHandler", fields), 1);
    EXPECT_EQ(GetCurrentOperatorId(), "operator@example.com");
    EXPECT_EQ(store.GetCurrent(), store.Find("operator@example.com").Get());
    // Both profiles are kept.
    EXPECT_NE(store.Find("operator@vexlo.test").Get(), nullptr);

    AssignOperatorRef(nullptr, store);
    store.Remove("operator@vexlo.test");
    store.Remove("operator@example.com");
}

// The profile kept from an earlier sign-in may name another server or proxy than the one
// this session was just made with (the server moved): the session's file transfers and
// their domain proofs, which read the current profile, go where the session went.
TEST_F(SignInHandlersTest, TheKeptProfileOfTheServersLoginTakesTheConnectionSignedInWith)
{
    OperatorStore& store = GetOperatorStore();
    for (const char* id : {"operator@vexlo.test", "operator@example.com"}) {
        if (!store.Find(id).Get())
            store.Add(new Operator(id));
    }
    Operator* kept = store.Find("operator@example.com").Get();
    kept->SetServerAddress("old.example.com:5001");
    kept->SetStoredPassword("kept-digest");
    kept->m_proxyType = Operator::kDirectConnection;
    Operator* typed = store.Find("operator@vexlo.test").Get();
    typed->SetServerAddress("new.example.com:6002");
    typed->m_proxyType = Operator::kHttpProxy;
    typed->SetProxyAddress("proxy.example.com:3128");
    typed->m_proxyLogin = "proxy-user";
    typed->m_proxyPassword = "proxy-secret";
    store.SetCurrent("operator@vexlo.test");
    GetRizerodStore().AddDictionaryRow("4", "ZENTRAVO", "im", "$");

    Fields fields = LoginFields("0;sys");
    fields.insert(fields.end(), {"$", "$", "Operator@Example.com", "sales"});
    EXPECT_EQ(Handle("LoggedHandler", fields), 1);
    EXPECT_EQ(store.GetCurrent(), kept);
    EXPECT_EQ(kept->GetServer(), "new.example.com");
    EXPECT_EQ(kept->GetServerPort(), 6002);
    EXPECT_EQ(kept->m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(kept->GetProxyAddress(), "proxy.example.com:3128");
    EXPECT_EQ(kept->m_proxyLogin, "proxy-user");
    EXPECT_EQ(kept->m_proxyPassword, "proxy-secret");
    // The rest of the kept profile stays its own.
    EXPECT_EQ(kept->GetId(), "operator@example.com");
    EXPECT_EQ(kept->GetPassword(), "kept-digest");

    AssignOperatorRef(nullptr, store);
    store.Remove("operator@vexlo.test");
    store.Remove("operator@example.com");
}

// The corrected login moves the stored profile to its new key (and the default with it):
// a later sign-in with that login finds it, and the saved profiles load again.
TEST_F(SignInHandlersTest, TheCorrectedLoginReKeysTheStoredProfileAndTheDefault)
{
    OperatorStore& store = GetOperatorStore();
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    for (const std::string& id : store.GetIds())
        store.Remove(id);
    auto* typed = new Operator("typed@example.com");
    typed->m_proxyLogin = "proxy-user";
    ASSERT_TRUE(store.Add(typed));
    store.SetDefaultId("typed@example.com");
    store.SetCurrent("typed@example.com");
    GetRizerodStore().AddDictionaryRow("4", "ZENTRAVO", "im", "$");

    Fields fields = LoginFields("0;sys");
    fields.insert(fields.end(), {"$", "$", "Canonical@Example.com", "sales"});
    EXPECT_EQ(Handle("LoggedHandler", fields), 1);

    EXPECT_EQ(store.GetIds(), std::vector<std::string>{"canonical@example.com"});
    EXPECT_EQ(store.Find("canonical@example.com").Get(), store.GetCurrent());
    EXPECT_EQ(store.GetCurrent()->m_proxyLogin, "proxy-user") << "the same profile, moved";
    EXPECT_EQ(store.GetDefaultId(), "canonical@example.com");
    // Signing in again with the corrected login finds the profile; nothing new is added.
    EXPECT_FALSE(store.Add(std::make_unique<Operator>("canonical@example.com")));

    // What was saved loads without a refused duplicate.
    std::vector<std::string> lines;
    GetProgramLog().SetViewSink(
        [&lines](const std::string& line, std::uint32_t) { lines.push_back(line); });
    OperatorStore reloaded;
    reloaded.Load(registry);
    GetProgramLog().SetViewSink(nullptr);
    EXPECT_EQ(reloaded.GetIds(), std::vector<std::string>{"canonical@example.com"});
    EXPECT_EQ(reloaded.GetDefaultId(), "canonical@example.com");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("Failed to add operator"), std::string::npos) << line;

    AssignOperatorRef(nullptr, store);
    store.Remove("canonical@example.com");
    store.SetDefaultId({});
    store.Save(registry);
}

// The answer to a gateway ticket hands the gateway's address to the gateway session.
TEST_F(SignInHandlersTest, TheGatewayTicketReplyHandsTheAddressToTheGatewaySession)
{
    std::vector<std::string> lines;
    std::mutex linesMutex;
    GetProgramLog().SetViewSink([&](const std::string& line, std::uint32_t) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    const auto logged = [&](const std::string& text) {
        std::lock_guard lock(linesMutex);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_EQ(Handle("SetProxyTicketHandler", {"VAZO0078R", "$", "gw.example.com:5222"}), 1);
    EXPECT_TRUE(logged("Connecting to proxy server gw.example.com:5222"));
    // No address: the session is reset, and says why.
    EXPECT_EQ(Handle("SetProxyTicketHandler", {"VAZO0078R", "$", "$"}), 1);
    EXPECT_TRUE(logged("No proxy server address"));
    GetProgramLog().SetViewSink(nullptr);
}

// A gateway address whose port no connection can use, or without a host, is no gateway: the
// gateway session is told there is none (and says so) instead of dialling it.
TEST_F(SignInHandlersTest, AGatewayAddressWithoutAUsablePortIsNoGateway)
{
    std::vector<std::string> lines;
    std::mutex linesMutex;
    GetProgramLog().SetViewSink([&](const std::string& line, std::uint32_t) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
    });
    std::vector<std::string> addresses = {
        "gw.example.com:0",
        "gw.example.com:-1",
        "gw.example.com:65536",
        "gw.example.com:70000",
        "gw.example.com:abc",
        "gw.example.com:",
        ":5222",
        "gw.example.com:5222x",
    };
    for (const test::HostileText& row : test::HostileTexts())
        addresses.push_back("gw.example.com:" + row.text);
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address.substr(0, 40));
        {
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        EXPECT_EQ(Handle("SetProxyTicketHandler", {"VAZO0078R", "$", address}), 1);
        std::lock_guard lock(linesMutex);
        bool connecting = false;
        bool none = false;
        for (const std::string& line : lines) {
            connecting = connecting || line.find("Connecting to proxy server") != std::string::npos;
            none = none || line.find("No proxy server address") != std::string::npos;
        }
        EXPECT_FALSE(connecting);
        EXPECT_TRUE(none);
    }
    GetProgramLog().SetViewSink(nullptr);
}

// How the operator is told why the link failed, from what the socket layer recorded.
TEST(LinkFailureTest, SocketErrorsBecomeTheOperatorsWords)
{
    using Kind = LinkFailure::Kind;
    const struct
    {
        const char* name;
        Session::Failure failure;
        std::string proxyRefusal;
        Kind kind;
        std::string described;
    } rows[] = {
        {"none", {}, {}, Kind::None, ""},
        {"refused", {ECONNREFUSED, false, {}}, {}, Kind::ConnectionRefused, "connection refused"},
        {"unknown host", {EAI_NONAME, false, {}}, {}, Kind::HostNotFound, "host not found"},
        {"no name server", {EAI_AGAIN, false, {}}, {}, Kind::HostNotFound, "host not found"},
        {"time-out", {ETIMEDOUT, false, {}}, {}, Kind::TimedOut, "time-out"},
        {"proxy",
         {0, false, {}},
         "HTTP/1.1 403 Access violation",
         Kind::ProxyRefused,
         "proxy refused: \u2068HTTP/1.1 403 Access violation\u2069"},
        {"certificate",
         {1, true, "unable to get local issuer certificate"},
         {},
         Kind::CertificateNotTrusted,
         "certificate not trusted: unable to get local issuer certificate"},
        // A refused certificate inside a proxy tunnel is still the certificate's fault.
        {"certificate behind proxy",
         {1, true, "certificate has expired"},
         "HTTP/1.1 200 Connection established",
         Kind::CertificateNotTrusted,
         "certificate not trusted: certificate has expired"},
        {"tls",
         {1, false, "wrong version number"},
         {},
         Kind::TlsFailed,
         "TLS failed: wrong version number"},
        {"unreachable", {ENETUNREACH, false, {}}, {}, Kind::Other, std::strerror(ENETUNREACH)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LinkFailure failure = ClassifyLinkFailure(row.failure, row.proxyRefusal);
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(DescribeLinkFailure(failure), row.described);
    }
}

// After a link went silent the operator's own lines are named: each on a line of its own,
// as typed (a run of control characters as one blank), never markup, a placeholder filled in
// or a second line, and a long one cut on a character boundary.
TEST_F(SignInHandlersTest, LinesSentIntoASilentLinkAreNamedAsTyped)
{
    const std::string intro =
        "The connection to the server went silent and was dropped. These lines you sent while "
        "it was silent may not have reached anyone; send again those that are still needed:";
    const auto quoted = [](const std::string& shown) {
        return "\n\u201C\u2068" + shown + "\u2069\u201D";
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        std::string shown;
        bool inRun = false;
        for (const char c : row.text) {
            const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            if (!control)
                shown += c;
            else if (!inRun)
                shown += ' ';
            inRun = control;
        }
        if (shown.size() > 200)
            shown = shown.substr(0, 200) + "\u2026";
        EXPECT_EQ(DescribeUnconfirmedLines({{row.text, "see you"}, 2}),
                  intro + quoted(shown) + quoted("see you"));
    }

    // Ten lines are named, the others counted; a cut never splits a character.
    UnconfirmedLines many;
    for (int i = 0; i < 10; ++i)
        many.texts.push_back("line " + std::to_string(i));
    many.texts.front() = "\u00E9" + std::string(199, 'x');
    many.total = 14;
    std::string expected = intro + quoted("\u00E9" + std::string(198, 'x') + "\u2026");
    for (int i = 1; i < 10; ++i)
        expected += quoted("line " + std::to_string(i));
    EXPECT_EQ(DescribeUnconfirmedLines(many), expected + "\n... and 4 more.");
}

TEST_F(SignInHandlersTest, RemoteSignOutAndStatusChangeShowTheirPopups)
{
    EXPECT_EQ(Handle("RemoteStatusChangeHandler", {"VAZO0052R", "0"}), 1);
    EXPECT_EQ(Handle("RemoteStatusChangeHandler", {"VAZO0052R", "1"}), 1);
    EXPECT_EQ(m_popups, (std::vector<std::string>{
                            "Status changed: Your online status has been changed remotely. (0)",
                            "Logged out: You have been logged out remotely. (0)"}));
}

TEST_F(SignInHandlersTest, TheWorkScheduleTurnsTheOperatorInvisibleOncePerSignIn)
{
    SessionContext& session = GetSessionContext();
    session.communicatorMode = false;
    EXPECT_EQ(Handle("WorkScheduleHandler", {"VAZO0058R", "1"}), 1);
    EXPECT_EQ(session.status, kStatusOnline);
    EXPECT_EQ(Handle("WorkScheduleHandler", {"VAZO0058R", "0"}), 1);
    EXPECT_EQ(session.status, kStatusInvisible);
    session.status = kStatusOnline;
    EXPECT_EQ(Handle("WorkScheduleHandler", {"VAZO0058R", "0"}), 1);
    EXPECT_EQ(session.status, kStatusOnline);
    EXPECT_EQ(m_scheduledNotices, 1);
}

class RecordingWaiter final : public IXMLRemote
{
public:
    void OnDownloaded(const std::string&, bool) override {}
    void OnUploaded(const std::string&, bool) override {}
    void OnVersion(int version, int second) override { versions.push_back({version, second}); }
    std::vector<std::pair<int, int>> versions;
};

TEST_F(SignInHandlersTest, AVersionReplyReachesOnlyItsWaiterOnce)
{
    RecordingWaiter waiter;
    GetSessionContext().xmlVersionWaiters["mesg.xml"] = &waiter;
    EXPECT_EQ(Handle("FileVersionHandler", {"VAZO0028R", "url.xml", "3"}), 1);
    EXPECT_EQ(Handle("FileVersionHandler", {"VAZO0028R", "mesg.xml", "7"}), 1);
    EXPECT_EQ(Handle("FileVersionHandler", {"VAZO0028R", "mesg.xml", "8", "2"}), 1);
    EXPECT_EQ(waiter.versions, (std::vector<std::pair<int, int>>{{7, 0}}));
    EXPECT_TRUE(GetSessionContext().xmlVersionWaiters.empty());
}

TEST_F(SignInHandlersTest, ACreatedOperatorBecomesAContactAndTheMainWindowHears)
{
    RizerodStore& rizerods = GetRizerodStore();
    rizerods.AddDictionaryRow("1", "name", "text", "$");
    Props props;
    ASSERT_TRUE(SetPropByFieldName("New Colleague", "name", props));
    ProcManager::GetInstance().AddPendingProps("new@example.com", props);

    EXPECT_EQ(Handle("AddOperatorHandler", {"VAZO0031R", "new@example.com", "1", "c77"}), 1);
    EXPECT_EQ(Handle("AddOperatorHandler", {"VAZO0031R", "other@example.com", "0", "$"}), 1);
    platform::PumpMessages();
    EXPECT_EQ(rizerods.GetRizerodProperty("c77", "name"), "New Colleague");
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("new@example.com"), nullptr);
    EXPECT_EQ(m_operatorsAdded,
              (std::vector<std::string>{"1:new@example.com", "0:other@example.com"}));
}

// A reply that says "created" but names no contact (the wire's "none", which a missing field
// reads as too, or an empty field) has nowhere to put the wizard's values: no contact of that
// name appears in the list, and the main window still hears of the account.
TEST_F(SignInHandlersTest, ACreatedOperatorWithoutAContactIdMakesNoContact)
{
    RizerodStore& rizerods = GetRizerodStore();
    rizerods.AddDictionaryRow("1", "name", "text", "$");
    const std::vector<std::string> replies[] = {
        {"VAZO0031R", "a@example.com", "1", "$"},
        {"VAZO0031R", "c@example.com", "1", ""},
    };
    for (const std::vector<std::string>& reply : replies) {
        Props props;
        ASSERT_TRUE(SetPropByFieldName("New Colleague", "name", props));
        ProcManager::GetInstance().AddPendingProps(reply[1], props);
        EXPECT_EQ(Handle("AddOperatorHandler", reply), 1) << reply[1];
        EXPECT_TRUE(rizerods.GetRizerodIds().empty()) << reply[1];
    }
    platform::PumpMessages();
    EXPECT_EQ(m_operatorsAdded, (std::vector<std::string>{"1:a@example.com", "1:c@example.com"}));
}

TEST_F(SignInHandlersTest, SessionPropertiesAnswerPlugins)
{
    SessionContext& session = GetSessionContext();
    session.loginInfo.systemServerHost = "sys.example.com";
    session.loginInfo.systemServerPort = 8443;
    struct Row
    {
        const char16_t* name;
        platform::LRESULT result;
        std::u16string text;
    };
    const Row rows[] = {
        {u"DesktopSharePort", 0, u"4444"},
        {u"SystemAddress", 0, u"sys.example.com"},
        {u"SystemPort", 0, u"8443"},
        {u"ServerAddress", 0, u""}, // no current profile: answered, empty
        {u"UserID", 0, u""},
        {u"LocalAddress", 1, u""}, // no server plug-in
        {u"Unknown", 1, u""},
    };
    for (const Row& row : rows) {
        PluginText text{};
        EXPECT_EQ(InvokeService("GetSessionProperty", reinterpret_cast<platform::WPARAM>(row.name),
                                reinterpret_cast<platform::LPARAM>(&text), 0),
                  row.result);
        EXPECT_EQ(std::u16string(PluginTextView(text.text)), row.text);
        plugin_text_free(&text);
    }
    EXPECT_EQ(InvokeService("GetSessionProperty", 0, 0, 0), 1);
}

} // namespace
