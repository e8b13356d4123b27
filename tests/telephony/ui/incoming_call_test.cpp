// Calls that reach the operator: a second engine of ours on loopback calls the program's
// engine, whose internal account is registered at sipp; the incoming-call popup runs
// offscreen through the answerer the window layer installs.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "core/host_window.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/main_frame_messages.h"
#include "platform/text/text.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "shell/ui/window_ports.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "server/transfer_questions.h"
#include "telephony/ui/transfer_call_dlg.h"
#include "telephony/voip_settings.h"
#include "tests/support/fresh_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/process_leftovers.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_sound_output.h"
#include "tests/support/sipp_peer.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <typeinfo>

namespace vexlo {
namespace {

using test::Leftovers;
using test::SippPeer;

// The engine's call database and the conversation log's file go to a home of the run's own.
const bool kXdgHome = test::UseXdgHomeForWholeRun();

constexpr const char* kDomain = "vexlo.test";
// The popup's "No".
constexpr int kPopupButtonNo = 7;

std::vector<std::pair<std::string, std::string>> RegistrarKeys(const std::string& user)
{
    return {{"reg_user", user}, {"reg_password", "secret"}, {"realm", kDomain}};
}

// Three seconds of a 440 Hz tone, 8 kHz mono 16 bit: what a caller says.
void WriteToneWav(const std::string& path)
{
    constexpr std::uint32_t kRate = 8000;
    constexpr std::uint32_t kSamples = kRate * 3;
    std::ofstream file(path, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF", 4);
    put32(36 + kSamples * 2);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    file.write("data", 4);
    put32(kSamples * 2);
    for (std::uint32_t i = 0; i < kSamples; ++i)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / kRate))));
}

// The caller's events, one line each.
class CallerEvents final : public IVoIPCallback
{
public:
    void OnRegistrationState(int, int status) override
    {
        Add("registration " + std::to_string(status));
    }
    void OnIncomingCall(int, int callId, const std::string&) override
    {
        incomingCallId = callId;
        Add("incoming");
    }
    void OnConnected(int, int) override { Add("connected"); }
    void OnHangup(int, int, int, int) override { Add("hangup"); }
    void OnError(int, int, const std::string&) override {}
    void OnBillingTimeStart(int, int) override { Add("confirmed"); }
    void OnRedirect(int, int, const std::string&) override {}
    void OnTransfer(int, int, const std::string&, bool) override {}
    void OnLogout(int) override {}
    void OnHoldChanged(int, int, bool held) override { Add(held ? "held" : "resumed"); }
    void OnHoldRefused(int, int, bool) override { Add("hold refused"); }

    bool Has(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // What the phone reported, in order: the message of a wait that was not met.
    std::string Told() const
    {
        std::string told;
        for (const std::string& event : events)
            told += (told.empty() ? "" : ", ") + event;
        return "the caller's phone told: " + (told.empty() ? std::string("nothing") : told);
    }
    std::vector<std::string> events;
    int incomingCallId = -1;

private:
    void Add(const std::string& event) { events.push_back(event); }
};

// A second engine of ours with an account of its own at its own registrar: a colleague's
// (or an outsider's) phone.
class Caller final
{
public:
    explicit Caller(const std::string& user)
        : m_registrar("registrar.xml", RegistrarKeys(user)),
          events(std::make_shared<CallerEvents>())
    {
        WriteToneWav(m_folder.str() + "/voice.wav");
        m_engine.SetDataFolder(m_folder.str() + "/");
        m_engine.SetPlayFile(m_folder.str() + "/voice.wav");
        m_engine.SetCallback(events, 44100, "Caller");
        m_ready = m_engine.initVoIP(2);
        m_account =
            m_ready ? m_engine.loginAccount(user, "secret", kDomain, m_registrar.address()) : -1;
    }
    ~Caller()
    {
        if (m_call != -1)
            m_engine.HangupCall(m_call, {});
        platform::PumpMessagesUntil([] { return false; }, 200);
        m_engine.Destroy();
    }

    bool Registered()
    {
        return m_account != -1 &&
               platform::PumpMessagesUntil([&] { return events->Has("registration 200"); }, 10000);
    }
    // Calls the operator's internal account directly at the program engine's port.
    bool CallOperator()
    {
        const std::string target =
            "sip:demo-vexlo@127.0.0.1:" + std::to_string(GetVoipEngine().GetLocalSipPort());
        m_call = m_engine.makeCall(m_account, target);
        return m_call != -1;
    }
    void HangUp() { m_engine.HangupCall(m_call, {}); }
    // The caller puts the operator on hold (true) or takes the call back.
    bool Hold(bool hold) { return m_engine.Hold(m_call, hold) == 0; }
    // The address the operator calls this phone at, and its answer to that call.
    std::string Address(const std::string& user) const
    {
        return user + "@127.0.0.1:" + std::to_string(m_engine.GetLocalSipPort());
    }
    bool AnswerIncoming()
    {
        if (events->incomingCallId == -1 || !m_engine.AnswerCall(events->incomingCallId))
            return false;
        m_call = events->incomingCallId;
        return true;
    }
    long long ReceivedPackets() const { return m_engine.GetReceivedAudioPackets(m_call); }
    int SipPort() const { return m_engine.GetLocalSipPort(); }

private:
    test::TempDir m_folder;
    SippPeer m_registrar;
    VoipEngine m_engine;
    bool m_ready = false;
    int m_account = -1;
    int m_call = -1;

public:
    std::shared_ptr<CallerEvents> events;
};

// The id of the call that rang last, as its popup gets it, for one test; the phone window's
// port goes back as it was at its end.
class RingingCallWatch
{
public:
    RingingCallWatch() : m_installed(GetPhoneWindowPort())
    {
        PhoneWindowPort port = m_installed;
        port.showIncomingCall = [this](int callId, const std::string& remote) {
            ringing = callId;
            return m_installed.showIncomingCall(callId, remote);
        };
        SetPhoneWindowPort(port);
    }
    ~RingingCallWatch() { SetPhoneWindowPort(m_installed); }
    RingingCallWatch(const RingingCallWatch&) = delete;
    RingingCallWatch& operator=(const RingingCallWatch&) = delete;

