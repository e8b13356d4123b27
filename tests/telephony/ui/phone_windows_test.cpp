// The phone window, the phone number window and the call transfer window, offscreen, with
// the SIP engine against sipp on loopback where a call is needed.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/report_control.h"
#include "controls/report_record.h"
#include "core/texts.h"
#include "platform/win/message.h"
#include "server/passon_handlers.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "telephony/ui/phone_number_dlg.h"
#include "telephony/ui/transfer_call_dlg.h"
#include "telephony/voip_settings.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/recording_sound_output.h"
#include "tests/support/sipp_peer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

namespace vexlo {
namespace {

using test::SippPeer;

constexpr const char* kAccount = "1001";

class PhoneWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        platform::SetMainThread();
        GetSessionContext().loginInfo.accountNumber = kAccount;
        GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        int key = 1;
        for (const auto& [name, type] :
             std::vector<std::pair<const char*, const char*>>{{"name", "text"},
                                                              {"type", "text"},
                                                              {"ZENTRAVO", "im"},
                                                              {"VEXLO", "text"},
                                                              {"licence", "text"},
                                                              {"Skype", "phone"},
                                                              {"Mobile", "phone"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        AddRizerod("me", {{"name", "Olga"}, {"ZENTRAVO", "olga@x"}, {"licence", kAccount}}, true);
        store.SetMyId("me");
        // No call, other end or waiting transfer that an earlier test of the program left.
        GetPhoneManager().Reset();
        GetPhoneManager().StartVoip();
        // The pause after an ended call runs on a timer the test fires.
        PhoneDlg* window = GetPhoneDlg(nullptr);
        ASSERT_NE(window, nullptr);
        window->SetPauseTimer([this](unsigned ms) { pauses.push_back(ms); });
    }

    void TearDown() override
    {
        PhoneManager& phone = GetPhoneManager();
        phone.HangUp();
        phone.LogoutAccounts(0);
        Pump(300);
        phone.Reset();
        delete FindPhoneDlg();
        SetTransferDialogRunner(nullptr);
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    static void AddRizerod(const std::string& id,
                           const std::vector<std::pair<std::string, std::string>>& values,
                           bool online)
    {
        RizerodStore& store = GetRizerodStore();
        Props props;
        for (const auto& [name, value] : values) {
            Property field;
            ASSERT_TRUE(store.FindPropertyByName(&field, name)) << name;
            props[field.key] = value;
        }
        ASSERT_TRUE(store.InsertRizerod(id, props, true));
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.userId = id;
        uin.status = online ? 5 : 6;
        uin.offline = !online;
        store.FindRizerod(id)->SetUin("ZENTRAVO", uin);
    }

    static void Pump(int ms)
    {
        platform::PumpMessagesUntil([] { return false; }, static_cast<platform::DWORD>(ms));
    }
    static bool PumpUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return platform::PumpMessagesUntil(done, static_cast<platform::DWORD>(ms));
    }

    // Registers the internal account at the registrar, with the domain given.
    static void RegisterInternal(const SippPeer& registrar, const std::string& domain)
    {
        PhoneManager& phone = GetPhoneManager();
        SipAccount start;
        start.login = "demo-vexlo";
        phone.SetInternalAccount(start);
        phone.SetInternalSipPassword("secret");
        phone.SetInternalSipProxy(registrar.address());
        phone.SetInternalSipDomain(domain);
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }));
    }

    static std::vector<std::pair<std::string, std::string>> RegistrarKeys()
    {
        return {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}};
    }

    static std::vector<std::string> Signals(const std::string& messages)
    {
        static const std::regex info("INFO sip:[^]*?\r?\n\r?\n(Signal=.)");
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(messages.begin(), messages.end(), info);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }

    // What the peer received, in order: a request as its method, an answer as its code and
    // the method it answers ("200 NOTIFY").
    static std::vector<std::string> Received(const std::string& messages)
    {
        static const std::regex message(R"(message received \[\d+\] bytes :\r?\n\r?\n)"
                                        R"((?:SIP/2\.0 (\d+)|(\w+)) [^]*?CSeq: *\d+ (\w+))");
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(messages.begin(), messages.end(), message);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[2].matched ? (*it)[2].str()
                                             : (*it)[1].str() + " " + (*it)[3].str());
        return found;
    }

    static QStringList History(const PhoneDlg& window)
    {
        QStringList items;
        for (int i = 0; i < window.GetNumberBox()->count(); ++i)
            items << window.GetNumberBox()->itemText(i);
        return items;
    }

    std::vector<unsigned> pauses;
};

