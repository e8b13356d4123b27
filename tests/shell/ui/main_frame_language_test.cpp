// A language chosen in the frame's language commands: the ribbon, the application menu,
// the view's tabs and the compact window take its texts, and the built-in ones come back.

#include "conversations/chat_dlg.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/moderated_chat_wnd.h"
#include "core/host_services.h"
#include "core/message_box.h"
#include "core/main_frame_messages.h"
#include "core/service_registry.h"
#include "core/texts.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "shell/language_manager.h"
#include "shell/ui/log_frame.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/zentravo_view.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"
#include "controls/abstract_list.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace vexlo::test {
namespace {

// Whether a hostile text survives as an XML attribute or element text of a language file:
// valid UTF-8 on one line, with no tab or NUL.
bool FitsALanguageFile(const test::HostileText& row)
{
    return row.validUtf8 && row.singleLine &&
           row.text.find_first_of(std::string("\t\0", 2)) == std::string::npos;
}

class LanguageInFrameTest : public MainFrameTest
{
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        RegisterMainView();
        // The host events, as start-up makes them: the language's announcement is one.
        RegisterHostServices();
        std::ofstream(m_dir.path() / "de.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<resource Language=\"Deutsch\" LANGID=\"1031\" Short=\"de\">\n"
               "  <string id=\"34081\">Allgemein</string>\n"
               "  <string id=\"33234\">Besucher</string>\n"
               "  <string id=\"58\">&lt;b&gt;Rechner&lt;/b&gt; %1 \xE2\x80\xAE"
               "evil</string>\n"
               "  <string id=\"32964\">Tipp des Tages</string>\n"
               "  <string id=\"302\">Diagnose</string>\n"
               // The moderated room's menu: its first pop-up and one item only.
               "  <menu id=\"1060\">POPUP \"&amp;Raum &lt;i&gt;%1\xE2\x80\xAE\" { MENUITEM \""
            << std::string(200, 'S')
            << "\", 32835 }</menu>\n"
               "  <menu id=\"6\">POPUP \"&amp;Datei\" { MENUITEM \"B&amp;eenden\", 32788 }</menu>\n"
               "  <menu id=\"244\">POPUP \"&amp;Gespr\xC3\xA4"
               "ch\" { MENUITEM \"S&amp;chlie\xC3\x9F"
               "en\", 32839 }</menu>\n"
               "  <menu id=\"302\">POPUP \"&amp;Protokoll\" { MENUITEM \"&amp;Protokollieren\", "
               "32885 }</menu>\n"
               "</resource>\n";
        GetLanguageManager().EnumLanguagesIn(m_dir.str() + "/");
        GetLanguageManager().SetLanguage(1033, false);
    }

    void TearDown() override
    {
        GetLanguageManager().SetLanguage(1033, false);
        GetLanguageManager().EnumLanguagesIn(m_dir.str() + "/missing/");
        MainFrameTest::TearDown();
    }

    // Starts the frame up to its login dialog and makes the main view's pages, as a sign-in
    // beginning does; the view, or null when a step did not come.
    CZENTRAVOView* StartWithPages(CMainFrame& frame)
    {
        EXPECT_TRUE(platform::PostMessage(frame.GetSafeHwnd(), WM_APP_STARTED, 0, 0));
        EXPECT_TRUE(platform::PumpMessagesUntil([&] { return m_login != nullptr; }, 20000));
        auto* view = dynamic_cast<CZENTRAVOView*>(frame.GetMainView());
        if (view)
            view->MakePages();
        return m_login ? view : nullptr;
    }

    static int CommandOf(const std::string& name)
    {
        const auto& entries = GetLanguageManager().GetLanguages();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name == name)
                return kFirstLanguageCommandId + static_cast<int>(i);
        }
        return 0;
    }

    static std::string ApplicationMenuFirstItem(const CMainFrame& frame)
    {
        const platform::Menu& menu = frame.GetRibbon()->GetApplicationMenu();
        return menu.GetMenuItemCount() > 0 ? menu.GetMenuString(0, platform::MF_BYPOSITION) : "";
    }

    TempDir m_dir;
};

