#include "shell/ui/tray_popup.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/text_helpers.h"
#include "core/settings/notification_settings.h"
#include "core/settings/preferences.h"
#include "server/session_context.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/tray.h"
#include "shell/language_manager.h"
#include "shell/ui/info_popup.h"
#include "tests/server/session_fixture.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/label_probe.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "tests/support/recording_sound_output.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// A chat window as its message popup sees it.
class RecordingChat final : public MessagePopupOwner
{
public:
    ~RecordingChat() override { delete popup.data(); }
    MessagePopup* GetMessagePopup() const override { return popup.data(); }
    void SetMessagePopup(MessagePopup* value) override { popup = dynamic_cast<TrayPopup*>(value); }
    std::string GetChatVisitorId() const override { return visitorId; }
    std::string GetChatConferenceId() const override { return {}; }

    QPointer<TrayPopup> popup;
    std::string visitorId;
};

class TrayPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        Preferences& settings = GetSessionContext().settings;
        m_savedNotifications = settings.GetNotifications();
        m_savedTheme = settings.GetStringSetting("Theme");
        SetDefaultNotifications(settings);
        auto* anna = new Visitor("v1");
        anna->SetProperty("Anna", "nick");
        VisitorsManager::Instance().AddVisitor(anna);
        m_chat.visitorId = "v1";
    }
    void TearDown() override
    {
        Preferences& settings = GetSessionContext().settings;
        settings.GetNotifications() = m_savedNotifications;
        settings.SetAt("Theme", m_savedTheme);
        VisitorsManager::Instance().Clear();
    }

    static EventNotifyInfo& Message()
    {
        return GetSessionContext().settings.GetNotifications()["IncomingMessage"];
    }

    test::RecordingSoundOutput m_sounds;
    RecordingChat m_chat;
    Preferences::Notifications m_savedNotifications;
    std::string m_savedTheme;
};

TEST_F(TrayPopupTest, TwoMessagesGiveOnePopupWithTheFirstText)
{
    TrayPopup* first = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello <b>there</b>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_chat.popup, first);
    EXPECT_EQ(TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Are you there?"), first);
    EXPECT_EQ(first->GetMessageText(), "Hello <b>there</b>");
    EXPECT_EQ(first->GetTitleText(), "Message from: \u2068Anna\u2069");
    EXPECT_TRUE(first->IsPopupOpen());
    EXPECT_TRUE(first->HasTrayIcon());
    EXPECT_EQ(first->GetPopupWindow()->size(), QSize(329, 95));
}

// A visitor's nick naming a picture file, and a message with markup: the popup's labels stay
// one line high and nothing reads the file; the title keeps the nick in its own island.
TEST_F(TrayPopupTest, ANickOfMarkupStaysOneLineAndReadsNoFile)
{
    test::TempDir dir;
    const std::filesystem::path picture = dir.path() / "tall.png";
    test::WriteProbePicture(picture);
    test::FileReadWatch watch(picture);
    ASSERT_TRUE(watch.Valid());
    const QString nick = test::ProbeNick(picture);
    auto* visitor = new Visitor("v2");
    visitor->SetProperty(nick.toStdString(), "nick");
    VisitorsManager::Instance().AddVisitor(visitor);
    RecordingChat chat;
    chat.visitorId = "v2";
    TrayPopup* popup =
        TrayPopup::NotifyMessage(chat, "v2", "ZENTRAVO", nick.toStdString() + " <b>hi</b>");
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->GetPopupWindow(), nullptr);
    QApplication::processEvents();
    const auto labels = popup->GetPopupWindow()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
        if (label->text().isEmpty())
            continue; // the icon
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        // The message wraps its long path over a few lines; the title has one.
        if (label->wordWrap())
            EXPECT_LT(label->heightForWidth(label->width()), test::kProbePictureHeight / 4);
        else
            EXPECT_TRUE(test::IsOneLineHigh(*label)) << label->text().toStdString();
    }
    EXPECT_EQ(popup->GetMessageText(), nick + QStringLiteral(" <b>hi</b>"));
    EXPECT_FALSE(watch.Touched());
}