    int ringing = -1;

private:
    PhoneWindowPort m_installed;
};

// Callback requests allowed and served by the built-in phone, for one test; the requests
// and the setting go back as they were at its end.
class CallbackRequestsOnThePhone
{
public:
    CallbackRequestsOnThePhone()
        : m_before(GetSessionContext().settings.GetStringSetting("UseDefaultPhoneForCallback")),
          m_signedIn(GetSessionContext().signedIn)
    {
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
        GetSessionContext().settings.SetAt("UseDefaultPhoneForCallback", "1");
        // The requests' menu takes them only over a signed-in link.
        GetSessionContext().signedIn = true;
    }
    ~CallbackRequestsOnThePhone()
    {
        GetCallbackManager().Clear();
        GetSessionContext().settings.SetAt("UseDefaultPhoneForCallback", m_before);
        GetSessionContext().signedIn = m_signedIn;
    }
    CallbackRequestsOnThePhone(const CallbackRequestsOnThePhone&) = delete;
    CallbackRequestsOnThePhone& operator=(const CallbackRequestsOnThePhone&) = delete;

private:
    std::string m_before;
    bool m_signedIn;
};

class IncomingCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        platform::SetMainThread();
        GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        int key = 1;
        for (const auto& [name, type] : std::vector<std::pair<const char*, const char*>>{
                 {"name", "text"}, {"type", "text"}, {"VEXLO", "text"}, {"Mobile", "phone"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        AddRizerod("me", {{"name", "Olga"}});
        AddRizerod("bob", {{"name", "Bob Colleague"}, {"VEXLO", "555"}});
        AddRizerod("eve", {{"name", "Eve Customer"}, {"Mobile", "+48 22 555 01"}});
        store.SetMyId("me");
        ConversationLog::Instance().Clear();
        PhoneManager& phone = GetPhoneManager();
        phone.StartVoip();
        SipAccount start;
        start.login = "demo-vexlo";
        phone.SetInternalAccount(start);
        phone.SetInternalSipPassword("secret");
        phone.SetInternalSipProxy(m_registrar.address());
        phone.SetInternalSipDomain(kDomain);
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }));
    }

    void TearDown() override
    {
        for (InfoPopup* popup : InfoPopup::GetPopups())
            popup->Close();
        PhoneManager& phone = GetPhoneManager();
        phone.HangUp();
        phone.LogoutAccounts(0);
        Pump(300);
        phone.Reset();
        // The answered calls made the phone window with their numbers: the next test makes
        // its own, as the neighbours' fixtures leave it.
        delete FindPhoneDlg();
        ConversationLog::Instance().Clear();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    static void AddRizerod(const std::string& id,
                           const std::vector<std::pair<std::string, std::string>>& values)
    {
        RizerodStore& store = GetRizerodStore();
        Props props;
        for (const auto& [name, value] : values) {
            Property field;
            ASSERT_TRUE(store.FindPropertyByName(&field, name)) << name;
            props[field.key] = value;
        }
        ASSERT_TRUE(store.InsertRizerod(id, props, true));
    }

    static void Pump(int ms)
    {
        platform::PumpMessagesUntil([] { return false; }, static_cast<platform::DWORD>(ms));
    }
    static bool PumpUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return platform::PumpMessagesUntil(done, static_cast<platform::DWORD>(ms));
    }

    // An engine deals with SIP messages in the order they come: once the one at the port has
    // answered an OPTIONS sent now, it has dealt with every message that came before, and
    // what that queued here has run.
    static bool SipDealtWithAt(int port)
    {
        SippPeer probe("options_probe.xml", {}, 1, {"127.0.0.1:" + std::to_string(port)});
        int code = -1;
        const bool ended = PumpUntil([&] { return (code = probe.Wait(0)) != -1; }, 15000);
        platform::PumpMessages();
        EXPECT_EQ(0, code) << probe.Messages();
        return ended && code == 0;
    }
    // What came to the program's engine so far, what it sent the callers meanwhile, and
    // their answers to that.
    static bool SipDealtWith(std::initializer_list<const Caller*> callers = {})
    {
        const int engine = GetVoipEngine().GetLocalSipPort();
        if (!SipDealtWithAt(engine))
            return false;
        for (const Caller* caller : callers)
            if (!SipDealtWithAt(caller->SipPort()))
                return false;
        return callers.size() == 0 || SipDealtWithAt(engine);
    }

    // Where a sipp caller finds the program's engine.
    static std::string EngineAddress()
    {
        return "127.0.0.1:" + std::to_string(GetVoipEngine().GetLocalSipPort());
    }
    // The sipp caller ran its whole scenario without a failure.
    static void ExpectSippEnded(SippPeer& peer)
    {
        int code = -1;
        ASSERT_TRUE(PumpUntil([&] { return (code = peer.Wait(0)) != -1; }, 15000));
        EXPECT_EQ(0, code) << peer.Messages();
    }
    // The operator refuses the sipp caller's call in its popup: the caller's scenario ends
    // well, the popup goes, and the phone is ready for the next call.
    static void RefuseSippCall(InfoPopup* popup, SippPeer& peer)
    {
        Press(popup, kPopupButtonNo);
        ExpectSippEnded(peer);
        ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
        EndPause();
    }

    // The phone window comes to say the text of that string id.
    static void ExpectToldInPhoneWindow(std::uint32_t id)
    {
        PhoneDlg* window = FindPhoneDlg();
        ASSERT_NE(window, nullptr);
        const std::string told = LoadResString(id);
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(PumpUntil([&] {
            return window->GetStateLabel()->text().toStdString() == told;
        })) << window->GetStateLabel()->text().toStdString();
    }
    // Marta's callback request `id`, queued with her phone number, which is dialled at the
    // account's proxy: here `proxy`, the phone that is to ring.
    static void QueueMartasRequest(const std::string& id, const std::string& proxy)
    {
        GetPhoneManager().SetInternalSipProxy(proxy);
        CallbackManager& callbacks = GetCallbackManager();
        callbacks.SetExpectedCount(0);
        ASSERT_NE(nullptr, callbacks.AddOrUpdate(id, "phone", "", "+48 22 555 07", "Marta", "",
                                                 "pl", "queued", "", "", "", "", ""));
    }
    // The host part of a caller's address, where its phone takes SIP messages.
    static std::string HostOf(const std::string& address)
    {
        return address.substr(address.find('@') + 1);
    }

    // The pause after an ended call runs on the phone window's timer: ended here at once,
    // and the phone is ready again.
    static void EndPause()
    {
        EXPECT_TRUE(SipDealtWith());
        PhoneManager& phone = GetPhoneManager();
        phone.OnPhoneDlgTimer();
        EXPECT_EQ(kPhoneReady, phone.GetState());
    }

    // The conversation log's call entry for an address: its event and contact.
    static std::string Logged(const std::string& sip)
    {
        for (const auto& [key, entry] : ConversationLog::Instance().GetEntries())
            if (entry.sip == sip)
                return entry.event + " " + entry.rizerodId;
        return "(none)";
    }

    // The open incoming-call popups, oldest first.
    static std::vector<InfoPopup*> CallPopups()
    {
        std::vector<InfoPopup*> found;
        for (InfoPopup* popup : InfoPopup::GetPopups())
            if (popup->IsOpen() && popup->GetHandler() &&
                typeid(*popup->GetHandler()) == typeid(IncomingCallHandler))
                found.push_back(popup);
        return found;
    }
    static InfoPopup* WaitForCallPopup(std::size_t count = 1)
    {
        if (!PumpUntil([&] { return CallPopups().size() >= count; }))
            return nullptr;
        return CallPopups().back();
    }
    static void Press(InfoPopup* popup, int button)
    {
        QAbstractButton* pressed = popup->GetButton(button);
        ASSERT_NE(pressed, nullptr);
        pressed->click();
    }
    // The caller calls and the operator answers through the popup: the call's id, -1 when
    // it never became the current call.
    static int AnswerCallFrom(Caller& caller)
    {
        if (!caller.CallOperator())
            return -1;
        InfoPopup* popup = WaitForCallPopup();
        if (!popup)
            return -1;
        popup->GetButton(kPopupButtonYes)->click();
        PhoneManager& phone = GetPhoneManager();
        if (!PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }))
            return -1;
        return phone.GetCallId();
    }

    // A second caller rings while `first`'s call `live` is on; the operator answers it, so
    // the live call goes on hold and the answered one becomes current. False when a step
    // does not come.
    static bool AnswerSecondCall(Caller& first, Caller& second, int live)
    {
        if (!second.CallOperator())
            return false;
        InfoPopup* popup = WaitForCallPopup();
        if (!popup)
            return false;
        Press(popup, kPopupButtonYes);
        PhoneManager& phone = GetPhoneManager();
        return PumpUntil([&] { return first.events->Has("held"); }) &&
               PumpUntil([&] { return second.events->Has("confirmed"); }) &&
               PumpUntil([&] { return phone.GetCallId() != live; });
    }

    SippPeer m_registrar{"registrar.xml", RegistrarKeys("demo-vexlo")};
    // What shows the popups in the program (the main window's), and the ringing, recorded.
    InfoPopups m_presenter;
    test::RecordingSoundOutput m_sounds;
};