TEST_F(LanguageInFrameTest, TheChosenLanguageRelabelsTheFrameAndEnglishComesBack)
{
    GetSessionContext().communicatorMode = false;
    CMainFrame& frame = MakeFrame();
    CZENTRAVOView* view = StartWithPages(frame);
    ASSERT_NE(view, nullptr);
    const auto visitorsCaption = [view] {
        return view->GetTabControl().GetCaption(view->GetTabControl().FindTab(kViewTabVisitors));
    };
    const auto generalCaption = [&frame] {
        return frame.GetRibbon()->FindTab(kRibbonTabGeneral)->GetCaption();
    };
    ASSERT_EQ(generalCaption(), QStringLiteral("General"));
    const std::string englishMenu = ApplicationMenuFirstItem(frame);
    const int compactRelabels = m_compact->relabels;

    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Deutsch")));
    EXPECT_EQ(GetLanguageManager().GetCurrentLanguage(), 1031);
    EXPECT_EQ(generalCaption(), QStringLiteral("Allgemein"));
    EXPECT_EQ(visitorsCaption(), QStringLiteral("Besucher (0)"));
    EXPECT_EQ(ApplicationMenuFirstItem(frame), "B&eenden");
    EXPECT_EQ(m_compact->relabels, compactRelabels + 1);
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("Language"), 1031);
    // The language pop-up ticks the current language.
    const platform::Menu languages = BuildLanguageMenu();
    EXPECT_TRUE(languages.GetMenuState(static_cast<platform::UINT>(CommandOf("Deutsch")),
                                       platform::MF_BYCOMMAND) &
                platform::MF_CHECKED);

    // Default Settings go back to the default language with everything else.
    frame.ResetToolbars();
    EXPECT_EQ(GetLanguageManager().GetCurrentLanguage(), 1033);
    EXPECT_EQ(generalCaption(), QStringLiteral("General"));
    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Deutsch")));
    EXPECT_EQ(generalCaption(), QStringLiteral("Allgemein"));

    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("English")));
    EXPECT_EQ(generalCaption(), QStringLiteral("General"));
    EXPECT_EQ(visitorsCaption(),
              QString::fromStdString(LoadResString(kViewTabVisitors)) + QStringLiteral(" (0)"));
    EXPECT_EQ(ApplicationMenuFirstItem(frame), englishMenu) << "the built-in menu is back";
    EXPECT_EQ(m_compact->relabels, compactRelabels + 4);

    // A command past the listed languages does nothing.
    ASSERT_TRUE(frame.GetRouter().Invoke(kFirstLanguageCommandId + 5));
    EXPECT_EQ(GetLanguageManager().GetCurrentLanguage(), 1033);
    EXPECT_EQ(m_compact->relabels, compactRelabels + 4);
}

// A language whose file was listed at the start but has gone or broken since: choosing it
// keeps the texts as they are and tells the operator why, with the
// language's name (it comes from the file) shown as the same characters.
TEST_F(LanguageInFrameTest, ALanguageWhoseFileCannotBeReadIsTold)
{
    CMainFrame& frame = MakeFrame();
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!FitsALanguageFile(row))
            continue;
        SCOPED_TRACE(row.name);
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("resource");
        root.append_attribute("Language") = row.text.c_str();
        root.append_attribute("LANGID") = "1036";
        root.append_attribute("Short") = "fr";
        const std::filesystem::path file = m_dir.path() / "fr.xml";
        ASSERT_TRUE(document.save_file(file.c_str()));
        GetLanguageManager().EnumLanguagesIn(m_dir.str() + "/");
        std::filesystem::remove(file);
        const int command = CommandOf(row.text);
        ASSERT_NE(command, 0);
        boxes.shown.clear();

        ASSERT_TRUE(frame.GetRouter().Invoke(command));
        EXPECT_EQ(GetLanguageManager().GetCurrentLanguage(), 1033);
        EXPECT_EQ(frame.GetRibbon()->FindTab(kRibbonTabGeneral)->GetCaption(),
                  QStringLiteral("General"));
        ASSERT_EQ(boxes.shown.size(), 1u);
        const platform::MessageBoxRequest& box = boxes.shown[0];
        EXPECT_TRUE(box.error);
        EXPECT_NE(box.text.find(row.text), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("fr.xml"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("File was not found"), std::string::npos) << box.text;
        EXPECT_TRUE(box.text.ends_with("stay in the language they were in.")) << box.text;
    }
    SetMessageBoxPresenter(nullptr);
}