// Whatever a visitor calls themselves, the title reads "Message from:" and the nick on one
// line: a line break in the nick would push the title over the message below it.
TEST_F(TrayPopupTest, TheTitleShowsAnyNickOnOneLine)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        auto* visitor = new Visitor("v3");
        visitor->SetProperty(hostile.text, "nick");
        VisitorsManager::Instance().AddVisitor(visitor);
        RecordingChat chat;
        chat.visitorId = "v3";
        TrayPopup* popup = TrayPopup::NotifyMessage(chat, "v3", "ZENTRAVO", "hi");
        ASSERT_NE(popup, nullptr);
        const std::string nick = ChatManager::Instance().GetClientName("v3");
        if (hostile.validUtf8) {
            EXPECT_EQ(test::WithoutIsolates(popup->GetTitleText().toStdString()),
                      "Message from: " + TextOnOneLine(nick));
        }
        const auto labels = popup->GetPopupWindow()->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (!label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_TRUE(test::IsOneLineHigh(*label)) << label->text().toStdString();
            }
        }
        VisitorsManager::Instance().Clear();
    }
}

TEST_F(TrayPopupTest, ALongMessageEndsInAnEllipsisAndStaysWhole)
{
    const std::string text(400, 'x');
    const std::string message = "Hello, I ordered on Monday and " + text + " end";
    TrayPopup* popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", message);
    ASSERT_NE(popup, nullptr);
    auto* label = qobject_cast<QLabel*>(popup->GetMessageItem());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Hello, I ordered")));
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
    EXPECT_EQ(popup->GetMessageText().toStdString(), message);
    EXPECT_TRUE(popup->GetPopupWindow()->toolTip().contains(QStringLiteral(" end")));
}

// An operator with a larger desktop font reads the popup's title and its "Show" and "Close"
// whole; the popup keeps its size.
TEST_F(TrayPopupTest, TheButtonsAndTheTitleShowWholeAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 16}) {
        SCOPED_TRACE(pointSize);
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        TrayPopup* popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
        ASSERT_NE(popup, nullptr);
        QWidget* window = popup->GetPopupWindow();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(*window))
            ADD_FAILURE() << cut;
        for (const int id : {TrayPopup::kShowId, TrayPopup::kCloseId}) {
            QAbstractButton* button = popup->GetButton(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(window->rect().contains(button->geometry())) << id;
            EXPECT_GE(button->height(), button->fontMetrics().height()) << id;
        }
        EXPECT_FALSE(popup->GetButton(TrayPopup::kShowId)
                         ->geometry()
                         .intersects(popup->GetButton(TrayPopup::kCloseId)->geometry()));
        EXPECT_EQ(window->size(), QSize(329, 95));
        delete m_chat.popup.data();
    }
}

TEST_F(TrayPopupTest, ClosingThePopupKeepsTheIconAndBlocksASecondPopup)
{
    TrayPopup* popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    popup->GetButton(TrayPopup::kCloseId)->click();
    ASSERT_TRUE(test::RunQtUntil([&] { return !popup->IsPopupOpen(); }));
    EXPECT_TRUE(popup->HasTrayIcon());
    EXPECT_EQ(TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Again"), popup);
    EXPECT_FALSE(popup->IsPopupOpen());
}

// A message that comes while a modal window waits for the operator is answered in its popup
// all the same; the modal window keeps the focus.
TEST_F(TrayPopupTest, AMessageIsAnsweredWhileAModalWindowIsOpen)
{
    test::OpenModalBox box;
    QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    QWidget* window = popup->GetPopupWindow();
    ASSERT_TRUE(test::RunQtUntil([&] { return window->windowHandle() && window->isVisible(); }));
    // Qt's rule for a window that a modal window leaves its input to.
    EXPECT_TRUE(
        box.Box().windowHandle()->isAncestorOf(window->windowHandle(), QWindow::IncludeTransients));
    EXPECT_TRUE(box.StillInFront());
}

// The operator types while a message popup comes up: wherever the platform sends the next
// keys, the end of a line or a space chooses nothing on the popup.
TEST_F(TrayPopupTest, KeysTypedWhileThePopupComesUpChooseNothing)
{
    QWidget typing;
    auto* input = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    input->setFocus();
    ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::focusWidget() == input; }));

    VisitorsManager::Instance().SetVisitorState(kVisitorChatting, "v1");
    QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    QWidget* window = popup->GetPopupWindow();
    ASSERT_TRUE(test::RunQtUntil([&] { return window->windowHandle() && window->isVisible(); }));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    test::TypeStrayKeys(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_chat.popup, popup);
    EXPECT_TRUE(popup->IsPopupOpen());
    EXPECT_EQ(ChatManager::Instance().FindChat("v1"), nullptr) << "no chat opened";
}