TEST_F(PhoneWindowTest, ShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        delete FindPhoneDlg();
        PhoneDlg* window = GetPhoneDlg(nullptr);
        ASSERT_NE(window, nullptr);
        window->SetPauseTimer([this](unsigned ms) { pauses.push_back(ms); });
        window->show();
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(*window))
            ADD_FAILURE() << pointSize << " pt: " << cut;
        EXPECT_TRUE(test::FitsSmallScreen(*window)) << pointSize;
    }
}

TEST_F(PhoneWindowTest, HistoryKeepsEachEntryOnceWithTheLatestOnTop)
{
    PhoneDlg& window = *FindPhoneDlg();
    window.ShowNumber("100", "Ann");
    window.ShowNumber("200", "");
    window.ShowNumber("101", "Ann");
    EXPECT_EQ(History(window), (QStringList{"Ann", "200"}));
    EXPECT_EQ(window.GetNumberMap().at("Ann"), "101") << "the newest number of a name";
    EXPECT_EQ(window.GetNumberBox()->currentText(), QStringLiteral("Ann"));
    window.ShowNumber("", "Nobody");
    EXPECT_EQ(History(window).size(), 2) << "an empty number adds nothing";

    // A caller's name or address is shown as the same characters, never as markup.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        SCOPED_TRACE(row.name);
        window.ShowNumber("300", row.text);
        EXPECT_EQ(window.GetNumberBox()->itemText(0).toStdString(), row.text);
        EXPECT_EQ(window.GetNumberMap().at(row.text), "300");
    }
}

// The history shows a caller's or a contact's name, which may begin or end with a blank or
// hold anything a peer sent: Call on that entry dials its number, never the name.
TEST_F(PhoneWindowTest, CallOnAHistoryEntryDialsItsNumberWhateverTheNameHolds)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    std::vector<std::string> names = {"Anna ", " Anna", "Anna\t", "\tAnna \r\n"};
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8)
            names.push_back(row.text);
    }
    const std::string number = "desk@127.0.0.1:9";
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        window.ShowNumber(number, name);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), "sip:" + number);
        phone.HangUp();
    }
}

// A typed text that names contacts dials the internal address of the first one that has an
// internal number; a contact without one (a visitor may call themselves anything, a number
// too) never turns the text into an address of nobody, and the text is dialled as typed.
TEST_F(PhoneWindowTest, TypedNameDialsOnlyAContactWithAnInternalNumber)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    AddRizerod("a-visitor", {{"name", "600"}}, true);
    AddRizerod("b-visitor", {{"name", "Desk"}}, true);
    AddRizerod("c-colleague", {{"name", "desk"}, {"VEXLO", "555"}, {"licence", kAccount}}, true);
    struct Case
    {
        const char* typed;
        std::string uri;
        const char* party;
    };
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    for (const Case& c : {Case{"600", "sip:600@" + registrar.address(), ""},
                          Case{"DESK", "sip:vexlo555@vexlo.test", "c-colleague"}}) {
        SCOPED_TRACE(c.typed);
        window.GetNumberBox()->setEditText(c.typed);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), c.uri);
        EXPECT_EQ(phone.GetRemoteParty(), c.party);
        phone.HangUp();
    }
}

// A caller chooses the display name the answered call shows, and with it the contact the call
// is taken for (one with that phone number). Typed later, a number or a colleague's name
// dials what it says, never the caller; the history entry of the call shows the caller's
// address and calls the caller back there.
TEST_F(PhoneWindowTest, ACallersNameTypedLaterNeverReachesTheCaller)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    AddRizerod("c-colleague", {{"name", "desk"}, {"VEXLO", "555"}, {"licence", kAccount}}, true);
    AddRizerod("d-boss", {{"name", "Boss"}, {"Mobile", "700"}}, true);
    const std::string caller = "evil@127.0.0.1:9";
    struct Case
    {
        const char* name;  // the caller's display name
        const char* party; // the contact the call is taken for
        const char* typed;
        std::string uri;
    };
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    for (const Case& c : {Case{"600", "", "600", "sip:600@" + registrar.address()},
                          Case{"desk", "", "desk", "sip:vexlo555@vexlo.test"},
                          Case{"700", "d-boss", "Boss", "sip:Boss@" + registrar.address()}}) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.typed);
        phone.ShowAnsweredCall(c.name, c.party, caller);
        window.GetNumberBox()->setCurrentIndex(0);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), "sip:" + caller);
        phone.HangUp();
        window.GetNumberBox()->setEditText(c.typed);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), c.uri);
        phone.HangUp();
    }
}

