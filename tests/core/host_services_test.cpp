/*
 * Checks the services that the host offers to plug-ins: what each does with the record it gets,
 * what it answers, and under whose name it acts. A test calls either as the loaded test plug-in,
 * through Call, or straight on the bus, through Invoke with a sender of its choice. Message boxes
 * and info popups go to recording presenters, so a test reads what was asked without a window. As
 * a rule 0 means done and 1 refused, but GetSettingsProperty answers 1 when it finds the setting.
 * Posted calls and commands take effect only once the test pumps messages.
 */
#include "core/host_services.h"
#include "core/host_window.h"

#include "core/message_box.h"
#include "server/session_context.h"
#include "tests/core/plugins/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

// Answers every message box with a fixed button and keeps what was asked.
class RecordingMessageBoxes final : public MessageBoxPresenter
{
public:
    // Registers itself as the one global presenter and the destructor sets none, so two of these
    // must not overlap; a test that loops makes a new one in each round.
    explicit RecordingMessageBoxes(int answer) : m_answer(answer) { SetMessageBoxPresenter(this); }
    ~RecordingMessageBoxes() override { SetMessageBoxPresenter(nullptr); }

    int Show(const MessageBoxRequest& request) override
    {
        requests.push_back(request);
        return m_answer;
    }

    std::vector<MessageBoxRequest> requests;

private:
    int m_answer;
};

// Takes the place of the popup window and keeps each handler, so that a test can press a button
// later by calling the handler itself.
class RecordingInfoPopups final : public InfoPopupPresenter
{
public:
    RecordingInfoPopups() { SetInfoPopupPresenter(this); }
    ~RecordingInfoPopups() override { SetInfoPopupPresenter(nullptr); }

    InfoPopup* ShowInfoPopup(std::unique_ptr<PopupHandler> handler, const std::string& text,
                             const std::string& caption) override
    {
        // Ownership passes from the general handler pointer to one of the concrete type, which
        // gives the test access to the button set, the icon and OnResult.
        auto* infoBar = dynamic_cast<InfoBarHandler*>(handler.release());
        shown.push_back({std::unique_ptr<InfoBarHandler>(infoBar), text, caption});
        // Any non-null address stands for the shown popup.
        return reinterpret_cast<InfoPopup*>(this);
    }
    void CloseInfoPopup(InfoPopup*) override {}

    struct Popup
    {
        std::unique_ptr<InfoBarHandler> handler;
        std::string text;
        std::string caption;
    };
    std::vector<Popup> shown;
};

class HostServicesTest : public PluginHostFixture
{
protected:
    // The good test plug-in, loaded and started; the tests call services as it.
    void LoadGoodPlugin() { ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr); }

    // Goes the way a plug-in's call goes, so the host knows the caller as "TestGood" whatever name
    // the record carries. The plug-in is loaded first, and data has to stay valid until the call
    // returns.
    int Call(const char16_t* service, std::uintptr_t value, const void* data)
    {
        return CallAsPlugin(u"TestGood", service, value, reinterpret_cast<std::uintptr_t>(data));
    }

    // Skips the plug-in host: the sender is just a string that need not belong to a loaded
    // plug-in, and null stands for a call without a sender.
    static LRESULT Invoke(const char* service, WPARAM value, const void* data,
                          const char16_t* sender = u"Caller")
    {
        return InvokeService(service, value, reinterpret_cast<LPARAM>(data),
                             reinterpret_cast<LPARAM>(sender));
    }
};

} // namespace

TEST_F(HostServicesTest, EveryServiceOfTheTableIsRegisteredWithTheHostEvents)
{
    const auto names = GetHostServiceNames();
    ASSERT_EQ(names.size(), kHostServiceCount);
    for (const auto& name : names) {
        // A name already taken is refused: each is on the bus, and no two share a hash.
        EXPECT_EQ(RegisterService(name, [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 0; }), 0u)
            << platform::Utf16ToUtf8(name);
    }
    // The first and last names, together with the count, pin both ends of the table.
    EXPECT_EQ(names.front(), u"Detag");
    EXPECT_EQ(names.back(), u"System/FileUploaded");
    // After the bus's own event, in this order: handles 2 to 5.
    const char* events[] = {"OnEvent", "OnCommand", "LanguageChanged", "PreferencesChanged"};
    // The bus counts these events from 1, while the plug-in host has its own event at handle 1 and
    // so is one ahead: "OnCommand" is 2 on the bus and 3 in the host.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(FindEventByName(events[i]), i + 1) << events[i];
        EXPECT_EQ(GetPluginHost().FindHostEvent(platform::Utf8ToUtf16(events[i])), i + 2);
    }
}