// The live values survive a language change: the visitor count in the visitors tab and the
// operator's status on the status button, in the new language's words.
TEST_F(LanguageInFrameTest, ALanguageChangeKeepsTheVisitorCountAndTheStatus)
{
    GetSessionContext().communicatorMode = false;
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    for (const char* id : {"v1", "v2", "v3"})
        visitors.AddVisitor(visitors.FindVisitor(id, true).Get());
    const int count = visitors.GetVisitorCount(false);
    ASSERT_GT(count, 0);
    CMainFrame& frame = MakeFrame();
    CZENTRAVOView* view = StartWithPages(frame);
    ASSERT_NE(view, nullptr);
    FullTabControl& tabs = view->GetTabControl();
    const auto visitorsCaption = [&tabs] {
        return tabs.GetCaption(tabs.FindTab(kViewTabVisitors));
    };
    const auto statusCaption = [&frame] {
        platform::ui::RibbonTab* general = frame.GetRibbon()->FindTab(kRibbonTabGeneral);
        platform::ui::RibbonControl* button =
            general && !general->GetGroups().empty()
                ? general->GetGroups().front()->FindControl(kStatusCommandId)
                : nullptr;
        return button ? button->GetCaption() : QStringLiteral("<none>");
    };
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    session.sessionReady = true;
    session.status = kStatusAway;
    frame.UpdateStatusUI(kStatusAway);
    view->GetPageList(kViewTabVisitors)->UpdateCaption();
    ASSERT_EQ(visitorsCaption(), QStringLiteral("Online Visitors (%1)").arg(count));
    const QString away = QString::fromStdString(LoadResString(213));
    ASSERT_EQ(statusCaption(), away);

    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Deutsch")));
    EXPECT_EQ(visitorsCaption(), QStringLiteral("Besucher (%1)").arg(count));
    EXPECT_EQ(statusCaption(), away);
    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("English")));
    EXPECT_EQ(visitorsCaption(), QStringLiteral("Online Visitors (%1)").arg(count));
    EXPECT_EQ(statusCaption(), away);

    // While the link is down the button keeps saying so through a language change.
    session.signedIn = false;
    session.sessionReady = false;
    frame.OnProtocolEvent(3);
    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Deutsch")));
    EXPECT_EQ(statusCaption(), QString::fromStdString(LoadResString(417)));
    visitors.Clear();
}

// The status pane says the operator's status, or the link's state, in the language chosen
// since, not in the one it was last set in; a language's text shows as the same characters.
TEST_F(LanguageInFrameTest, TheStatusPaneTakesTheNewLanguage)
{
    CMainFrame& frame = MakeFrame();
    ASSERT_NE(StartWithPages(frame), nullptr);
    frame.CreateStatusPanes();
    SessionContext& session = GetSessionContext();
    const auto pane = [&frame] { return frame.GetStatusBar()->GetPaneText(kStatusPaneStatus); };
    const auto secureTip = [&frame] {
        return frame.GetStatusBar()->GetPaneTooltip(kStatusPaneSecure);
    };
    const QString secure = QString::fromStdString(LoadResString(32787));
    ASSERT_EQ(secureTip(), secure);
    // What the pane shows of a text: all of it, or its start when it would not fit.
    const auto shown = [&frame](const QString& text) {
        return frame.GetStatusBar()->fontMetrics().elidedText(text, Qt::ElideRight, 360);
    };
    const QString away = QString::fromStdString(LoadResString(213));
    const QString reconnecting = QString::fromStdString(LoadResString(417));
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!FitsALanguageFile(row))
            continue;
        SCOPED_TRACE(row.name);
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("resource");
        root.append_attribute("Language") = "Fran\xC3\xA7"
                                            "ais";
        root.append_attribute("LANGID") = "1036";
        root.append_attribute("Short") = "fr";
        for (const auto& [id, text] : {std::pair{"213", row.text},
                                       {"417", row.text + "..."},
                                       {"32787", "SSL " + row.text}}) {
            pugi::xml_node entry = root.append_child("string");
            entry.append_attribute("id") = id;
            entry.text().set(text.c_str());
        }
        ASSERT_TRUE(document.save_file((m_dir.path() / "fr.xml").c_str()));
        GetLanguageManager().EnumLanguagesIn(m_dir.str() + "/");
        const QString translated = QString::fromStdString(row.text);

        session.signedIn = true;
        session.sessionReady = true;
        session.status = kStatusAway;
        frame.UpdateStatusUI(kStatusAway);
        ASSERT_EQ(pane(), away);
        ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Fran\xC3\xA7"
                                                       "ais")));
        EXPECT_EQ(pane(), shown(translated));
        EXPECT_EQ(secureTip(), QStringLiteral("SSL ") + translated);
        ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("English")));
        EXPECT_EQ(pane(), away);
        EXPECT_EQ(secureTip(), secure);

        // The link went down and is being made again: the pane says so in the new words.
        session.signedIn = false;
        session.sessionReady = false;
        frame.OnProtocolEvent(3);
        ASSERT_EQ(pane(), reconnecting);
        ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Fran\xC3\xA7"
                                                       "ais")));
        EXPECT_EQ(pane(), shown(translated + QStringLiteral("...")));
        ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("English")));
        EXPECT_EQ(pane(), reconnecting);
    }
}