// A contact's name is anybody's choice, its phone number too: a call placed to that number
// (typed, or from the contact's menu) shows the contact in the history. Typed later, a number
// or a colleague's name equal to that name dials what it says, never the contact; the entry
// itself still calls the number it was made for.
TEST_F(PhoneWindowTest, AContactsNameTypedAfterACallToItsNumberDialsWhatItSays)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    AddRizerod("c-colleague", {{"name", "desk"}, {"VEXLO", "555"}, {"licence", kAccount}}, true);
    AddRizerod("e-visitor", {{"name", "600"}, {"Mobile", "700"}}, true);
    AddRizerod("f-visitor", {{"name", "desk"}, {"Mobile", "701"}}, true);
    struct Case
    {
        const char* called;
        const char* typed;
        std::string uri;
    };
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    for (const Case& c : {Case{"700", "600", "sip:600@" + registrar.address()},
                          Case{"701", "desk", "sip:vexlo555@vexlo.test"}}) {
        SCOPED_TRACE(std::string(c.called) + " / " + c.typed);
        window.GetNumberBox()->setEditText(c.called);
        window.OnCall();
        const std::string contact = phone.GetRemoteUri();
        EXPECT_EQ(contact, "sip:" + std::string(c.called) + "@" + registrar.address());
        phone.HangUp();
        window.GetNumberBox()->setEditText(c.typed);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), c.uri);
        phone.HangUp();
        // The contact's entry: its name, then the number it calls.
        window.GetNumberBox()->setCurrentIndex(window.GetNumberBox()->findText(
            QString::fromStdString(std::string(c.typed) + " (" + c.called + ")")));
        ASSERT_GE(window.GetNumberBox()->currentIndex(), 0);
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri(), contact);
        phone.HangUp();
    }
}

TEST_F(PhoneWindowTest, DialKeyWithoutACallOnlyAppendsAndPlaysItsTone)
{
    test::RecordingSoundOutput sounds;
    PhoneDlg& window = *FindPhoneDlg();
    window.GetNumberBox()->setEditText("12");
    window.OnDialKey('5');
    window.OnDialKey('#');
    EXPECT_EQ(window.GetNumberBox()->currentText(), QStringLiteral("125#"));
    const std::vector<std::string> played = sounds.FileNames();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].ends_with("/dtmf 5.wav")) << played[0];
    EXPECT_TRUE(played[1].ends_with("/dtmf hash.wav")) << played[1];
    EXPECT_EQ(GetDialKeySound('5').resourceId, 353);
    EXPECT_EQ(GetDialKeySound('x').resourceId, 0);
}