TEST_F(HostServicesTest, PluginLogWritesSenderAndTextUnchanged)
{
    LoadGoodPlugin();
    LogCapture log;
    // The percent signs would be changed if the text were ever used as a format string; it has to
    // arrive as it is.
    EXPECT_EQ(Call(u"PluginLog", 0, u"100% sure, %s %d"), 0);
    EXPECT_TRUE(log.Has("TestGood:100% sure, %s %d", kLogBlack));
    EXPECT_EQ(Invoke("PluginLog", 0, nullptr), 1);
}

TEST_F(HostServicesTest, MakeUuidStringGivesThirtyTwoHexDigits)
{
    PluginText text{};
    EXPECT_EQ(Invoke("MakeUuidString", 0, &text), 0);
    const std::string first = platform::Utf16ToUtf8(PluginTextView(text.text));
    ASSERT_EQ(first.size(), 32u);
    // Digits or capital letters only: isxdigit alone would let "a" to "f" through.
    for (const char c : first)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)) << first;

    // Given the address of a 16-byte buffer, the service also hands out the raw id that the text
    // was made from.
    unsigned char bytes[16] = {};
    EXPECT_EQ(Invoke("MakeUuidString", reinterpret_cast<WPARAM>(bytes), &text), 0);
    const std::string second = platform::Utf16ToUtf8(PluginTextView(text.text));
    EXPECT_NE(second, first);
    char hex[3];
    // The last byte makes the last two characters, so 0x0A has to end the text as "0A". It is a
    // good one to compare because the byte order of the leading groups does not touch it.
    std::snprintf(hex, sizeof hex, "%02X", bytes[15]);
    EXPECT_EQ(second.substr(30), hex);
    plugin_text_free(&text);
    EXPECT_EQ(Invoke("MakeUuidString", 0, nullptr), 1);
}

TEST_F(HostServicesTest, MessageBoxActsInTheSendersName)
{
    LoadGoodPlugin();
    RecordingMessageBoxes boxes(IDYES);
    const struct
    {
        const char16_t* heading;
        std::string shownHeading;
        bool withResult;
    } cases[] = {
        {u"Spelling", "Spelling", true},
        {u"", "Information window", true},
        {nullptr, "Information window", false},
    };
    for (const auto& c : cases) {
        // No button has the value -1, so it shows whether the service wrote an answer; without a
        // result pointer it has to stay.
        std::int32_t result = -1;
        MessageBoxRecord record{
            sizeof(MessageBoxRecord),        u"SomeoneElse", u"Replace all?", c.heading, 4,
            c.withResult ? &result : nullptr};
        EXPECT_EQ(Call(u"MessageBox", 0, &record), 0);
        // The service writes the real caller over the name in the record, so a plug-in cannot ask
        // in the name of another.
        EXPECT_EQ(PluginTextView(record.plugin), u"TestGood");
        ASSERT_FALSE(boxes.requests.empty());
        EXPECT_EQ(boxes.requests.back().heading, c.shownHeading);
        EXPECT_EQ(boxes.requests.back().text, "Replace all?");
        // The record's plain 4 arrives as MB_YESNO.
        EXPECT_EQ(boxes.requests.back().buttons, MB_YESNO);
        EXPECT_FALSE(boxes.requests.back().error);
        EXPECT_EQ(result, c.withResult ? IDYES : -1);
    }
    // One byte short of the record: refused before a box is shown, so the recorder still holds the
    // three requests from the loop.
    MessageBoxRecord wrongSize{sizeof(MessageBoxRecord) - 1, nullptr, u"x", nullptr, 0, nullptr};
    EXPECT_EQ(Invoke("MessageBox", 0, &wrongSize), 1);
    EXPECT_EQ(boxes.requests.size(), 3u);
}