TEST_F(IncomingCallTest, PopupNamesTheCallersContactElseTheAddress)
{
    struct Case
    {
        const char* user;
        const char* shown;
    };
    const Case cases[] = {
        // A colleague's internal address belongs to the colleague's contact.
        {"vexlo555", "Bob Colleague"},
        // Nobody has this address: the popup shows it as the caller gave it.
        {"vexlo777", "vexlo777@vexlo.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        Caller caller(c.user);
        ASSERT_TRUE(caller.Registered());
        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ("Call from \u2068" + std::string(c.shown) + "\u2069. Do you want to answer it?",
                  popup->GetBodyText().toStdString());
        EXPECT_EQ("Incoming call", popup->GetTitleText().toStdString());
        EXPECT_EQ(1u, GetPhoneManager().GetIncomingCallCount());
        Press(popup, kPopupButtonNo);
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
        ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
        EXPECT_EQ(0u, GetPhoneManager().GetIncomingCallCount());
    }
}

TEST_F(IncomingCallTest, AnswerConnectsWithMediaAndRejectHangsUp)
{
    PhoneManager& phone = GetPhoneManager();
    {
        SCOPED_TRACE("answer");
        Caller caller("vexlo555");
        ASSERT_TRUE(caller.Registered());
        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        Press(popup, kPopupButtonYes);
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("confirmed"); }));
        EXPECT_NE(-1, phone.GetCallId());
        EXPECT_EQ(kInternalAccount, phone.GetCallAccount());
        EXPECT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
        EXPECT_EQ("call_success bob", Logged("vexlo555@vexlo.test"));
        // The caller's voice reaches the operator's engine.
        EXPECT_TRUE(PumpUntil([&] {
            return GetVoipEngine().GetReceivedAudioPackets(phone.GetCallId()) > 20;
        })) << GetVoipEngine().GetReceivedAudioPackets(phone.GetCallId());
        // The operator hangs up: the caller's call ends too.
        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
        EXPECT_EQ(-1, phone.GetCallId());
        EndPause();
    }
    {
        SCOPED_TRACE("reject");
        Caller caller("vexlo555");
        ASSERT_TRUE(caller.Registered());
        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        Press(popup, kPopupButtonNo);
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
        EXPECT_FALSE(caller.events->Has("confirmed"));
        EXPECT_EQ(-1, phone.GetCallId());
        EndPause();
    }
    {
        SCOPED_TRACE("the caller gives up");
        Caller caller("vexlo555");
        ASSERT_TRUE(caller.Registered());
        ASSERT_TRUE(caller.CallOperator());
        ASSERT_NE(WaitForCallPopup(), nullptr);
        caller.HangUp();
        ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
        EXPECT_EQ(0u, phone.GetIncomingCallCount());
        EXPECT_EQ(-1, phone.GetCallId());
        EndPause();
        EXPECT_EQ("call_failed bob", Logged("vexlo555@vexlo.test"));
    }
}

// The port keeps a handle per ringing popup for the phone manager. Popups the operator
// answered or refused are freed without the port being told: their handles must go with
// them, or every call of a long day leaves one behind.
TEST_F(IncomingCallTest, AnsweredAndRefusedCallsLeaveNoPopupHandleBehind)
{
    PhoneManager& phone = GetPhoneManager();
    Caller caller("vexlo777");
    ASSERT_TRUE(caller.Registered());
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        const auto hangups = [&] {
            return std::count(caller.events->events.begin(), caller.events->events.end(),
                              std::string("hangup"));
        };
        const auto before = hangups();
        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        if (call == 1) {
            Press(popup, kPopupButtonYes);
            ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
            phone.HangUp();
        } else {
            Press(popup, kPopupButtonNo);
        }
        ASSERT_TRUE(PumpUntil([&] { return hangups() > before; }));
        EndPause();
    }
    // Closed popups fade and are freed a moment later.
    ASSERT_TRUE(test::RunQtUntil([] { return InfoPopup::GetPopups().empty(); }));
    EXPECT_EQ(GetIncomingCallPopupHandleCount(), 0u);
}

// Call after call: answered and hung up, refused, given up by the caller. Once the first
// rounds have made what stays (the phone window, the engine's streams), a round leaves no
// widget, popup, open file or thread behind, and the phone keeps no record of a call.
TEST_F(IncomingCallTest, ADayOfCallsLeavesNothingBehindPerCall)
{
    PhoneManager& phone = GetPhoneManager();
    Caller caller("vexlo777");
    ASSERT_TRUE(caller.Registered());
    const auto hangups = [&] {
        return std::count(caller.events->events.begin(), caller.events->events.end(),
                          std::string("hangup"));
    };
    constexpr int kWarmUp = 2;
    constexpr int kRounds = 5;
    Leftovers afterWarmUp;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        SCOPED_TRACE(round);
        for (const int end : {kPopupButtonYes, kPopupButtonNo, 0}) {
            SCOPED_TRACE(end);
            const auto before = hangups();
            ASSERT_TRUE(caller.CallOperator());
            InfoPopup* popup = WaitForCallPopup();
            ASSERT_NE(popup, nullptr);
            if (end == kPopupButtonYes) {
                Press(popup, kPopupButtonYes);
                ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
                phone.HangUp();
            } else if (end == kPopupButtonNo) {
                Press(popup, kPopupButtonNo);
            } else {
                caller.HangUp();
            }
            ASSERT_TRUE(PumpUntil([&] { return hangups() > before; }));
            EndPause();
        }
        ASSERT_TRUE(test::RunQtUntil([] { return InfoPopup::GetPopups().empty(); }));
        EXPECT_EQ(0u, phone.GetIncomingCallCount());
        EXPECT_EQ(0u, GetIncomingCallPopupHandleCount());
        if (round == kWarmUp - 1) {
            afterWarmUp = Leftovers::Now();
        } else if (round >= kWarmUp) {
            // The engine lets go of an ended call's streams a moment after its end.
            EXPECT_TRUE(PumpUntil([&] { return Leftovers::Now().NoMoreThan(afterWarmUp); }))
                << Leftovers::Now() << " now, " << afterWarmUp << " after the warm-up";
        }
    }
}

// A caller's display name is outside text: the popup shows it as the same characters, never
// as markup, a format field, a placeholder or a second line (a line break in it stands as a
// blank, so the question stays whole).
TEST_F(IncomingCallTest, CallersHostileNameIsShownAsItCame)
{
    PhoneManager& phone = GetPhoneManager();
    int callId = 100;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        SCOPED_TRACE(row.name);
        phone.ShowIncomingCall(++callId, row.text);
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(popup->IsBodyMarkup());
        // Isolated, so that a right-to-left override in the name keeps the words around it.
        EXPECT_EQ(QString::fromStdString("Call from " + IsolateText(TextOnOneLine(row.text)) +
                                         ". Do you want to answer it?"),
                  popup->GetBodyText());
        phone.OnIncomingCallEnded(callId);
        ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
    }
}

// A caller's display name as it comes over SIP, quoted, with quotes and backslashes behind a
// backslash: the popup shows the whole name, never cut at a quote. What a quoted name cannot
// carry (line breaks, NUL) is not sent; other control characters are sent and left out of the
// one line shown.
TEST_F(IncomingCallTest, CallersDisplayNameArrivesWholeOverSip)
{
    const std::string engine = EngineAddress();
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // The SIP library reads a header line of about a thousand characters at most.
        const std::string name = row.text.substr(0, 900);
        std::string quoted;
        std::string shown;
        for (const char c : name) {
            if (c == '\r' || c == '\n' || c == '\0')
                continue;
            const bool control = static_cast<unsigned char>(c) < 0x20;
            if (c == '"' || c == '\\' || control)
                quoted += '\\';
            quoted += c;
            if (!control)
                shown += c;
        }
        SippPeer caller(
            "named_caller.xml",
            {{"caller", "vexlo777"}, {"caller_domain", kDomain}, {"caller_name", quoted}}, 1,
            {"-s", "demo-vexlo", engine});
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr) << caller.Messages();
        EXPECT_FALSE(popup->IsBodyMarkup());
        EXPECT_EQ(QStringLiteral("Call from \u2068%1\u2069. Do you want to answer it?")
                      .arg(QString::fromStdString(platform::MakeValidUtf8(shown))),
                  popup->GetBodyText());
        RefuseSippCall(popup, caller);
    }
}