TEST_F(PhoneWindowTest, ColleaguesNameDialsTheInternalAddressAndKeysGoOutAsInfo)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    SippPeer callee("callee.xml");
    // Registered, the internal domain becomes the callee itself, so the colleague's address
    // reaches it.
    RegisterInternal(registrar, "vexlo.test");
    GetPhoneManager().SetInternalSipDomain(callee.address());
    AddRizerod("bob", {{"name", "Bob Builder"}, {"VEXLO", "555"}, {"licence", kAccount}}, true);
    test::RecordingSoundOutput sounds;
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();

    window.GetNumberBox()->setEditText("bob builder");
    window.OnCall();
    EXPECT_EQ(phone.GetState(), kPhoneCalling);
    EXPECT_FALSE(window.GetCallButton()->isEnabled());
    EXPECT_EQ(phone.GetRemoteParty(), "bob");
    EXPECT_EQ(phone.GetCallAccount(), kInternalAccount);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    EXPECT_NE(callee.Messages().find("INVITE sip:vexlo555@" + callee.address()), std::string::npos);
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("On the phone"));
    EXPECT_FALSE(window.GetTransferButton()->isHidden());
    EXPECT_TRUE(window.GetVideoButton()->isHidden());

    window.OnDialKey('5');
    ASSERT_FALSE(sounds.FileNames().empty());
    EXPECT_TRUE(sounds.FileNames().back().ends_with("/dtmf 5.wav"));
    // One key, one INFO: the next key's INFO is sent after any further one for the first.
    window.OnDialKey('6');
    ASSERT_TRUE(PumpUntil([&] { return Signals(callee.Messages()).size() >= 2; }));
    EXPECT_EQ(Signals(callee.Messages()), (std::vector<std::string>{"Signal=5", "Signal=6"}));

    // Muting gives level 0 and disables the slider; unmuting applies the slider again.
    const int call = phone.GetCallId();
    window.GetSpeakerSlider()->setValue(70);
    window.OnSliderReleased(true);
    EXPECT_EQ(GetVoipEngine().GetLevel(call, true), 70);
    window.OnSpeakerMute();
    EXPECT_EQ(GetVoipEngine().GetLevel(call, true), 0);
    EXPECT_FALSE(window.GetSpeakerSlider()->isEnabled());
    window.OnSpeakerMute();
    EXPECT_EQ(GetVoipEngine().GetLevel(call, true), 70);
    // A muted microphone stays silent when the call controls are shown again.
    window.OnMicMute();
    EXPECT_EQ(GetVoipEngine().GetLevel(call, false), 0);
    window.ShowState("On the phone", false, false);
    EXPECT_EQ(GetVoipEngine().GetLevel(call, false), 0);

    // Hang up: the field empties, "Call ended" holds for the pause, then "Ready".
    pauses.clear();
    window.OnHangUp();
    EXPECT_TRUE(window.GetNumberBox()->currentText().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("Call ended"));
    EXPECT_EQ(pauses, (std::vector<unsigned>{0, 3000}));
    window.OnTimer(PhoneDlg::kPauseTimerId);
    EXPECT_EQ(phone.GetState(), kPhoneReady);
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(window.GetCallButton()->isEnabled());
    EXPECT_TRUE(window.GetTransferButton()->isHidden());
}

// A colleague's own-network number comes from the contact list: one that holds more than a
// number ("@" and a host with a "?" or ">" after it) would make the internal address name that
// host, and calling the colleague by name would reach whoever is there.
TEST_F(PhoneWindowTest, ColleaguesNameNeverDialsAHostTheirNumberNames)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    AddRizerod("bob", {{"name", "Bob Builder"}, {"licence", kAccount}}, true);
    RizerodStore& store = GetRizerodStore();
    for (const std::string number :
         {"1@192.0.2.7?x=", "1@192.0.2.7>", "1@192.0.2.7>;x=<", "1@192.0.2.7;x="}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("bob"), "VEXLO", number));
        window.GetNumberBox()->setEditText("Bob Builder");
        window.OnCall();
        EXPECT_EQ(phone.GetRemoteUri().find("192.0.2.7"), std::string::npos)
            << phone.GetRemoteUri();
        EXPECT_NE(phone.GetRemoteParty(), "bob");
        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
    }
}

// The window shows the state again when the operator changes the language. During the pause
// after an ended call that pause goes on, so the phone still becomes ready; another state
// starts none.
TEST_F(PhoneWindowTest, LanguageChangeKeepsThePauseAfterAnEndedCall)
{
    struct Case
    {
        int state;
        std::vector<unsigned> pauses;
    };
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    for (const Case& c : {Case{kPhoneCancelled, {0, 3000}}, Case{kPhoneBusy, {0, 3000}},
                          Case{kPhoneCallEnded, {0, 3000}}, Case{kPhoneNotFound, {0, 3000}},
                          Case{kPhoneReady, {0}}, Case{kPhoneNotReady, {0}}}) {
        SCOPED_TRACE(c.state);
        phone.SetCallState(c.state, true);
        pauses.clear();
        phone.UpdatePhoneDlgState();
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(window.GetStateLabel()->text().toStdString(),
                  PhoneManager::GetCallStateText(c.state));
        EXPECT_TRUE(window.GetCallButton()->isEnabled());
    }
}

// A key pressed while the call cannot carry it (here before the other party answered) reaches
// no menu of the other party: the window says so, and the call goes on ringing.
TEST_F(PhoneWindowTest, KeyTheCallCannotCarryIsTold)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    PhoneDlg& window = *FindPhoneDlg();
    ASSERT_TRUE(phone.MakeCall("desk@127.0.0.1:9"));
    ASSERT_EQ(phone.GetState(), kPhoneCalling);
    const int call = phone.GetCallId();
    window.OnDialKey('5');
    const std::string told = LoadResString(61564);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(window.GetStateLabel()->text().toStdString(), told);
    EXPECT_EQ(phone.GetCallId(), call);
    EXPECT_EQ(phone.GetState(), kPhoneCalling);
}