// The windows that stay open through a language change take the new language's texts: the
// visitor list's column headers, the tip window, every chat window's menu bar and the log
// window, and a moderated room's menu; English comes back the same way. A translated text shows as
// the same characters.
TEST_F(LanguageInFrameTest, OpenWindowsTakeTheNewLanguage)
{
    GetSessionContext().communicatorMode = false;
    // The log window, made before any language is chosen, as at start-up.
    ProgramLog& log = GetProgramLog();
    log.SetWindowFactory(CreateLogFrame);
    log.CreateWindow();
    auto* logWindow = dynamic_cast<CLogFrame*>(log.GetWindow());
    ASSERT_NE(logWindow, nullptr);
    CMainFrame& frame = MakeFrame();
    CZENTRAVOView* view = StartWithPages(frame);
    ASSERT_NE(view, nullptr);
    auto* visitors = qobject_cast<FullVisitorsPage*>(view->GetPageList(kViewTabVisitors));
    ASSERT_NE(visitors, nullptr);
    TipHolder::Instance().Show(true, &frame);
    const std::string id = "language-visitor";
    ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
    visitor->SetProperty(id, "nick");
    VisitorsManager::Instance().AddVisitor(visitor.Get());
    ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat(id);
    ASSERT_NE(dlg, nullptr);
    auto* chatFrame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(chatFrame, nullptr);
    ChatInfoRegistry::Instance().OpenModeratedChat("12", "1");
    const ChatInfo* roomInfo = ChatInfoRegistry::Instance().Find("12");
    ModeratedChatWnd* room = roomInfo && roomInfo->window
                                 ? dynamic_cast<ModeratedChatWnd*>(roomInfo->window->GetView())
                                 : nullptr;
    ASSERT_NE(room, nullptr);

    const auto hostColumn = [visitors] {
        const ReportColumn* column = visitors->GetReport().FindColumn(1);
        return column ? column->GetCaption() : QStringLiteral("<none>");
    };
    const auto tipTitle = [] {
        TipWindow* tip = TipHolder::Instance().GetWindow();
        return tip && tip->isVisible() ? tip->windowTitle() : QStringLiteral("<not shown>");
    };
    const auto chatMenu = [chatFrame] {
        const QList<QAction*> menus = chatFrame->menuBar()->actions();
        return menus.isEmpty() ? QStringLiteral("<none>") : menus.front()->text();
    };
    // The log window's title, first menu and its "Enable Logging" item, which still works.
    const auto logTexts = [logWindow, &log] {
        const QList<QAction*> menus = logWindow->menuBar()->actions();
        QAction* enable = logWindow->FindAction(ID_LOG_ENABLE);
        if (menus.isEmpty() || !enable)
            return std::string("<none>");
        const bool enabled = log.IsEnabled();
        enable->trigger();
        const bool switched = log.IsEnabled() != enabled;
        enable->trigger();
        return (logWindow->windowTitle() + QLatin1Char('|') + menus.front()->text() +
                QLatin1Char('|') + enable->text())
                   .toStdString() +
               (switched ? "" : "|does nothing");
    };
    // The room's pop-ups and two of its items (one the language has, one it lacks); every
    // command keeps its action.
    const auto roomMenu = [room] {
        QString shown;
        for (QAction* menu : room->menuBar()->actions())
            shown += menu->text() + u'|';
        for (const int command : {ModeratedChatWnd::kCmdStopChat, ModeratedChatWnd::kCmdSendText}) {
            QAction* action = room->GetAction(command);
            shown += action ? action->text() + u'|' : QStringLiteral("<none>|");
        }
        return shown;
    };
    // The operator's layout of the list stays through the change.
    const auto layout = [visitors] {
        const ReportColumn* host = visitors->GetReport().FindColumn(1);
        const ReportColumn* nick = visitors->GetReport().FindColumn(2);
        return host && nick ? std::to_string(host->GetWidth()) + (nick->IsVisible() ? "+" : "-")
                            : std::string("<none>");
    };
    visitors->GetReport().FindColumn(1)->SetWidth(234);
    visitors->GetReport().FindColumn(2)->SetVisible(true);
    const std::string operatorsLayout = layout();
    ASSERT_EQ(operatorsLayout, "234+");
    // The titled pop-ups a window's menu bar holds once the ones it let go are gone (the bar's
    // own pop-up for items that do not fit has no title): a language change fills the bar
    // anew and leaves none behind.
    const auto popups = [](QMainWindow* window) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QMenu*> menus =
            window->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        return std::count_if(menus.begin(), menus.end(),
                             [](const QMenu* menu) { return !menu->title().isEmpty(); });
    };
    const auto roomPopups = popups(room);
    const auto chatPopups = popups(chatFrame);
    const QString english[] = {hostColumn(), tipTitle(), chatMenu(), roomMenu()};
    const std::string englishLog = logTexts();
    ASSERT_EQ(english[0], QStringLiteral("Host"));
    ASSERT_EQ(english[1], QString::fromStdString(LoadResString(32964)));
    ASSERT_EQ(englishLog, "Diagnostics|&Log|&Enable Logging");
    ASSERT_EQ(english[3],
              QStringLiteral("&Chat|&Edit|&View|&Tools|&Help|St&op Chat...|Se&nd Text|"));

    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("Deutsch")));
    EXPECT_EQ(hostColumn(), QString::fromUtf8("<b>Rechner</b> %1 \xE2\x80\xAE"
                                              "evil"));
    EXPECT_EQ(layout(), operatorsLayout);
    EXPECT_EQ(tipTitle(), QStringLiteral("Tipp des Tages"));
    EXPECT_EQ(chatMenu(), QString::fromUtf8("&Gespr\xC3\xA4"
                                            "ch"));
    EXPECT_EQ(logTexts(), "Diagnose|&Protokoll|&Protokollieren");
    EXPECT_EQ(roomMenu(), QString::fromUtf8("&Raum <i>%1\xE2\x80\xAE|&Edit|&View|&Tools|&Help|") +
                              QString(200, u'S') + QStringLiteral("|Se&nd Text|"));

    ASSERT_TRUE(frame.GetRouter().Invoke(CommandOf("English")));
    EXPECT_EQ(hostColumn(), english[0]);
    EXPECT_EQ(layout(), operatorsLayout);
    EXPECT_EQ(tipTitle(), english[1]);
    EXPECT_EQ(chatMenu(), english[2]);
    EXPECT_EQ(logTexts(), englishLog);
    EXPECT_EQ(roomMenu(), english[3]);
    EXPECT_EQ(popups(room), roomPopups);
    EXPECT_EQ(popups(chatFrame), chatPopups);

    ChatInfoRegistry::Instance().Clear();
    log.DestroyWindow();
    log.SetWindowFactory(nullptr);
    TipHolder::Instance().Destroy();
    ChatManager::Instance().CloseAllChatWindows();
    VisitorsManager::Instance().Clear();
}

} // namespace
} // namespace vexlo::test
