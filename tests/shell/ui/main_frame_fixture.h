#pragma once

// What the main-frame tests share: the offscreen application, settings in a private
// folder, the bus set up on the test thread, the session and rights put back after each
// test, and recording stand-ins for the windows the frame holds but other parts build.

#include "administration/rights_manager.h"
#include "controls/abstract_list.h"
#include "core/main_frame_interface.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "platform/registry/registry.h"
#include "platform/win/message.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/main_frame_parts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::test {

class RecordingView final : public MainView
{
public:
    QWidget* GetWidget() override { return &m_widget; }
    void ShowTab(int key, bool show, bool select) override
    {
        tabs[key] = show;
        if (select)
            selected = key;
    }
    bool IsTabVisible(int key) const override
    {
        auto it = tabs.find(key);
        return it != tabs.end() && it->second;
    }
    void RemoveAllWebPanels() override { ++webPanelRemovals; }
    void LoadWebPanels() override { ++webPanelLoads; }
    void SaveListLayouts() override
    {
        if (onSaveListLayouts)
            onSaveListLayouts();
    }
    void RelabelTabs() override { ++relabels; }
    void SelectVisitor(const std::string& id) override { selectedVisitor = id; }
    void SetTabTheme(int theme) override { tabTheme = theme; }
    void SetTabCaption(int key, const QString& text) override { captions[key] = text; }
    AbstractList* GetPageList(int key) override
    {
        auto it = pages.find(key);
        return it != pages.end() ? it->second : nullptr;
    }

    std::map<int, bool> tabs;
    std::map<int, AbstractList*> pages;
    int selected = 0;
    int webPanelRemovals = 0;
    int webPanelLoads = 0;
    int relabels = 0;
    std::string selectedVisitor;
    int tabTheme = -1;
    std::map<int, QString> captions;
    std::function<void()> onSaveListLayouts;

private:
    QWidget m_widget;
};

class RecordingCompactWindow final : public CompactWindow
{
public:
    QWidget* GetWidget() override { return &m_widget; }
    void Show(bool show) override { visible = show; }
    bool IsVisible() const override { return visible; }
    void BringToForeground() override {}
    void UpdateStatus(int status) override { statuses.push_back(status); }
    void OnConnectionState(int code) override { codes.push_back(code); }
    void ShowSslPane(bool show) override { sslPane = show; }
    void InitStatusPanes() override { ++statusPaneInits; }
    void SetTitle(const QString& text) override { title = text; }
    void ShowFirstTab(bool show) override { firstTab = show; }
    void SelectVisitorsTab() override {}
    void ApplyPanels() override {}
    void OnLanguageChanged() override { ++relabels; }
    void SetTheme(int theme, int colorScheme) override { themes.emplace_back(theme, colorScheme); }
    void SaveRibbonState() override
    {
        if (onSaveRibbonState)
            onSaveRibbonState();
    }

    bool visible = false;
    std::vector<int> statuses;
    std::vector<int> codes;
    bool sslPane = false;
    int statusPaneInits = 0;
    QString title;
    bool firstTab = false;
    std::function<void()> onSaveRibbonState;
    int relabels = 0;
    std::vector<std::pair<int, int>> themes;

private:
    QWidget m_widget;
};

class RecordingLoginDialog final : public LoginDialog
{
public:
    QWidget* GetWidget() override { return &m_widget; }
    void Show() override { shown = true; }
    void BringToForeground() override { ++raised; }
    void SetProgressText(const QString& text, bool done) override
    {
        progress.emplace_back(text, done);
    }
    void StartProgress() override { ++progressStarts; }

    bool shown = false;
    int raised = 0;
    int progressStarts = 0;
    std::vector<std::pair<QString, bool>> progress;

private:
    QWidget m_widget;
};

// Settings, rights and the session record are process-wide: each test starts from the
// same state and leaves it so.
class MainFrameTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One private settings folder for the whole run: the registry and the session record
        // are opened once per process.
        static ScopedXdgHome home;
        vexlo::test::EnsureQApplication();
    }

    void SetUp() override
    {
        ServiceRegistryInit();
        ResetSession();
        SetMainViewFactory([this](CMainFrame&) {
            auto view = std::make_unique<RecordingView>();
            m_view = view.get();
            return view;
        });
        SetCompactWindowFactory([this](CMainFrame&) {
            auto compact = std::make_unique<RecordingCompactWindow>();
            m_compact = compact.get();
            return compact;
        });
        SetLoginDialogFactory([this](CMainFrame&, QWidget*, const std::string&) {
            auto dialog = std::make_unique<RecordingLoginDialog>();
            m_login = dialog.get();
            return dialog;
        });
    }

    void TearDown() override
    {
        if (m_frame && GetMainFrameInterface() == m_frame.get())
            SetMainFrameInterface(nullptr);
        m_frame.reset();
        SetMainViewFactory(nullptr);
        SetCompactWindowFactory(nullptr);
        SetLoginDialogFactory(nullptr);
        SetRizerodStoreNotices(nullptr);
        SetSystemTrayProbe(nullptr);
        SetForegroundFunction(nullptr);
        // A link-state code the test sent must not leave the next test's lists dimmed.
        AbstractList::SetServerLinkLive(true);
        ResetSession();
        GetProgramLog().SetEnabled(true);
        // A close sequence ends the loop: take its quit so later tests pump normally.
        if (!platform::PumpMessages()) {
            platform::MSG message;
            while (platform::GetMessage(&message))
                platform::DispatchMessage(message);
        }
        ServiceRegistryShutdown();
    }

    static void ResetSession()
    {
        SessionContext& session = GetSessionContext();
        session.signedOut = true;
        session.signedIn = false;
        session.sessionReady = false;
        session.communicatorMode = true;
        session.status = kStatusOnline;
        session.accountProperties.clear();
        session.loginInfo = LoginInfo{};
        GetRightsManager().ClearRights();
        Preferences& settings = session.settings;
        for (const char* key :
             {"LiteMode", "TopMost", "AutoLogin", "MinimizeRibbon", "QuickAccessBelowRibbon",
              "FilterVisitorGroups", "FilterVisitorStatus"})
            settings.SetAt(key, "0");
        settings.SetAt("Theme", "6");
        settings.SetAt("RibbonStyle", "34634");
        // A closed frame stores its place: each test starts as a first run, without one,
        // unless it stores its own.
        settings.GetRegistry().DeleteKey("MainFramePlacement");
    }

    static void Grant(std::initializer_list<const char*> rights)
    {
        for (const char* right : rights)
            GetRightsManager().SetRight(right, "1");
    }

    // The frame makes its compact window when it is first needed, and its ribbon, status bar
    // and view with its first show or a sign-in; these tests watch what the frame tells them,
    // so by default they are made at once (makeCompact false leaves the compact window unmade,
    // makeParts false the frame's parts).
    CMainFrame& MakeFrame(bool makeCompact = true, bool makeParts = true)
    {
        auto frame = CreateMainFrame();
        EXPECT_NE(frame, nullptr);
        m_frame.reset(static_cast<CMainFrame*>(frame.release()));
        if (makeParts && m_frame)
            m_frame->MakeParts();
        if (makeCompact && m_frame)
            m_frame->GetCompactWindow();
        return *m_frame;
    }

    std::unique_ptr<CMainFrame> m_frame;
    RecordingView* m_view = nullptr;
    RecordingCompactWindow* m_compact = nullptr;
    RecordingLoginDialog* m_login = nullptr;
};

} // namespace vexlo::test