// The transfer dialog, once opened, is answered with a number typed in.
void TransferDialogTypesANumber()
{
    SetTransferDialogRunner([](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetToNumber()->setChecked(true);
        dialog.GetNumberEdit()->setText("desk@127.0.0.1:9");
        dialog.OnOK();
        return dialog.result();
    });
}

TEST_F(PhoneWindowTest, TypedNumberTransfersTheCallByRefer)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    SippPeer callee("callee.xml");
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));

    TransferDialogTypesANumber();
    PhoneDlg& window = *FindPhoneDlg();
    window.OnTransfer();
    EXPECT_EQ(phone.GetState(), kPhoneTransferring);
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("Transferring..."));
    // The callee takes the transfer; the transferred call then ends.
    ASSERT_TRUE(PumpUntil([&] { return phone.GetCallId() == -1; }));
    const std::string messages = callee.Messages();
    EXPECT_NE(messages.find("REFER sip:"), std::string::npos);
    EXPECT_NE(messages.find("desk@127.0.0.1:9"), std::string::npos);
}

// The transfer's target is not reached (the callee's NOTIFY says 503): the caller is still
// on the line. The phone window says the transfer failed instead of "Transferring..." for
// good, and the call goes on with the caller as its other end.
TEST_F(PhoneWindowTest, TransferTheTargetNeverTookIsToldAndTheCallGoesOn)
{
    SippPeer registrar("registrar.xml", RegistrarKeys());
    SippPeer callee("refusing_callee.xml");
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    const int call = phone.GetCallId();
    const std::string caller = phone.GetRemoteUri();

    TransferDialogTypesANumber();
    PhoneDlg& window = *FindPhoneDlg();
    window.OnTransfer();
    EXPECT_EQ(phone.GetState(), kPhoneTransferring);
    EXPECT_TRUE(PumpUntil([&] {
        return window.GetStateLabel()->text() ==
               QStringLiteral("The call could not be transferred.");
    })) << window.GetStateLabel()->text().toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_EQ(call, phone.GetCallId());
    EXPECT_EQ(caller, phone.GetRemoteUri());
    EXPECT_NE(callee.Messages().find("REFER sip:"), std::string::npos);
}

// The other party never reaches the transfer's target (its NOTIFY says 503): the call goes
// on as it was before the transfer. A call the operator held for its transfer is still held,
// and shown so, never as talking again.
TEST_F(PhoneWindowTest, FailedTransferLeavesTheCallAsItWas)
{
    struct Case
    {
        const char* name;
        bool holdFirst;
        int state;
    };
    SippPeer registrar("registrar.xml", RegistrarKeys());
    RegisterInternal(registrar, "vexlo.test");
    PhoneManager& phone = GetPhoneManager();
    for (const Case& c : {Case{"on the phone", false, kPhoneOnThePhone},
                          Case{"held for the transfer", true, kPhoneOnHold}}) {
        SCOPED_TRACE(c.name);
        SippPeer callee("holding_transfer_failing_callee.xml");
        ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
        const int live = phone.GetCallId();
        if (c.holdFirst) {
            ASSERT_TRUE(phone.Hold({}, {}, true));
            ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnHold; }));
        }
        const std::string remote = phone.GetRemoteUri();

        ASSERT_TRUE(phone.TransferCall("desk@127.0.0.1:9"));
        EXPECT_EQ(kPhoneTransferring, phone.GetState());
        PhoneDlg& window = *FindPhoneDlg();
        EXPECT_TRUE(PumpUntil([&] {
            return window.GetStateLabel()->text() ==
                   QStringLiteral("The call could not be transferred.");
        })) << window.GetStateLabel()->text().toStdString();
        // The failure comes in the turn in which the library reads the NOTIFY and answers
        // it; once the answer is out, what is posted is handled. Anything the library did on
        // the call later (a take-back, a hang-up) would go out to the callee: looked for below.
        ASSERT_TRUE(PumpUntil([&] {
            const std::vector<std::string> received = Received(callee.Messages());
            return std::find(received.begin(), received.end(), "200 NOTIFY") != received.end();
        })) << callee.Messages();
        platform::PumpMessages();
        EXPECT_EQ(live, phone.GetCallId());
        EXPECT_EQ(c.state, phone.GetState());
        EXPECT_EQ(remote, phone.GetRemoteUri());

        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
        window.OnTimer(PhoneDlg::kPauseTimerId);
        ASSERT_EQ(kPhoneReady, phone.GetState());
        EXPECT_EQ(0, callee.Wait(10000));
        const std::vector<std::string> received = Received(callee.Messages());
        const auto refer = std::find(received.begin(), received.end(), "REFER");
        EXPECT_EQ(std::vector<std::string>(refer, received.end()),
                  (std::vector<std::string>{"REFER", "200 NOTIFY", "BYE"}))
            << callee.Messages();
    }
}