// A caller's From or To longer than the phone takes (a name of 1,100 characters, quoted or
// not): the call is refused with 400 before it becomes a call, nothing pops up, the phone
// window tells the operator why, and the phone goes on taking calls.
TEST_F(IncomingCallTest, CallWithAnOverlongAddressIsRefusedAndThePhoneGoesOn)
{
    struct Case
    {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::string engine = EngineAddress();
    const std::string longName(1100, 'A');
    const std::string caller = std::string("<sip:vexlo777@") + kDomain + ">";
    const std::string operatorAddress = std::string("<sip:demo-vexlo@") + kDomain + ">";
    const std::string told = LoadResString(61633);
    ASSERT_FALSE(told.empty());
    for (const Case& c : {
             Case{"QuotedFromName", "\"" + longName + "\" " + caller, operatorAddress},
             Case{"TokenFromName", longName + " " + caller, operatorAddress},
             Case{"QuotedToName", caller, "\"" + longName + "\" " + operatorAddress},
         }) {
        SCOPED_TRACE(c.name);
        if (PhoneDlg* window = FindPhoneDlg())
            window->GetStateLabel()->clear();
        SippPeer peer("overlong_address.xml", {{"from", c.from}, {"to", c.to}}, 1,
                      {"-s", "demo-vexlo", engine});
        ExpectSippEnded(peer);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(CallPopups().empty());
        // The operator is told in the phone window.
        PhoneDlg* window = FindPhoneDlg();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(told, window->GetStateLabel()->text().toStdString());
    }
    // The phone still takes a caller who gives a name of a usual length.
    SippPeer named("named_caller.xml",
                   {{"caller", "vexlo777"}, {"caller_domain", kDomain}, {"caller_name", "Marta"}},
                   1, {"-s", "demo-vexlo", engine});
    InfoPopup* popup = WaitForCallPopup();
    ASSERT_NE(popup, nullptr) << named.Messages();
    RefuseSippCall(popup, named);
}

// A From or To of just the length the phone takes (a thousand characters after the colon
// and its space, however they are made up: a long name or a long tag) is an ordinary call:
// it rings.
TEST_F(IncomingCallTest, CallerWhoseAddressesAreJustTheLongestTakenRings)
{
    struct Case
    {
        const char* name;
        std::string from;
        std::string to;
    };
    constexpr std::size_t kLongest = 1000;
    const std::string engine = EngineAddress();
    const std::string caller = std::string("<sip:vexlo777@") + kDomain + ">";
    const std::string operatorAddress = std::string("<sip:demo-vexlo@") + kDomain + ">";
    const auto named = [](const std::string& address) {
        return "\"" + std::string(kLongest - address.size() - 3, 'A') + "\" " + address;
    };
    const std::string shortFrom = caller + ";tag=1";
    for (const Case& c : {
             Case{"LongFromName", named(caller + ";tag=1"), operatorAddress},
             Case{"LongFromTag", shortFrom + std::string(kLongest - shortFrom.size(), '7'),
                  operatorAddress},
             Case{"LongToName", shortFrom, named(operatorAddress)},
         }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.from.size() == kLongest || c.to.size() == kLongest);
        SippPeer peer("addressed_caller.xml", {{"from", c.from}, {"to", c.to}}, 1,
                      {"-s", "demo-vexlo", engine});
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr) << peer.Messages();
        RefuseSippCall(popup, peer);
    }
}

// The demo's caller (sipp with caller.xml) against the registered engine: answered it talks
// until the operator hangs up, refused it ends; either way sipp finishes without a failure.
TEST_F(IncomingCallTest, DemoCallerIsAnsweredOrRefusedThroughThePopup)
{
    PhoneManager& phone = GetPhoneManager();
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "answer" : "refuse");
        SippPeer caller("caller.xml", {{"caller", "vexlo555"}, {"caller_domain", kDomain}}, 1,
                        {"-s", "demo-vexlo", EngineAddress()});
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ("Call from \u2068Bob Colleague\u2069. Do you want to answer it?",
                  popup->GetBodyText().toStdString());
        Press(popup, answer ? kPopupButtonYes : kPopupButtonNo);
        if (answer) {
            ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
            EXPECT_TRUE(PumpUntil(
                [&] { return GetVoipEngine().GetReceivedAudioPackets(phone.GetCallId()) > 20; }));
            phone.HangUp();
        }
        ExpectSippEnded(caller);
        if (HasFatalFailure())
            return;
        EndPause();
    }
}

// A caller who gives a display name is shown by it in the phone window's history (with the
// address after it) and in the recent conversations, and a call-back from either dials the
// address the call came from: the name reaches nobody.
TEST_F(IncomingCallTest, AnsweredNamedCallerIsCalledBackAtTheAddressItCameFrom)
{
    PhoneManager& phone = GetPhoneManager();
    const std::string address = std::string("vexlo777@") + kDomain;
    SippPeer caller("named_talking_caller.xml",
                    {{"caller", "vexlo777"}, {"caller_domain", kDomain}, {"caller_name", "Alice"}},
                    1, {"-s", "demo-vexlo", EngineAddress()});
    InfoPopup* popup = WaitForCallPopup();
    ASSERT_NE(popup, nullptr) << caller.Messages();
    Press(popup, kPopupButtonYes);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(window, nullptr);
    const std::string entry = "Alice (" + address + ")";
    EXPECT_EQ(window->GetNumberBox()->itemText(0).toStdString(), entry);
    const auto dialled = window->GetNumberMap().find(entry);
    ASSERT_NE(dialled, window->GetNumberMap().end());
    EXPECT_EQ(dialled->second, address);
    const Conversation* logged = ConversationLog::Instance().Find("Alice");
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->sip, "Alice");
    EXPECT_EQ(logged->address, address);
    // The caller's sound has begun: a hang-up before would end the call while sipp still
    // starts it, and sipp would count the call failed.
    EXPECT_TRUE(
        PumpUntil([&] { return GetVoipEngine().GetReceivedAudioPackets(phone.GetCallId()) > 20; }));
    phone.HangUp();
    ExpectSippEnded(caller);
    if (HasFatalFailure())
        return;
    EndPause();
}