TEST_F(HostServicesTest, CloseAsksAndPostsTheExitCommandOnYesOnly)
{
    for (const int answer : {IDNO, IDYES}) {
        RecordingMessageBoxes boxes(answer);
        // The commands belong to the fixture and would carry over from the round that answered No
        // to the one that answers Yes.
        m_mainWindowCommands.clear();
        EXPECT_EQ(Invoke("System/Close", 0, nullptr), 0);
        // The exit command is posted, not sent, so it reaches the main window only here. The
        // service itself answers 0 for either button.
        platform::PumpMessages();
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].text,
                  "External process tries to close this appliaction.\nDo you want to continue?");
        EXPECT_EQ(boxes.requests[0].heading, "Information");
        EXPECT_EQ(m_mainWindowCommands,
                  answer == IDYES ? std::vector<WPARAM>{kExitCommandId} : std::vector<WPARAM>{});
    }
}

TEST_F(HostServicesTest, InfoBarButtonGoesBackToThePluginAsItsCommand)
{
    LoadGoodPlugin();
    // The closing 2 and 9 come back twice below: as the popup's kind and value, and as the
    // handler's button set and icon.
    InfoBarRecord record{sizeof(InfoBarRecord),
                         u"SomeoneElse",
                         u"Spelling",
                         u"3 words unknown",
                         u"InfoClicked",
                         2,
                         9};
    EXPECT_EQ(Invoke("CreateInfoBar", 0, &record), 1) << "no popup without a presenter";

    RecordingInfoPopups popups;
    EXPECT_EQ(Call(u"CreateInfoBar", 0, &record), 0);
    EXPECT_EQ(PluginTextView(record.plugin), u"TestGood");
    ASSERT_EQ(popups.shown.size(), 1u);
    const auto& popup = popups.shown[0];
    EXPECT_EQ(popup.caption, "Spelling");
    EXPECT_EQ(popup.text, "3 words unknown");
    EXPECT_EQ(popup.handler->GetPopupKind(), 2u);
    EXPECT_EQ(popup.handler->GetPopupValue(), 9u);
    EXPECT_EQ(popup.handler->GetPlugin(), u"TestGood");
    EXPECT_EQ(popup.handler->GetButtonSet(), 2);
    EXPECT_EQ(popup.handler->GetIcon(), 9);
    LogCapture log;
    // The button's result goes to the plug-in as the data of its own command, with value 0, and
    // the test plug-in logs it as "InfoClicked 0 6".
    popup.handler->OnResult(6);
    EXPECT_EQ(log.Count("TestGood:received InfoClicked 0 6"), 1);

    // Without a command name there is nothing to send, so the button adds no second line to the
    // log.
    InfoBarHandler noCommand(0, 0, u"TestGood", u"");
    noCommand.OnButton(1);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(HostServicesTest, HostEventsReachPluginsBeforeSubscribers)
{
    LoadGoodPlugin();
    LogCapture log;
    // Stays -1 if the subscriber never runs, which tells that apart from running before the
    // plug-in had logged anything.
    int logLinesWhenSubscriberRan = -1;
    SubscribeEvent(u"LanguageChanged", [&](WPARAM value, LPARAM) -> LRESULT {
        logLinesWhenSubscriberRan = static_cast<int>(log.Lines().size());
        // A result other than 0 from a subscriber makes FireHostEvent return true; the 5 has no
        // other use here.
        return value == 1045 ? 5 : 0;
    });
    EXPECT_TRUE(FireHostEvent(GetPluginHost(), u"LanguageChanged", 1045));
    EXPECT_EQ(log.IndexOf("TestGood:received LanguageChanged 1045 0"), 0);
    EXPECT_EQ(logLinesWhenSubscriberRan, 1);

    // Nothing in the program subscribes to "OnCommand": the plug-ins get it, the result is
    // false.
    EXPECT_FALSE(FireHostEvent(GetPluginHost(), u"OnCommand", 3));
    EXPECT_EQ(log.Count("TestGood:received OnCommand 3 0"), 1);
    // An unknown or null name reaches nobody: the log keeps the two lines of the events before.
    EXPECT_FALSE(FireHostEvent(GetPluginHost(), u"NoSuchEvent", 1));
    EXPECT_FALSE(FireHostEvent(GetPluginHost(), nullptr, 1));
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(HostServicesTest, PluginSettingsThroughTheChannel)
{
    LoadGoodPlugin();
    // For a write the value carries the text itself; for a read, further down, it holds a
    // PluginText that the service fills.
    PluginSettingRecord set{sizeof(PluginSettingRecord), u"Dictionary", {u"en_GB"}};
    EXPECT_EQ(Call(u"SetProperty", reinterpret_cast<std::uintptr_t>(u"TestGood"), &set), 0);
    PluginSettingRecord twin{sizeof(PluginSettingRecord), u"Auto", {u"1"}};
    EXPECT_EQ(Invoke("SetRegProperty", reinterpret_cast<WPARAM>(u"TestGood"), &twin), 0);

    PluginSettingRecord get{};
    get.size = sizeof(PluginSettingRecord);
    get.key = u"Dictionary";
    // Starts as null, so the first read has no older text to replace. The same object is used for
    // the reads that follow and freed once at the end.
    get.value.object = PluginText{nullptr};
    EXPECT_EQ(Invoke("GetProperty", reinterpret_cast<WPARAM>(u"TestGood"), &get), 0);
    EXPECT_EQ(PluginTextView(get.value.object.text), u"en_GB");
    get.key = u"Auto";
    EXPECT_EQ(Invoke("GetRegProperty", reinterpret_cast<WPARAM>(u"TestGood"), &get), 0);
    EXPECT_EQ(PluginTextView(get.value.object.text), u"1");
    get.key = u"Missing"; // found no key: the text stays as it was
    EXPECT_EQ(Invoke("GetProperty", reinterpret_cast<WPARAM>(u"TestGood"), &get), 0);
    EXPECT_EQ(PluginTextView(get.value.object.text), u"1");
    plugin_text_free(&get.value.object);

    // A plug-in that is not loaded, a null name and a wrong record size are each refused with 1,
    // unlike a missing key, which still answers 0.
    EXPECT_EQ(Invoke("GetProperty", reinterpret_cast<WPARAM>(u"Nobody"), &get), 1);
    EXPECT_EQ(Invoke("GetProperty", 0, &get), 1);
    get.size = 0;
    EXPECT_EQ(Invoke("GetProperty", reinterpret_cast<WPARAM>(u"TestGood"), &get), 1);
}

TEST_F(HostServicesTest, PreferenceRecordsAreStoredUnderTheSendersName)
{
    LoadGoodPlugin();
    // All three records claim to be from "SomeoneElse", yet each has to be stored under the
    // plug-in that made the call.
    ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), u"SomeoneElse", 1, u"Spelling", 0};
    ZTPREFERENCESITEM item{
        sizeof(ZTPREFERENCESITEM), u"SomeoneElse", 1, 5, u"Check", 3, 0, 0, u"Toggle"};
    char16_t value[] = u"1";
    PreferencesPair pair{sizeof(PreferencesPair), u"SomeoneElse", 5, PluginText{value}, 0};
    EXPECT_EQ(Call(u"AddPreferencesPage", 0, &page), 0);
    EXPECT_EQ(Call(u"AddPreferencesControl", 0, &item), 0);
    EXPECT_EQ(Call(u"SetPreferenceValue", 0, &pair), 0);
    auto& manager = GetPluginManager();
    // Pages and items are kept in separate stores that both give 60000 to their first entry, while
    // the values start at 0.
    EXPECT_EQ(manager.GetPreferencesPages().at(60000).plugin, u"TestGood");
    EXPECT_EQ(manager.GetPreferencesItems().at(60000).plugin, u"TestGood");
    EXPECT_EQ(manager.GetPreferencesValues().at(0).plugin, u"TestGood");

    // The record names no plug-in: the value is found by the sender and the id 5, so the same
    // query from "SomeoneElse" finds nothing.
    PreferencesPair query{sizeof(PreferencesPair), nullptr, 5, PluginText{nullptr}, 0};
    EXPECT_EQ(Invoke("GetPreferenceValue", 0, &query, u"TestGood"), 0);
    EXPECT_EQ(PluginTextView(query.value.text), u"1");
    plugin_text_free(&query.value);
    EXPECT_EQ(Invoke("GetPreferenceValue", 0, &query, u"SomeoneElse"), 1);
    // The first call removes the value, so the second finds none and answers 1.
    EXPECT_EQ(Invoke("RemovePreferenceValue", 0, &query, u"TestGood"), 0);
    EXPECT_EQ(Invoke("RemovePreferenceValue", 0, &query, u"TestGood"), 1);
    // A record that is too large is refused just like one that is too small; the size has to match
    // exactly.
    page.size = sizeof(ZTPREFERENCESPAGE) + 4;
    EXPECT_EQ(Invoke("AddPreferencesPage", 0, &page), 1);
}