TEST_F(PhoneWindowTest, RefusedCallIsToldInTheWindow)
{
    // No account is registered: nothing is placed and the operator reads why.
    PhoneDlg& window = *FindPhoneDlg();
    window.GetNumberBox()->setEditText("600 700");
    window.OnCall();
    EXPECT_TRUE(window.GetCallButton()->isEnabled());
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("The call could not be placed."));
}

// --- the phone number window -------------------------------------------------------------

struct NumberCase
{
    const char* name;
    const char* number;
    const char* area;
    const char* rest;
    const char* country; // the chosen country entry's text
    const char* result;  // after OK
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.name << " \"" << c.number << "\"";
}

class PhoneNumberDlgTest : public ::testing::TestWithParam<NumberCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_P(PhoneNumberDlgTest, SplitsAndJoinsTheNumberWhole)
{
    const NumberCase& c = GetParam();
    PhoneNumberDlg dialog;
    dialog.m_number = c.number;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetAreaEdit()->text().toStdString(), c.area);
    EXPECT_EQ(dialog.GetNumberEdit()->text().toStdString(), c.rest);
    EXPECT_EQ(dialog.GetCountryBox()->currentText().toStdString(), c.country);
    dialog.OnOK();
    EXPECT_EQ(dialog.m_number, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PhoneNumberDlgTest,
    ::testing::Values(
        NumberCase{"CountryAreaNumber", "+48 (22) 555", "22", "555", "+48", "+48 (22) 555"},
        NumberCase{"GroupsWithoutCountry", "123 456 789", "", "123 456 789", "", "123 456 789"},
        NumberCase{"CountryWithoutArea", "+48 22 555", "", "22 555", "+48", "+48 22 555"},
        NumberCase{"AreaFirst", "(22) 555", "", "(22) 555", "", "(22) 555"},
        NumberCase{"LongNumber", "+1 (555) 123 4567", "555", "123 4567", "+1", "+1 (555) 123 4567"},
        NumberCase{"OneToken", "555", "", "555", "", "555"},
        NumberCase{"Empty", "", "", "", "", ""},
        // A first token that is no country code the box shows stays in the number.
        NumberCase{"CountryWrittenWithTheNumber", "+4822555", "", "+4822555", "", "+4822555"},
        NumberCase{"CountryWrittenWithTheArea", "+48(22) 555", "", "+48(22) 555", "",
                   "+48(22) 555"},
        NumberCase{"TrunkPrefixBeforeTheArea", "0048 (22) 555", "", "0048 (22) 555", "",
                   "0048 (22) 555"},
        NumberCase{"PlusTooLongForACode", "+123456 22 555", "", "+123456 22 555", "",
                   "+123456 22 555"},
        NumberCase{"PlusWithoutDigits", "+a (22) 555", "", "+a (22) 555", "", "+a (22) 555"},
        NumberCase{"CountryWithALeadingZero", "+048 (22) 555", "22", "555", "+048",
                   "+048 (22) 555"},
        NumberCase{"CountryOnly", "+48", "", "", "+48", "+48"},
        NumberCase{"CountryAndAreaOnly", "+48 (22)", "22", "", "+48", "+48 (22)"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

// A contact's number is outside text: whatever it holds, OK gives it back as it came, also
// after a "+" that makes it look like a country code. The contact page's field holds no more
// than a line edit does, so the rows longer than that are not numbers the window gets.
TEST(PhoneNumberDlgTextTest, OutsideTextComesBackAsItCame)
{
    test::EnsureQApplication();
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || !row.singleLine || row.text.size() >= 32767)
            continue;
        for (const std::string& number : {row.text, "+" + row.text}) {
            SCOPED_TRACE(std::string(row.name) + " " + number.substr(0, 40));
            PhoneNumberDlg dialog;
            dialog.m_number = number;
            dialog.OnInitDialog();
            dialog.OnOK();
            EXPECT_EQ(dialog.m_number, number);
        }
    }
}

// --- the call transfer window ------------------------------------------------------------

class TransferCallTest : public PhoneWindowTest
{
protected:
    void SetUp() override
    {
        PhoneWindowTest::SetUp();
        AddRizerod("bob",
                   {{"name", "Bob"},
                    {"ZENTRAVO", "bob@x"},
                    {"VEXLO", "555"},
                    {"licence", kAccount},
                    {"Skype", "bob.skype"},
                    {"Mobile", "600 700"}},
                   true);
        AddRizerod("carl", {{"name", "Carl"}, {"ZENTRAVO", "carl@y"}, {"licence", "2002"}}, true);
        AddRizerod("dora", {{"name", "Dora"}, {"ZENTRAVO", "dora@x"}, {"licence", kAccount}},
                   false);
    }

    // The window as the operator left it, through the runner.
    TransferOutcome Run(const std::function<void(TransferCallDlg&)>& operate)
    {
        SetTransferDialogRunner([&](TransferCallDlg& dialog) {
            dialog.OnInitDialog();
            seen.clear();
            for (ReportRow* row : dialog.GetOperatorList()->GetRows())
                seen.push_back(row->GetRecord()->GetItem(1)->GetCaption().toStdString());
            operate(dialog);
            return dialog.result() == 0 ? TransferCallDlg::kCancelId : dialog.result();
        });
        return RunTransferCallDialog("Visitor", nullptr);
    }

    std::vector<std::string> seen;
};

TEST_F(TransferCallTest, OnlyOnlineColleaguesOfTheOwnAccountAreOffered)
{
    const TransferOutcome outcome = Run([](TransferCallDlg& dialog) { dialog.OnOK(); });
    EXPECT_EQ(seen, std::vector<std::string>{"Bob"});
    EXPECT_EQ(outcome, TransferOutcome::NothingChosen) << "no entry and no number: nothing";
    EXPECT_TRUE(GetPhoneManager().GetRemoteUri().empty());
}

TEST_F(TransferCallTest, TypedNumberNeverAsks)
{
    GetPhoneManager().SetInternalAccount(SipAccount{"", "", "", "", "proxy.test", -1, false});
    const TransferOutcome outcome = Run([](TransferCallDlg& dialog) {
        EXPECT_TRUE(dialog.GetAskPermission()->isChecked());
        dialog.GetToNumber()->setChecked(true);
        EXPECT_FALSE(dialog.GetAskPermission()->isEnabled());
        EXPECT_FALSE(dialog.GetOperatorList()->isEnabled());
        dialog.GetNumberEdit()->setText(" +48 22 ");
        dialog.OnOK();
        EXPECT_TRUE(dialog.m_transferWithoutAsking);
        EXPECT_TRUE(dialog.m_operatorId.empty());
    });
    // No call runs, so the transfer fails, but it was tried at once and nobody was asked. The
    // call's other end is not taken to be the number that was not reached.
    EXPECT_EQ(outcome, TransferOutcome::Failed);
    EXPECT_TRUE(GetPhoneManager().GetRemoteUri().empty());
    EXPECT_TRUE(GetPhoneManager().GetRemoteParty().empty());
    EXPECT_TRUE(GetPhoneManager().GetTransferTarget().empty());
}

TEST_F(TransferCallTest, NumberAfterASkypeEntryIsTheOneChosen)
{
    std::string target;
    const TransferOutcome outcome = Run([&](TransferCallDlg& dialog) {
        ASSERT_TRUE(dialog.SelectOperator("bob"));
        QComboBox* numbers = dialog.GetOperatorNumbers();
        const int mobile = numbers->findText("Mobile: 600 700");
        ASSERT_GE(mobile, 0);
        EXPECT_EQ(numbers->findText("Skype: bob.skype"), -1);
        numbers->setCurrentIndex(mobile);
        dialog.GetAskPermission()->setChecked(false);
        dialog.OnOK();
        target = dialog.m_target;
        EXPECT_EQ(dialog.m_operatorId, "bob");
    });
    EXPECT_EQ(target, "600 700");
    EXPECT_EQ(outcome, TransferOutcome::Failed) << "no call to transfer";
}

// A colleague's number is outside text: whatever its bytes, the entry the operator chose is
// found again as it was shown, and then, being no phone number, refused and told; taken away
// while the window was open, it is told, never taken for no choice at all.
TEST_F(TransferCallTest, AColleaguesNumberOfAnyBytesIsCheckedAgainAsShown)
{
    RizerodStore& store = GetRizerodStore();
    constexpr int kMobileData = 40002; // after "Skype", which the list leaves out
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const bool takenAway : {false, true}) {
            SCOPED_TRACE(takenAway ? "taken away" : "kept");
            ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("bob"), "Mobile", row.text));
            const TransferOutcome outcome = Run([&](TransferCallDlg& dialog) {
                ASSERT_TRUE(dialog.SelectOperator("bob"));
                QComboBox* numbers = dialog.GetOperatorNumbers();
                numbers->setCurrentIndex(numbers->findData(kMobileData));
                ASSERT_GE(numbers->currentIndex(), 0);
                dialog.GetAskPermission()->setChecked(false);
                if (takenAway) {
                    ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("bob"), "Mobile", ""));
                }
                dialog.OnOK();
            });
            EXPECT_EQ(outcome,
                      takenAway ? TransferOutcome::TargetGone : TransferOutcome::NotDialable);
            EXPECT_TRUE(GetPhoneManager().GetTransferTarget().empty());
        }
    }
}