TEST_F(IncomingCallTest, AnsweredSecondCallHoldsTheLiveOneAndBecomesCurrent)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    const int live = AnswerCallFrom(first);
    ASSERT_NE(-1, live);

    // A second call that the operator rejects leaves the live one as it was.
    ASSERT_TRUE(second.CallOperator());
    InfoPopup* popup = WaitForCallPopup();
    ASSERT_NE(popup, nullptr);
    Press(popup, kPopupButtonNo);
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    ASSERT_TRUE(SipDealtWith({&first}));
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_FALSE(first.events->Has("held"));

    // A second caller who gives up is logged as missed under the caller's own address; the
    // live call's entry stays answered.
    second.events->events.clear();
    ASSERT_TRUE(second.CallOperator());
    ASSERT_NE(WaitForCallPopup(), nullptr);
    second.HangUp();
    ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
    EXPECT_EQ("call_failed ", Logged("vexlo777@vexlo.test"));
    EXPECT_EQ("call_success bob", Logged("vexlo555@vexlo.test"));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

    // A second call that the operator answers: the live one goes on hold, the answered one
    // is the current call.
    second.events->events.clear();
    ASSERT_TRUE(AnswerSecondCall(first, second, live));
    const int answered = phone.GetCallId();
    EXPECT_NE(-1, answered);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(answered, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_FALSE(first.events->Has("hangup"));

    // The held call ending meanwhile leaves the current one alone.
    first.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(answered, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
}

// The second call ends, whichever side hangs up: the held call is the current one, on
// hold, so the operator is offered to take it back rather than a phone that forgot it.
TEST_F(IncomingCallTest, TheCallHeldForASecondOneIsCurrentAgainWhenTheSecondEnds)
{
    PhoneManager& phone = GetPhoneManager();
    struct Case
    {
        const char* name;
        std::function<void(Caller& second)> end;
    };
    const Case cases[] = {
        {"the second caller hangs up", [](Caller& second) { second.HangUp(); }},
        {"the operator hangs up", [&](Caller&) { phone.HangUp(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caller first("vexlo555");
        Caller second("vexlo777");
        ASSERT_TRUE(first.Registered());
        ASSERT_TRUE(second.Registered());
        const int live = AnswerCallFrom(first);
        ASSERT_NE(-1, live);
        ASSERT_TRUE(AnswerSecondCall(first, second, live));

        c.end(second);
        ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
        EXPECT_TRUE(PumpUntil([&] { return phone.GetCallId() == live; }));
        EXPECT_EQ(kPhoneOnHold, phone.GetState());
        ASSERT_TRUE(SipDealtWith({&first, &second}));
        EXPECT_EQ(kPhoneOnHold, phone.GetState()) << "no pause may turn it into Ready";
        EXPECT_EQ(live, phone.GetCallId());

        first.events->events.clear();
        phone.Hold({}, {}, false);
        EXPECT_TRUE(PumpUntil([&] { return first.events->Has("resumed"); }));
        EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
        EXPECT_EQ(live, phone.GetCallId());

        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
        EndPause();
    }
}

// Sign-out while a call waits on hold for a second one: both callers are hung up. The held
// one never stays connected to become the current call of whoever signs in next.
TEST_F(IncomingCallTest, SignOutEndsTheCallHeldForASecondOne)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    const int live = AnswerCallFrom(first);
    ASSERT_NE(-1, live);
    ASSERT_TRUE(AnswerSecondCall(first, second, live));

    // As the main window signs out.
    phone.HangUp();
    phone.LogoutAccounts(0);
    phone.Reset();
    EXPECT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    EXPECT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(-1, phone.GetCallId());
    EXPECT_NE(kPhoneOnHold, phone.GetState());
}

// The caller puts the operator on hold: the phone shows "On hold", but the library takes back
// only a call the operator held. The operator's "take back" is refused: it is reported as
// failed, the phone window says why nothing happened, and the call stays as it is.
TEST_F(IncomingCallTest, TakingBackACallTheCallerHoldsIsRefusedAndTold)
{
    PhoneManager& phone = GetPhoneManager();
    Caller caller("vexlo555");
    ASSERT_TRUE(caller.Registered());
    const int live = AnswerCallFrom(caller);
    ASSERT_NE(-1, live);
    // Once the caller's side runs its media, which may follow the answer by a moment.
    ASSERT_TRUE(PumpUntil([&] { return caller.Hold(true); }));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnHold; }));

    EXPECT_FALSE(phone.Hold({}, {}, false));
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(window, nullptr);
    const std::string told = LoadResString(61466);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told, window->GetStateLabel()->text().toStdString());
    ASSERT_TRUE(SipDealtWith({&caller}));
    EXPECT_EQ(kPhoneOnHold, phone.GetState());
    EXPECT_EQ(live, phone.GetCallId());

    // The caller takes it back: the call goes on.
    ASSERT_TRUE(PumpUntil([&] { return caller.Hold(false); }));
    EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
}

// A callback request's call that the other party holds: the request's menu offers to take it
// back, which the library refuses. The request keeps its state (the call is still held,
// never reported as talking again), and the phone window says why nothing happened.
TEST_F(IncomingCallTest, RequestsRefusedTakeBackKeepsItsStateAndIsTold)
{
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    Caller visitor("vexlo777");
    ASSERT_TRUE(visitor.Registered());
    // A request's number is dialled at the account's proxy, which here is the visitor's phone.
    QueueMartasRequest("cb1", HostOf(visitor.Address("vexlo777")));
    if (HasFatalFailure())
        return;
    const auto state = [&] { return callbacks.Find("cb1")->GetProperty("state"); };
    ASSERT_TRUE(callbacks.IsPhoneUsable());

    callbacks.RunMenuCommand("cb1", kCallbackMenuCall);
    ASSERT_TRUE(PumpUntil([&] { return visitor.events->Has("incoming"); }));
    ASSERT_TRUE(visitor.AnswerIncoming());
    ASSERT_TRUE(PumpUntil([&] { return state() == "talking"; })) << state();
    ASSERT_TRUE(PumpUntil([&] { return visitor.Hold(true); }));
    ASSERT_TRUE(PumpUntil([&] { return state() == "agent onhold"; })) << state();

    callbacks.RunMenuCommand("cb1", kCallbackMenuHold);
    ASSERT_TRUE(SipDealtWith({&visitor}));
    EXPECT_EQ("agent onhold", state());
    EXPECT_EQ(kPhoneOnHold, phone.GetState());
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LoadResString(61466), window->GetStateLabel()->text().toStdString());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return visitor.events->Has("hangup"); }));
}

// A callback request's call waits on hold while the operator talks on an answered second
// call. The request's "Hang up" ends that call, so the visitor is not left waiting on hold
// to come back later, and the answered call goes on. Its "Take back" is refused and told:
// the request keeps its state, and the call stays held until the answered one ends.
TEST_F(IncomingCallTest, RequestsCallHeldForASecondCallFromItsMenu)
{
    struct Case
    {
        const char* name;
        unsigned command;
        bool ends; // the command ends the held call
    };
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    for (const Case& c :
         {Case{"HangUp", kCallbackMenuHangup, true}, Case{"TakeBack", kCallbackMenuHold, false}}) {
        SCOPED_TRACE(c.name);
        Caller visitor("vexlo555");
        Caller second("vexlo777");
        ASSERT_TRUE(visitor.Registered());
        ASSERT_TRUE(second.Registered());
        // A request's number is dialled at the account's proxy, here the visitor's phone.
        const std::string id = std::string("cb-") + c.name;
        QueueMartasRequest(id, HostOf(visitor.Address("vexlo555")));
        if (HasFatalFailure())
            return;
        const auto state = [&] { return callbacks.Find(id)->GetProperty("state"); };
        callbacks.RunMenuCommand(id, kCallbackMenuCall);
        ASSERT_TRUE(PumpUntil([&] { return visitor.events->Has("incoming"); }));
        ASSERT_TRUE(visitor.AnswerIncoming());
        ASSERT_TRUE(PumpUntil([&] { return state() == "talking"; })) << state();
        const int live = phone.GetCallId();
        ASSERT_TRUE(AnswerSecondCall(visitor, second, live));
        ASSERT_TRUE(PumpUntil([&] { return state() == "agent onhold"; })) << state();
        const int answered = phone.GetCallId();

        callbacks.RunMenuCommand(id, c.command);
        if (c.ends) {
            EXPECT_TRUE(PumpUntil([&] { return visitor.events->Has("hangup"); }));
            EXPECT_TRUE(PumpUntil([&] { return state() == "call endedbyagent"; })) << state();
        } else {
            PhoneDlg* window = FindPhoneDlg();
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(LoadResString(61592), window->GetStateLabel()->text().toStdString());
            ASSERT_TRUE(SipDealtWith({&visitor, &second}));
            EXPECT_EQ("agent onhold", state());
            EXPECT_FALSE(visitor.events->Has("resumed"));
            EXPECT_FALSE(visitor.events->Has("hangup"));
        }
        EXPECT_EQ(answered, phone.GetCallId());
        EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
        EXPECT_FALSE(second.events->Has("hangup"));

        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
        if (!c.ends) {
            // The held call is the current one again, and ends as such.
            ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == live; }));
            phone.HangUp();
            ASSERT_TRUE(PumpUntil([&] { return visitor.events->Has("hangup"); }));
            EXPECT_TRUE(PumpUntil([&] { return state() == "call endedbyagent"; })) << state();
        }
        ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
        EndPause();
    }
}