TEST_F(TrayPopupTest, AClickOnTheTextActsAsShow)
{
    // The popup of a live chat: the visitor is on chat with this operator.
    VisitorsManager::Instance().SetVisitorState(kVisitorChatting, "v1");
    QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    test::LogCapture log;
    QWidget* text = popup->GetMessageItem();
    const QPointF at = text->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, text->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(text, &event);
    }
    EXPECT_EQ(m_chat.popup, nullptr) << "the chat forgets its popup";
    EXPECT_FALSE(popup->HasTrayIcon());
    EXPECT_NE(ChatManager::Instance().FindChat("v1"), nullptr) << "the visitor's chat opens";
    ChatManager::Instance().CloseAllChatWindows();
    // Nothing holds it any more: it frees itself.
    ASSERT_TRUE(test::RunQtUntil([&] { return popup.isNull(); }));
}

// The popup stays while the chat it speaks of ends: the visitor's chat closes, or the
// visitor leaves the site. "Show" then shows the ended chat as it is: it does not take the
// chat up again, whose lines would then show as said to a visitor nobody hears, nor mark the
// visitor as on chat with this operator.
TEST_F(TrayPopupTest, ShowAfterTheChatEndedShowsTheEndedChatAsItIs)
{
    struct Case
    {
        const char* name;
        std::function<void()> end;
    };
    VisitorsManager& visitors = VisitorsManager::Instance();
    const Case cases[] = {
        {"the chat closed",
         [&] {
             ChatManager::Instance().OnClientLeft("v1", false);
             visitors.SetVisitorState(kVisitorClosed, "v1");
         }},
        {"the visitor left the site", [&] { visitors.RemoveVisitor("v1"); }},
        // The visitor's state still says chatting: the leave line came before the state, or
        // the visitor chats on with the colleague the chat was handed to.
        {"the visitor left the chat", [&] { ChatManager::Instance().OnClientLeft("v1", false); }},
        {"the chat was handed to a colleague",
         [&] { ChatManager::Instance().OnTransferAnswer("v1", "c9", true, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!visitors.HasVisitor("v1")) {
            auto* anna = new Visitor("v1");
            anna->SetProperty("Anna", "nick");
            visitors.AddVisitor(anna);
        }
        ChatDlg* chat = ChatManager::Instance().OpenVisitorChat("v1");
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(chat->IsActive());
        QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Bye");
        ASSERT_NE(popup, nullptr);
        c.end();
        ASSERT_FALSE(chat->IsActive());
        const ResourceRef<Visitor> before = visitors.FindVisitor("v1", false);
        const int stateBefore = before ? before->GetState() : 0;

        popup->ShowChat();
        EXPECT_EQ(ChatManager::Instance().FindChat("v1"), chat);
        EXPECT_FALSE(chat->IsActive()) << "the ended chat is not taken up again";
        const ResourceRef<Visitor> visitor = visitors.FindVisitor("v1", false);
        EXPECT_EQ(visitor ? visitor->GetState() : 0, stateBefore)
            << "the visitor is not marked as on chat with this operator";
        ChatManager::Instance().CloseAllChatWindows();
        ASSERT_TRUE(test::RunQtUntil([&] { return popup.isNull(); }));
    }
}

// The icon's menu runs an event loop of its own: meanwhile the chat window that owns the
// popup may free it (looked at, or closed). "Show Message" chosen after that touches nothing
// of the freed popup and opens no chat.
TEST_F(TrayPopupTest, ShowMessageChosenAfterThePopupWasFreedDoesNothing)
{
    ASSERT_EQ(ChatManager::Instance().FindChat("v1"), nullptr);
    QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    bool chosen = false;
    QTimer::singleShot(0, [this, &chosen] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!open)
            return;
        delete m_chat.popup.data();
        for (QAction* action : open->actions()) {
            if (platform::ui::GetActionCommandId(action) == TrayPopup::kShowMessageCommand) {
                open->setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(open, &press);
                chosen = true;
                return;
            }
        }
        open->close();
    });
    popup->OnTrayNotify(platform::ui::WM_RBUTTONUP);
    ASSERT_TRUE(chosen) << "the menu opened and offered the command";
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(ChatManager::Instance().FindChat("v1"), nullptr);
    QApplication::processEvents();
}