// A colleague's own-network number is outside text: one that would make the internal address
// name another host (or that is no number at all) never takes the caller there, and the
// operator is told; a plain number is transferred to as before (here: no call runs).
TEST_F(TransferCallTest, AColleaguesInternalNumberNamingAnotherHostIsNeverTheTarget)
{
    // The internal address is offered while the internal account is registered.
    SipAccount internal;
    internal.login = "demo-vexlo";
    internal.domain = "vexlo.test";
    internal.registered = true;
    GetPhoneManager().SetInternalAccount(internal);
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> numbers = {"1@127.0.0.1:9?x=", "1@127.0.0.1:9>", "1;maddr=127.0.0.1",
                                        "1@127.0.0.1:9"};
    for (const test::HostileText& row : test::HostileTexts())
        numbers.push_back(row.text);
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 60));
        ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("bob"), "VEXLO", number));
        const TransferOutcome outcome = Run([&](TransferCallDlg& dialog) {
            ASSERT_TRUE(dialog.SelectOperator("bob"));
            QComboBox* entries = dialog.GetOperatorNumbers();
            entries->setCurrentIndex(entries->findData(TransferCallDlg::kInternalAddressData));
            ASSERT_GE(entries->currentIndex(), 0);
            dialog.GetAskPermission()->setChecked(false);
            dialog.OnOK();
        });
        const bool plain = std::all_of(number.begin(), number.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c));
        });
        EXPECT_EQ(outcome, plain ? TransferOutcome::Failed : TransferOutcome::NotDialable);
        EXPECT_TRUE(GetPhoneManager().GetTransferTarget().empty());
        EXPECT_TRUE(GetPhoneManager().GetRemoteUri().empty());
    }
}