// The other party refuses (488) the hold the operator asks for from a callback request's
// menu, or the take-back of a call it let be held. The call stays as it was, the request keeps
// its state (a refused hold is never reported as "agent onhold"), and the phone window says
// why nothing happened.
TEST_F(IncomingCallTest, HoldOrTakeBackTheOtherPartyRefusesKeepsTheStateAndIsTold)
{
    struct Case
    {
        const char* scenario;
        bool heldFirst; // the other party takes the hold, then refuses its end
        const char* state;
        int phoneState;
        std::uint32_t told;
    };
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    for (const Case& c :
         {Case{"refusing_callee.xml", false, "talking", kPhoneOnThePhone, 61465},
          Case{"resume_refusing_callee.xml", true, "agent onhold", kPhoneOnHold, 61466}}) {
        SCOPED_TRACE(c.scenario);
        SippPeer callee(c.scenario);
        // A request's number is dialled at the account's proxy, which here is the callee.
        const std::string id = std::string("cb-") + c.scenario;
        QueueMartasRequest(id, callee.address());
        if (HasFatalFailure())
            return;
        const auto state = [&] { return callbacks.Find(id)->GetProperty("state"); };
        callbacks.RunMenuCommand(id, kCallbackMenuCall);
        ASSERT_TRUE(PumpUntil([&] { return state() == "talking"; })) << state();
        if (c.heldFirst) {
            callbacks.RunMenuCommand(id, kCallbackMenuHold);
            ASSERT_TRUE(PumpUntil([&] { return state() == "agent onhold"; })) << state();
        }
        const int call = phone.GetCallId();

        callbacks.RunMenuCommand(id, kCallbackMenuHold);
        ExpectToldInPhoneWindow(c.told);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SipDealtWith());
        EXPECT_EQ(c.state, state());
        EXPECT_EQ(c.phoneState, phone.GetState());
        EXPECT_EQ(call, phone.GetCallId());
        EXPECT_NE(callee.Messages().find("488 Not Acceptable Here"), std::string::npos);

        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
    }
}

// A visitor's phone that is a SIP address is never dialled: the phone would call wherever
// the visitor points it. The request stays queued with no call; its number is what a request
// is called at, through the account's proxy.
TEST_F(IncomingCallTest, RequestsPhoneThatIsASipAddressIsNeverCalled)
{
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    SippPeer callee("callee.xml");
    phone.SetInternalSipProxy(callee.address());
    callbacks.SetExpectedCount(0);
    ASSERT_NE(nullptr, callbacks.AddOrUpdate("cb1", "phone", "", "service@" + callee.address(),
                                             "Eve", "", "pl", "queued", "", "", "", "", ""));
    ASSERT_NE(nullptr, callbacks.AddOrUpdate("cb2", "phone", "", "+48 22 555 07", "Marta", "", "pl",
                                             "queued", "", "", "", "", ""));
    const auto state = [&](const char* id) { return callbacks.Find(id)->GetProperty("state"); };
    ASSERT_TRUE(callbacks.IsPhoneUsable());

    callbacks.RunMenuCommand("cb1", kCallbackMenuCall);
    EXPECT_EQ(-1, phone.GetCallId());
    EXPECT_EQ("queued", state("cb1"));

    callbacks.RunMenuCommand("cb2", kCallbackMenuCall);
    ASSERT_TRUE(PumpUntil([&] { return state("cb2") == "talking"; })) << state("cb2");
    EXPECT_EQ("queued", state("cb1"));
    const std::string messages = callee.Messages();
    EXPECT_NE(messages.find("INVITE sip:00482255507@"), std::string::npos);
    EXPECT_EQ(messages.find("INVITE sip:service@"), std::string::npos) << messages;

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
}

// The operator's "Yes" reaches a second call whose caller gave up meanwhile: the answer
// fails. The live call, put on hold for it, is taken back, and the phone window says why
// nothing was answered instead of a bare "On hold".
TEST_F(IncomingCallTest, FailedAnswerOfASecondCallTakesTheLiveOneBackAndSaysSo)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    const int live = AnswerCallFrom(first);
    ASSERT_NE(-1, live);

    RingingCallWatch watch;
    int& ringing = watch.ringing;

    ASSERT_TRUE(second.CallOperator());
    ASSERT_NE(WaitForCallPopup(), nullptr);
    ASSERT_NE(-1, ringing);
    second.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));

    phone.AnswerIncomingCall(ringing, true, "", "");
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("held"); }));
    EXPECT_TRUE(PumpUntil([&] { return first.events->Has("resumed"); }));
    EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_FALSE(first.events->Has("hangup"));
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(window, nullptr);
    const std::string told = LoadResString(61571);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told, window->GetStateLabel()->text().toStdString());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
}

// As above, but the live call's other party takes the hold and then refuses to have the call
// taken back: the call stays on hold, and the window still says why nothing was answered.
TEST_F(IncomingCallTest, FailedAnswerWhoseTakeBackThePeerRefusesIsStillTold)
{
    PhoneManager& phone = GetPhoneManager();
    SippPeer callee("resume_refusing_callee.xml");
    Caller second("vexlo777");
    ASSERT_TRUE(second.Registered());
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    const int live = phone.GetCallId();

    RingingCallWatch watch;
    ASSERT_TRUE(second.CallOperator());
    ASSERT_NE(WaitForCallPopup(), nullptr);
    ASSERT_NE(-1, watch.ringing);
    second.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    ASSERT_TRUE(PumpUntil([] { return CallPopups().empty(); }));

    phone.AnswerIncomingCall(watch.ringing, true, "", "");
    ExpectToldInPhoneWindow(61571);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(SipDealtWith({&second}));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnHold, phone.GetState());
    EXPECT_NE(callee.Messages().find("488 Not Acceptable Here"), std::string::npos);

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
}

// The live call's other party refuses (488) the hold that answering a second call asks for:
// the second call is answered all the same, so the phone window says that the first call is
// still connected rather than showing a bare "On the phone". That call's sound is off
// meanwhile: its other party never hears the answered call, nor the operator them. Once the
// answered call ends, the first one is current again as it is, on the phone (never shown as
// waiting on hold), with the window's levels.
TEST_F(IncomingCallTest, HoldRefusedForASecondCallIsTold)
{
    PhoneManager& phone = GetPhoneManager();
    SippPeer callee("refusing_callee.xml");
    Caller second("vexlo777");
    ASSERT_TRUE(second.Registered());
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    const int live = phone.GetCallId();

    ASSERT_TRUE(second.CallOperator());
    InfoPopup* popup = WaitForCallPopup();
    ASSERT_NE(popup, nullptr);
    Press(popup, kPopupButtonYes);
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("confirmed"); }));
    ASSERT_TRUE(PumpUntil(
        [&] { return callee.Messages().find("488 Not Acceptable Here") != std::string::npos; }));
    ExpectToldInPhoneWindow(61607);
    if (HasFatalFailure())
        return;
    PhoneDlg* window = FindPhoneDlg();
    const int answered = phone.GetCallId();
    EXPECT_NE(live, answered);
    EXPECT_EQ(0, GetVoipEngine().GetLevel(live, true));
    EXPECT_EQ(0, GetVoipEngine().GetLevel(live, false));
    const int speaker = window->GetSpeakerSlider()->value();
    const int microphone = window->GetMicSlider()->value();
    ASSERT_GT(speaker, 0);
    ASSERT_GT(microphone, 0);
    EXPECT_EQ(speaker, GetVoipEngine().GetLevel(answered, true));
    EXPECT_EQ(microphone, GetVoipEngine().GetLevel(answered, false));

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); }));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == live; }));
    ASSERT_TRUE(SipDealtWith({&second}));
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_EQ(speaker, GetVoipEngine().GetLevel(live, true));
    EXPECT_EQ(microphone, GetVoipEngine().GetLevel(live, false));
    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
}