// The icon's menu is menu 76 of the current language: a language that translates it shows
// its words, and going back to English shows the built-in ones again.
TEST_F(TrayPopupTest, TheIconsMenuFollowsTheLanguage)
{
    test::TempDir dir;
    std::ofstream(dir.path() / "de.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<resource Language=\"Deutsch\" LANGID=\"1031\" Short=\"de\">\n"
           "  <menu id=\"76\">POPUP \"Tray\" { MENUITEM \"&amp;Nachricht zeigen\", 77 }</menu>\n"
           "</resource>\n";
    CLanguageManager& languages = GetLanguageManager();
    languages.EnumLanguagesIn(dir.str() + "/");
    QPointer<TrayPopup> popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    // The text of the menu's item of command 77, as the icon's right click shows it.
    const auto shownItem = [&popup] {
        QString text;
        QTimer::singleShot(0, [&text] {
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!open)
                return;
            for (QAction* action : open->actions()) {
                if (platform::ui::GetActionCommandId(action) == TrayPopup::kShowMessageCommand)
                    text = action->text();
            }
            open->close();
        });
        popup->OnTrayNotify(platform::ui::WM_RBUTTONUP);
        return text;
    };
    struct Step
    {
        std::uint16_t langId;
        const char* item;
    };
    for (const Step& step : {Step{1033, "&Show Message"}, Step{1031, "&Nachricht zeigen"},
                             Step{1033, "&Show Message"}}) {
        SCOPED_TRACE(step.langId);
        languages.SetLanguage(step.langId, false);
        ASSERT_EQ(languages.GetCurrentLanguage(), step.langId);
        EXPECT_EQ(shownItem(), QString::fromUtf8(step.item));
        ASSERT_FALSE(popup.isNull());
    }
    languages.EnumLanguagesIn(dir.str() + "/missing/");
    QApplication::processEvents();
}

TEST_F(TrayPopupTest, NoPopupWhenTheEventAsksForNone)
{
    Message().showPopup = false;
    EXPECT_EQ(TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello"), nullptr);
    EXPECT_EQ(m_chat.popup, nullptr);
}

TEST_F(TrayPopupTest, TheSoundRepeatsOnlyWithARepeatTime)
{
    GetSessionContext().settings.SetAt("SoundEnabled", "1");
    Message().soundPath = "/snd/message.wav";
    TrayPopup* once = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(once, nullptr);
    EXPECT_FALSE(once->IsRepeatingSound());
    EXPECT_TRUE(m_sounds.Files().empty()) << "the chat window plays the first sound itself";

    RecordingChat other;
    Message().repeatTimer = 1;
    TrayPopup* repeating = TrayPopup::NotifyMessage(other, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(repeating, nullptr);
    EXPECT_TRUE(repeating->IsRepeatingSound());
    ASSERT_TRUE(test::RunQtUntil([&] { return !m_sounds.Files().empty(); }));
    EXPECT_EQ(m_sounds.FileNames().front(), "/snd/message.wav");
}

TEST_F(TrayPopupTest, ThePopupThemeFollowsTheFramesTheme)
{
    const struct
    {
        int theme;
        int popupTheme;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 4}, {6, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        EXPECT_EQ(TrayPopup::GetPopupTheme(c.theme), c.popupTheme);
    }
    GetSessionContext().settings.SetAt("Theme", "3");
    Message().hideTimer = 4;
    TrayPopup* popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetPopupThemeCode(), 1);
    EXPECT_EQ(popup->GetTimeShown(), 4000);
}

TEST_F(TrayPopupTest, ATimeShownPastWhatATimerHoldsIsTheLongestNotAWrappedShortOne)
{
    // From the settings window or a row of the chat database: any number of seconds.
    const struct
    {
        int seconds;
        int timeShown;
    } cases[] = {{0, 0}, {2147483, 2147483000}, {4294968, 2147483000}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        Message().hideTimer = c.seconds;
        TrayPopup* popup = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->GetTimeShown(), c.timeShown);
        // One popup per chat: the next case's message makes a new one.
        delete m_chat.popup.data();
    }
}

} // namespace

TEST_F(TrayPopupTest, MessagePopupsAndNotificationsNeverCoverEachOther)
{
    RecordingChat second;
    second.visitorId = "v1";
    InfoPopups presenter;
    TrayPopup* first = TrayPopup::NotifyMessage(m_chat, "v1", "ZENTRAVO", "Hello");
    InfoPopup* notice = ShowInfoPopup(std::make_unique<PopupHandler>(), "A visitor", "Queue");
    TrayPopup* other = TrayPopup::NotifyMessage(second, "v1", "ZENTRAVO", "Anyone?");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(other, nullptr);

    const std::vector<QRect> places = {first->GetPopupWindow()->geometry(), notice->geometry(),
                                       other->GetPopupWindow()->geometry()};
    for (std::size_t i = 0; i < places.size(); ++i) {
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(places[i].intersects(places[j])) << i << " and " << j;
    }
    delete notice;
}