TEST_F(TransferCallTest, FailedTransferIsShownInThePhoneWindow)
{
    SetTransferDialogRunner([](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetToNumber()->setChecked(true);
        dialog.GetNumberEdit()->setText("600");
        dialog.OnOK();
        return dialog.result();
    });
    PhoneDlg& window = *FindPhoneDlg();
    window.OnTransfer();
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("The call could not be transferred."));
    EXPECT_FALSE(ShowTransferCallDialog("Visitor", nullptr)) << "a failure is no success";
}

// A colleague's answer to a call transfer comes while the operator answers a modal box: the
// phone window tells the outcome behind the box, which keeps the focus.
TEST_F(TransferCallTest, AColleaguesAnswerLeavesAnOpenModalBoxInFront)
{
    // The program's hook, as its start installs it; it stays for the later tests.
    InstallCallTransferHook();
    PhoneDlg& window = *FindPhoneDlg();
    window.hide();
    // Asked while a call ran; the call has ended since.
    GetPhoneManager().SetPendingTransfer("600", "bob");
    test::OpenModalBox box;
    ASSERT_TRUE(box.Active());

    GetRelayHooks().transferCall();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetStateLabel()->text(), QStringLiteral("The call could not be transferred."));
    EXPECT_TRUE(box.StillInFront()) << test::OpenModalBox::ActiveWindowName().toStdString();
}

} // namespace
} // namespace vexlo