// The operator answers a caller while a call they placed still rings at its other party: the
// library cancels that call for the answer. It is never shown as held: the phone window says
// it was cancelled, and a callback request it served learns its end rather than staying
// "calling".
TEST_F(IncomingCallTest, CallStillRingingWhenASecondIsAnsweredIsToldCancelled)
{
    struct Case
    {
        const char* name;
        bool request; // placed from a callback request's menu, else dialled in the window
    };
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    for (const Case& c : {Case{"a callback request's call", true}, Case{"a dialled call", false}}) {
        SCOPED_TRACE(c.name);
        Caller callee("vexlo888");
        Caller caller("vexlo777");
        ASSERT_TRUE(callee.Registered());
        ASSERT_TRUE(caller.Registered());
        const std::string id = std::string("cb-") + (c.request ? "request" : "dialled");
        const auto request = [&] { return callbacks.Find(id)->GetProperty("state"); };
        if (c.request) {
            // A request's number is dialled at the account's proxy, here the callee's phone.
            QueueMartasRequest(id, HostOf(callee.Address("vexlo888")));
            if (HasFatalFailure())
                return;
            callbacks.RunMenuCommand(id, kCallbackMenuCall);
        } else {
            ASSERT_TRUE(phone.MakeCall(callee.Address("vexlo888")));
        }
        ASSERT_TRUE(PumpUntil([&] { return callee.events->Has("incoming"); }));
        ASSERT_EQ(kPhoneCalling, phone.GetState());
        const int placed = phone.GetCallId();

        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        Press(popup, kPopupButtonYes);
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("confirmed"); }));
        ASSERT_TRUE(PumpUntil([&] { return callee.events->Has("hangup"); }));
        ExpectToldInPhoneWindow(61606);
        if (HasFatalFailure())
            return;
        if (c.request) {
            EXPECT_TRUE(PumpUntil([&] { return request() == "canceled"; })) << request();
        }
        ASSERT_TRUE(SipDealtWith({&callee, &caller}));
        EXPECT_NE(placed, phone.GetCallId());
        EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

        // The answered call ends: nothing comes back on hold.
        caller.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
        EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
        ASSERT_TRUE(SipDealtWith({&callee, &caller}));
        EXPECT_EQ(-1, phone.GetCallId());
        EXPECT_EQ(kPhoneCallEnded, phone.GetState());
        EndPause();
    }
}

// The caller's phone carries the transfer out itself: it holds the call meanwhile and takes
// it back when the target refuses (busy). The operator is told, and the call goes on as it is,
// with the caller as its other end again, never the target that refused.
TEST_F(IncomingCallTest, TransferTheCallersPhoneCouldNotCarryOutGoesBackToTheCaller)
{
    PhoneManager& phone = GetPhoneManager();
    Caller caller("vexlo555");
    ASSERT_TRUE(caller.Registered());
    const int live = AnswerCallFrom(caller);
    ASSERT_NE(-1, live);
    const std::string remote = phone.GetRemoteUri();
    SippPeer target("busy.xml");

    ASSERT_TRUE(phone.TransferCall("desk@" + target.address()));
    ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("held"); }));
    ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("resumed"); }));
    EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    ASSERT_TRUE(SipDealtWith({&caller}));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_EQ(remote, phone.GetRemoteUri());
    EXPECT_FALSE(caller.events->Has("hangup"));
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(LoadResString(35991), window->GetStateLabel()->text().toStdString());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
}

// A call still ringing when its account goes (the operator signs out, or the internal account
// is logged out to be renewed) is nobody's to answer: it is declined and its popup goes, and
// an answer that reaches it afterwards answers nothing.
TEST_F(IncomingCallTest, ARingingCallOfAnAccountThatWentIsDeclinedAndNeverAnswered)
{
    PhoneManager& phone = GetPhoneManager();
    struct Case
    {
        const char* name;
        std::function<void()> logOut;
    };
    const Case cases[] = {
        {"sign-out",
         [&] {
             // As the main window signs out.
             phone.HangUp();
             phone.LogoutAccounts(0);
             phone.Reset();
         }},
        {"the internal account logged out", [&] { phone.LogoutAccounts(1); }},
    };
    RingingCallWatch watch;
    int& ringing = watch.ringing;
    std::unique_ptr<SippPeer> next;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!phone.IsInternalRegistered()) {
            // Signed in again, at a registrar of its own (each takes one registration), as a
            // new session's answers sign it on: a sign-out forgot the account.
            next = std::make_unique<SippPeer>("registrar.xml", RegistrarKeys("demo-vexlo"));
            SipAccount again;
            again.login = "demo-vexlo";
            phone.SetInternalAccount(again);
            phone.SetInternalSipPassword("secret");
            phone.SetInternalSipDomain(kDomain);
            phone.SetInternalSipProxy(next->address());
            ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }));
        }
        Caller caller("vexlo555");
        ASSERT_TRUE(caller.Registered());
        ringing = -1;
        ASSERT_TRUE(caller.CallOperator());
        ASSERT_NE(WaitForCallPopup(), nullptr);
        ASSERT_NE(-1, ringing);

        c.logOut();
        EXPECT_TRUE(PumpUntil([] { return CallPopups().empty(); }));
        EXPECT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
        EXPECT_EQ(0u, phone.GetIncomingCallCount());

        // The popup's answer, had it come anyway.
        phone.AnswerIncomingCall(ringing, true, "", "");
        ASSERT_TRUE(SipDealtWith({&caller}));
        EXPECT_FALSE(caller.events->Has("confirmed"));
        EXPECT_EQ(-1, phone.GetCallId());
        EXPECT_NE(kPhoneOnThePhone, phone.GetState());
    }
}

// The transfer window belongs to the call it was opened for. When that caller hangs up while
// it is open, the call held for it is the current one again: the operator's choice never
// transfers that other caller, and the window's failure is told.
TEST_F(IncomingCallTest, TransferWindowNeverMovesACallThatBecameCurrentWhileItWasOpen)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    const int live = AnswerCallFrom(first);
    ASSERT_NE(-1, live);
    ASSERT_TRUE(AnswerSecondCall(first, second, live));
    struct Restore
    {
        ~Restore() { SetTransferDialogRunner(nullptr); }
    } restore;
    SetTransferDialogRunner([&](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        second.HangUp();
        EXPECT_TRUE(PumpUntil([&] { return phone.GetCallId() == live; }));
        dialog.GetToNumber()->setChecked(true);
        dialog.GetNumberEdit()->setText("desk@127.0.0.1:9");
        dialog.OnOK();
        return dialog.result();
    });
    EXPECT_EQ(TransferOutcome::Failed, RunTransferCallDialog("vexlo777", nullptr));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnHold, phone.GetState());
    EXPECT_FALSE(first.events->Has("hangup"));

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
}