TEST_F(HostServicesTest, PluginPreferencesPageOpensWhenReadyOrSignedOut)
{
    LoadGoodPlugin();
    std::vector<unsigned> opened;
    // Records the key that the window would open at, so the order of calls can be compared as one
    // list at the end.
    SetPreferencesWindowOpener([&](unsigned key) { opened.push_back(key); });
    SessionContext& session = GetSessionContext();
    const bool wasReady = session.sessionReady;
    const bool wasSignedOut = session.signedOut;

    session.sessionReady = false;
    session.signedOut = true;
    // The data is the page number itself, not an address. With no page added yet, the window opens
    // at key 0.
    EXPECT_EQ(Call(u"ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(2)), 0);
    ZTPREFERENCESPAGE first{sizeof(ZTPREFERENCESPAGE), nullptr, 1, u"One", 0};
    ZTPREFERENCESPAGE second{sizeof(ZTPREFERENCESPAGE), nullptr, 2, u"Two", 0};
    Call(u"AddPreferencesPage", 0, &first);
    Call(u"AddPreferencesPage", 0, &second);
    Call(u"ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(2));
    // Page 9 was never added, so the window opens at the plug-in's first page, 60000.
    Call(u"ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(9));
    session.signedOut = false; // signing in: not now
    Call(u"ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(1));
    session.sessionReady = true;
    Call(u"ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(1));
    EXPECT_EQ(Invoke("ShowPluginPreferencesPage", 0, reinterpret_cast<const void*>(1), nullptr), 1);

    // In order: 0 before any page exists, 60001 for page 2, 60000 for the unknown page 9 and 60000
    // for page 1 once the session is ready. The call made while signing in and the one without a
    // sender add nothing.
    EXPECT_EQ(opened, (std::vector<unsigned>{0, 60001, 60000, 60000}));
    session.sessionReady = wasReady;
    session.signedOut = wasSignedOut;
    // The opener refers to the local list above, so it has to be removed before the test returns.
    SetPreferencesWindowOpener(nullptr);
}

TEST_F(HostServicesTest, SettingsAndStatusAreReadFromTheSession)
{
    SessionContext& session = GetSessionContext();
    session.settings.SetAt("PluginTestSetting", "on");
    // Starts with an allocated text to show that the service replaces what it finds there.
    PluginText text{DuplicatePluginText(u"old")};
    EXPECT_EQ(Invoke("GetSettingsProperty", reinterpret_cast<WPARAM>(u"PluginTestSetting"), &text),
              1);
    EXPECT_EQ(PluginTextView(text.text), u"on");
    // A setting that is not found empties the text and answers 0, whereas GetProperty leaves the
    // older text in place.
    EXPECT_EQ(Invoke("GetSettingsProperty", reinterpret_cast<WPARAM>(u"NoSuchSetting"), &text), 0);
    EXPECT_EQ(PluginTextView(text.text), u"");
    EXPECT_EQ(Invoke("GetSettingsProperty", 0, &text), 0);
    plugin_text_free(&text);
    session.settings.RemoveKey("PluginTestSetting");

    const int status = session.status;
    const int previous = session.previousStatus;
    // Two different values, so a service that read the wrong field would be noticed.
    session.status = 7;
    session.previousStatus = 10;
    std::int32_t out = 0;
    EXPECT_EQ(Invoke("GetStatus", 0, &out), 0);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(Invoke("GetPreviousStatus", 0, &out), 0);
    EXPECT_EQ(out, 10);
    EXPECT_EQ(Invoke("GetStatus", 0, nullptr), 1);
    // The session is shared by the whole program, so later tests need the old values back.
    session.status = status;
    session.previousStatus = previous;
    EXPECT_EQ(Invoke("AddBarPane", 0, nullptr), 1);
}

TEST_F(HostServicesTest, ServiceWithoutItsPartRefusesUntilTheBodyIsInstalled)
{
    LogCapture log;
    EXPECT_EQ(Invoke("AddPhone", 0, nullptr), 1);
    EXPECT_EQ(Invoke("AddPhone", 0, nullptr), 1);
    // Two refused calls, one line: the missing part is reported once, not for each call.
    EXPECT_EQ(log.Count("Host service AddPhone is not available"), 1);
    PluginText account{};
    // The answer for a missing part depends on the service: 0 here, where AddPhone gives 1.
    EXPECT_EQ(Invoke("GetProtocolAccount", 0, &account), 0); // "not found"

    std::u16string provider;
    {
        // The body is in place only as long as this object lives; after the block the service
        // refuses again.
        ScopedServiceBody body(u"AddPhone", [&](WPARAM, LPARAM, LPARAM sender) -> LRESULT {
            provider = reinterpret_cast<const char16_t*>(sender);
            return 0;
        });
        EXPECT_EQ(Invoke("AddPhone", 0, nullptr, u"Skype"), 0);
    }
    EXPECT_EQ(provider, u"Skype");
    EXPECT_EQ(Invoke("AddPhone", 0, nullptr), 1);
    // Built-in bodies can be replaced, and come back.
    {
        ScopedServiceBody body(u"AddBarPane", [](WPARAM, LPARAM, LPARAM) -> LRESULT { return 0; });
        EXPECT_EQ(Invoke("AddBarPane", 0, nullptr), 0);
    }
    EXPECT_EQ(Invoke("AddBarPane", 0, nullptr), 1);
    // Not every name takes a body: this service refuses one, and so does a name outside the table.
    EXPECT_FALSE(SetHostServiceBody(u"System/HandleMessage", nullptr));
    EXPECT_FALSE(SetHostServiceBody(u"No/Such/Service", nullptr));
}

TEST_F(HostServicesTest, PostedCallsOfAServiceWithoutItsPartStillFreeTheirRecord)
{
    // The allocation checker of a sanitized build reports the record if it stays behind.
    LoadGoodPlugin();
    // Allocated with malloc because the record goes with the call and is released with free on the
    // host's side; the test never frees it, even when the call is refused.
    auto* status = static_cast<ProtocolStatusRecord*>(std::malloc(sizeof(ProtocolStatusRecord)));
    *status = ProtocolStatusRecord{sizeof(ProtocolStatusRecord), u"TestGood", 6};
    LogCapture log;
    // Sent, the call gets the service's answer: refused while its part is missing.
    EXPECT_EQ(Call(u"AsyncSetProtocolStatus", 0, status), 1);
    // The last argument posts the call: the answer 0 only says that it was queued, and a record of
    // null has to be survived when it runs.
    EXPECT_EQ(CallAsPlugin(u"TestGood", u"AsyncSetProtocolStatus", 0,
                           reinterpret_cast<std::uintptr_t>(nullptr), true),
              0);
    auto* late = static_cast<ProtocolStatusRecord*>(std::malloc(sizeof(ProtocolStatusRecord)));
    *late = ProtocolStatusRecord{sizeof(ProtocolStatusRecord), u"TestGood", 2};
    EXPECT_EQ(CallAsPlugin(u"TestGood", u"AsyncSetProtocolStatus", 0,
                           reinterpret_cast<std::uintptr_t>(late), true),
              0);
    EXPECT_TRUE(platform::PumpMessagesUntil(
        [&] { return log.Count("Host service AsyncSetProtocolStatus is not available") == 1; },
        kGuardMs));
    // Since the line is logged only once for several calls, it may be there before both posted
    // calls have run; this delivers what is still queued.
    platform::PumpMessages();
}

// A status the link posts as the program ends reaches a host window that no longer runs
// services: no service frees its record then, so the window does (the allocation checker of
// a sanitized build reports it otherwise).
TEST_F(HostServicesTest, PostedCallsThatNoServiceGetsStillFreeTheirRecord)
{
    struct Case
    {
        const char* name;
        std::function<void()> end; // how the program's end stops the services
    };
    const Case cases[] = {
        {"closing", [] { SetServiceRegistryClosing(); }},
        {"bus shut down", [] { ServiceRegistryShutdown(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before ended the bus and destroyed the plug-in manager, so each round sets up
        // services and plug-in afresh.
        RegisterHostServices();
        LoadGoodPlugin();
        int ran = 0;
        // Would free the record as a real service does, so if it ran, the count would show it and
        // the record would still not be left behind.
        ScopedServiceBody body(u"AsyncSetProtocolStatus", [&](WPARAM, LPARAM data, LPARAM) {
            ++ran;
            std::free(reinterpret_cast<void*>(data));
            return LRESULT(0);
        });
        auto* status =
            static_cast<ProtocolStatusRecord*>(std::malloc(sizeof(ProtocolStatusRecord)));
        *status = ProtocolStatusRecord{sizeof(ProtocolStatusRecord), u"TestGood", 2};
        EXPECT_EQ(CallAsPlugin(u"TestGood", u"AsyncSetProtocolStatus", 0,
                               reinterpret_cast<std::uintptr_t>(status), true),
                  0);
        // Comes between posting and pumping on purpose: the call was accepted while the bus was
        // open and is delivered when no service can take it.
        c.end();
        platform::PumpMessages();
        EXPECT_EQ(ran, 0);
        // The libraries are unloaded while their manager still exists; only then is it destroyed,
        // ready for the next round.
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
    }
}

TEST_F(HostServicesTest, WorkerThreadOfAPluginLibraryReachesServicesOnTheMainThread)
{
    ASSERT_NE(LoadTestPlugin("worker_plugin"), nullptr);
    struct Seen
    {
        std::uintptr_t value;
        std::u16string sender;
        bool onMainThread;
    };
    std::vector<Seen> seen;
    // Notes the thread as well as the value, since the calls start on a worker but the service has
    // to run on the main thread.
    RegisterService(u"Test/Record", [&](WPARAM value, LPARAM, LPARAM sender) -> LRESULT {
        seen.push_back(
            Seen{value, reinterpret_cast<const char16_t*>(sender), platform::IsMainThread()});
        return 0;
    });
    ASSERT_TRUE(SendPluginCommand(u"TestWorker", u"Start", 0, 0));
    // The worker's calls are handed over as messages, so the main thread has to pump for them to
    // arrive; kGuardMs ends the wait if they never do.
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return seen.size() == 2; }, kGuardMs));
    TestWorkerResults results;
    // The plug-in writes what its worker was answered into the struct whose address is passed
    // here.
    ASSERT_TRUE(SendPluginCommand(u"TestWorker", u"Results", 0,
                                  reinterpret_cast<std::uintptr_t>(&results)));
    EXPECT_EQ(results.syncResult, 0);
    EXPECT_EQ(results.missingResult, static_cast<int>(kServiceMissing))
        << "a call of a missing service is answered as missing";
    EXPECT_EQ(results.asyncResult, 0);
    ASSERT_EQ(seen.size(), 2u);
    // The two calls arrive in the order of their values, 7 and then 8.
    EXPECT_EQ(seen[0].value, 7u);
    EXPECT_EQ(seen[1].value, 8u);
    for (const auto& call : seen) {
        EXPECT_EQ(call.sender, u"TestWorker");
        EXPECT_TRUE(call.onMainThread);
    }
}

TEST_F(HostServicesTest, NothingRunsOnceTheBusIsClosing)
{
    LoadGoodPlugin();
    LogCapture log;
    // Done after loading, so the plug-in is still there and the refusal comes from the closing bus
    // alone.
    SetServiceRegistryClosing();
    EXPECT_EQ(Call(u"PluginLog", 0, u"too late"), static_cast<int>(kHostCallRefused))
        << "not run, and the plug-in is told so";
    // Events are stopped in the same way as calls and report that nobody handled them.
    EXPECT_FALSE(FireHostEvent(GetPluginHost(), u"OnEvent", 4));
    EXPECT_EQ(log.Count("TestGood:too late"), 0);
}