// A callback request's menu acts on the request's own call only. A request taken without the
// phone ("Accept": no number to call) offers Hold and Hang up while the operator talks to a
// caller: neither touches that caller's call, the request's state is only reported.
TEST_F(IncomingCallTest, RequestsMenuLeavesACallItDoesNotServeAlone)
{
    const CallbackRequestsOnThePhone requestsOn;
    CallbackManager& callbacks = GetCallbackManager();
    callbacks.SetExpectedCount(0);
    ASSERT_NE(nullptr, callbacks.AddOrUpdate("cb1", "phone", "", "", "Marta", "", "pl", "queued",
                                             "", "", "", "", ""));
    const auto state = [&] { return callbacks.Find("cb1")->GetProperty("state"); };

    PhoneManager& phone = GetPhoneManager();
    Caller caller("vexlo555");
    ASSERT_TRUE(caller.Registered());
    const int live = AnswerCallFrom(caller);
    ASSERT_NE(-1, live);
    ASSERT_TRUE(callbacks.IsPhoneUsable());

    callbacks.RunMenuCommand("cb1", kCallbackMenuCall);
    EXPECT_EQ("calling", state());
    callbacks.UpdateStatus("cb1", "talking", "", "", "");
    callbacks.RunMenuCommand("cb1", kCallbackMenuHold);
    EXPECT_EQ("agent onhold", state());
    callbacks.RunMenuCommand("cb1", kCallbackMenuHangup);
    EXPECT_EQ("call endedbyagent", state());
    ASSERT_TRUE(SipDealtWith({&caller}));
    EXPECT_FALSE(caller.events->Has("held"));
    EXPECT_FALSE(caller.events->Has("hangup"));
    EXPECT_EQ(live, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
}

// A colleague's acceptance of an asked transfer can come late: it transfers the call it was
// asked for, never the call the operator has taken meanwhile.
TEST_F(IncomingCallTest, AskedTransferBelongsToTheCallItWasAskedFor)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    const std::string target = "desk@127.0.0.1:9";

    // The caller hangs up while the colleague is asked.
    ASSERT_NE(-1, AnswerCallFrom(first));
    phone.SetPendingTransfer(target, "bob");
    first.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
    EXPECT_TRUE(phone.GetTransferTarget().empty());
    EndPause();
    const int next = AnswerCallFrom(second);
    ASSERT_NE(-1, next);
    EXPECT_FALSE(phone.CompletePendingTransfer());
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(next, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

    // The operator answers another call while the colleague is asked about this one.
    phone.SetPendingTransfer(target, "bob");
    first.events->events.clear();
    second.events->events.clear();
    ASSERT_TRUE(AnswerSecondCall(second, first, next));
    const int answered = phone.GetCallId();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    EXPECT_FALSE(phone.CompletePendingTransfer());
    ASSERT_TRUE(SipDealtWith({&first, &second}));
    EXPECT_EQ(answered, phone.GetCallId());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_FALSE(first.events->Has("hangup"));
    EXPECT_FALSE(second.events->Has("hangup"));
    EXPECT_TRUE(phone.GetTransferTarget().empty());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
}

// The operator asks Bob to take a call, then answers a second caller while Bob is silent and
// sends that second call to a number of their own without asking. That choice is about the
// second call only: once that caller has hung up, the first call is current again, and Bob's
// "yes" still hands the first call over as the operator asked.
TEST_F(IncomingCallTest, SendingASecondCallElsewhereKeepsTheQuestionAboutTheHeldCall)
{
    PhoneManager& phone = GetPhoneManager();
    Caller first("vexlo555");
    Caller second("vexlo777");
    ASSERT_TRUE(first.Registered());
    ASSERT_TRUE(second.Registered());
    SippPeer busy("busy.xml");
    const std::string asked = "desk@127.0.0.1:9";
    struct Restore
    {
        ~Restore()
        {
            SetTransferDialogRunner(nullptr);
            TransferQuestions::Instance().Clear();
        }
    } restore;

    const int live = AnswerCallFrom(first);
    ASSERT_NE(-1, live);
    // As the transfer window leaves an asked transfer.
    phone.SetPendingTransfer(asked, "bob");
    TransferQuestions::Instance().Asked(kCallTransferQuestion, "bob", "bob@example.com");
    ASSERT_TRUE(AnswerSecondCall(first, second, live));
    SetTransferDialogRunner([&](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetToNumber()->setChecked(true);
        dialog.GetNumberEdit()->setText(QString::fromStdString("desk@" + busy.address()));
        dialog.OnOK();
        return dialog.result();
    });
    EXPECT_EQ(TransferOutcome::Transferred, RunTransferCallDialog("vexlo777", nullptr));
    // The second caller's phone tries the number, which is busy, and takes the call back.
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("resumed"); }))
        << second.events->Told() << "; the phone's state " << phone.GetState();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }))
        << second.events->Told() << "; the phone's state " << phone.GetState();
    // The take-back's last messages dealt with before the caller hangs up, so the hang-up
    // crosses none of them.
    ASSERT_TRUE(SipDealtWith({&second}));
    second.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return second.events->Has("hangup"); })) << second.events->Told();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == live; }))
        << "the phone's call " << phone.GetCallId() << ", state " << phone.GetState();

    EXPECT_EQ(asked, phone.GetTransferTarget());
    EXPECT_TRUE(
        TransferQuestions::Instance().TakeAnswer(kCallTransferQuestion, "bob", "bob@example.com"));
    EXPECT_TRUE(phone.CompletePendingTransfer());
    EXPECT_EQ(kPhoneTransferring, phone.GetState());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return first.events->Has("hangup"); }));
    ASSERT_TRUE(SipDealtWith({&first, &second}));
}

// Calls still come in on the SIP accounts while a phone plug-in is the default phone: the
// phone window's hang-up ends the call the built-in phone carries, which the plug-in has no
// part in, rather than leaving the caller on the line.
TEST_F(IncomingCallTest, HangUpEndsTheAnsweredCallWhileAPluginIsTheDefaultPhone)
{
    PhoneManager& phone = GetPhoneManager();
    struct DefaultPhoneBack
    {
        ~DefaultPhoneBack() { GetPhoneManager().SetDefaultPhone(kBuiltInPhoneProvider, false); }
    } defaultPhoneBack;
    ASSERT_TRUE(phone.AddProvider("Desk phone"));
    ASSERT_TRUE(phone.SetDefaultPhone("Desk phone", false));
    Caller caller("vexlo555");
    ASSERT_TRUE(caller.Registered());
    ASSERT_NE(-1, AnswerCallFrom(caller));
    PhoneDlg* window = FindPhoneDlg();
    ASSERT_NE(nullptr, window);

    window->OnHangUp();
    EXPECT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
    EXPECT_EQ(-1, phone.GetCallId());
    EXPECT_EQ(kPhoneCallEnded, phone.GetState());
}

// The phone's engine is started once for the process, under the main window of that moment.
// When that window has gone and another is the main window (as with each program a test
// starts in this process), the calls reach the operator through the new one. The engine's
// start is a fresh process's.
class IncomingCallUnderANewWindowTest : public IncomingCallTest
{
protected:
    void SetUp() override
    {
        // The main window of the engine's start, gone before the calls come.
        const HostWindow first;
        IncomingCallTest::SetUp();
    }
};

TEST_F(IncomingCallUnderANewWindowTest, ACallRingsThroughTheMainWindowOfTheMoment)
{
    test::ExpectInFreshProcess([] {
        // As the main frame hands the phone's events over.
        int handled = 0;
        const HostWindow next([&handled](platform::HWND hwnd, platform::UINT message,
                                         platform::WPARAM wParam,
                                         platform::LPARAM lParam) -> platform::LRESULT {
            if (message != WM_PHONE_EVENT)
                return platform::DefWindowProc(hwnd, message, wParam, lParam);
            ++handled;
            const std::unique_ptr<PhoneEventRecord> record = TakeRecord<PhoneEventRecord>(lParam);
            GetPhoneManager().HandlePhoneEvent(static_cast<int>(wParam), record.get());
            return 1;
        });
        Caller caller("vexlo777");
        ASSERT_TRUE(caller.Registered());
        ASSERT_TRUE(caller.CallOperator());
        InfoPopup* popup = WaitForCallPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_GT(handled, 0);
        Press(popup, kPopupButtonNo);
        EXPECT_TRUE(PumpUntil([&] { return caller.events->Has("hangup"); }));
    });
}

} // namespace
} // namespace vexlo
