#pragma once

// The main frame's view: one tab strip (FullTabControl) with the full window's pages
// (visitors, contacts, calendar, callback requests, Support Ruzaru) and the operator's web
// panels. Other parts show, hide, select and re-caption the tabs by key. The web panels are
// properties "panel" + id of the operator's own contact, each an XML element "panel" with
// "id", "name", "html", "body" (escaped as a server field) and optionally "url"; they are
// loaded when the session is ready and removed at the next sign-in. Main thread.

#include "shell/ui/main_frame_parts.h"
#include "shell/web_panel.h"

#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class WebBrowserDlg;

// The tab strip: every tab carries a key besides its caption. Right button presses on the
// strip are swallowed; a click on a tab announces the tab's key before it is selected.
class FullTabControl final : public QTabWidget
{
    Q_OBJECT

public:
    static constexpr int kControlId = 4097;

    explicit FullTabControl(QWidget* parent = nullptr);

    // Appends a tab; its index.
    int AddTab(QWidget* page, const QString& caption, int key);
    // The index of the first tab with the key; -1 when none has it.
    int FindTab(int key) const;
    int GetTabKey(int index) const;
    // Captions are plain text: an "&" shows as itself, not as a mnemonic.
    void SetCaption(int index, const QString& caption);
    QString GetCaption(int index) const;

signals:
    // A click on the strip is about to select the tab with this key.
    void tabClicking(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// What the web-form dialog gives back: the form's name and HTML text.
struct WebForm
{
    std::string name;
    std::string text;
};
// The web-form dialog (new form when name and text are empty); nothing on cancel. The
// account administration installs it; without one adding and editing panels does nothing.
using WebFormEditor = std::function<std::optional<WebForm>(QWidget* parent, const WebForm& form)>;
void SetWebFormEditor(WebFormEditor editor);

// A tab's page made when the tab is first shown or the view makes its pages (a sign-in
// begins): the start, which shows only the login dialog, makes none of them.
class DeferredPage final : public QWidget
{
public:
    using Create = QWidget* (*)(QWidget* parent);
    DeferredPage(Create create, std::function<void(QWidget& page)> made, QWidget* parent);

    // The page, made now when it was not made yet.
    QWidget* Make();
    // The page when it was made; null otherwise.
    QWidget* Find() const { return m_page; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Create m_create;
    std::function<void(QWidget& page)> m_made;
    QWidget* m_page = nullptr;
};

class CZENTRAVOView final : public QWidget, public MainView
{
    Q_OBJECT

public:
    static constexpr int kFirstPanelId = 33300;

    explicit CZENTRAVOView(QWidget* parent = nullptr);
    ~CZENTRAVOView() override;

    // Called with a tab's key before a click selects it (the frame's SyncRibbonTab).
    void SetTabClickHandler(std::function<void(int key)> handler);

    // --- MainView -----------------------------------------------------------------------------
    QWidget* GetWidget() override { return this; }
    void ShowTab(int key, bool show, bool select) override;
    bool IsTabVisible(int key) const override;
    void RemoveAllWebPanels() override;
    void LoadWebPanels() override;
    void SaveListLayouts() override;
    void RelabelTabs() override { UpdateTabCaptions(); }
    // Focuses the visitor's row in the visitor list.
    void SelectVisitor(const std::string& id) override;
    AbstractList* GetPageList(int key) override;
    // The page of a tab key: null when it is not made yet (or no tab has the key).
    QWidget* GetPage(int key) const;
    void SetTabTheme(int tabTheme) override;
    void MakePages() override;
    // Runs for each built-in page when it is made (the frame's theme for its lists).
    void SetPageMadeHandler(std::function<void(QWidget& page)> handler);
    int GetTabTheme() const { return m_tabTheme; }

    // --- tabs by key (the first tab with the key in strip order) -----------------------------
    void SetTabCaption(int key, const QString& text) override;
    // Shows the tab (and with select selects it); its index, or the number of tabs when no
    // tab has the key.
    int ShowTab(int key, bool select);
    void HideTab(int key);
    bool IsVisitorsTabVisible() const { return IsTabVisible(kViewTabVisitors); }
    // The built-in tabs take the texts of their keys again (after a language change).
    void UpdateTabCaptions();
    // Support Ruzaru hidden; in communicator mode Visitors and Callback Request hidden,
    // otherwise Visitors shown and Callback Request shown when callbacks are offered.
    void UpdateTabVisibility();
    FullTabControl& GetTabControl() { return *m_tabs; }

    // --- web panels ---------------------------------------------------------------------------
    // Through the web-form dialog: a new panel, stored; true when one was added. Its id is
    // above every panel the view shows or the own contact holds. A panel the server did not
    // get (no link) is not added, and the operator is told. Nothing is added when the panels
    // were removed while the dialog was open (a sign-out, another operator's sign-in).
    bool AddWebPanel();
    // Through the web-form dialog: the panel's new name and text, stored; true when changed.
    // Changes the server did not get leave the panel as it was, and the operator is told.
    // Nothing is stored when the panel went while the dialog was open (a sign-out removes
    // every panel, another operator's sign-in brings that operator's own).
    bool EditWebPanel(int id);
    // Hides the panel's tab, forgets its page and stores it empty, so the next load skips
    // it; false for an unknown id, or (the operator told) when the server did not get it.
    bool RemoveWebPanel(int id);
    // Stores the panel as the own contact's property it was loaded from ("panel" + id for a
    // new one, and for every record that held it); the store's result, 0 when one failed.
    int SaveWebPanel(int id, const std::string& name, const std::string& body);
    // Stores the panel while the link is up; true when the server got it (or holds it so).
    bool StoreWebPanel(int id, const std::string& name, const std::string& body);
    // Makes the panel's tab and page (or, for an existing id, updates caption and text) and
    // shows the body; false when name or body is empty or the tab has no page.
    bool CreateWebPanelPage(int id, const std::string& name, const std::string& body);
    // Every shown panel's name as stored (not its caption, which shows invalid bytes as
    // replacement characters).
    void GetWebPanelCaptions(std::map<int, std::string>& captions) const;
    WebBrowserDlg* FindWebPanel(int id) const;
    int GetLastPanelId() const { return m_lastPanelId; }

    // Browser commands on the selected tab when it is a web panel.
    void WebBack();
    void WebForward();
    void WebStop();
    void WebRefresh();
    void WebHome();

private:
    WebBrowserDlg* SelectedWebPanel() const;
    // The own contact's properties that hold the panel.
    std::vector<std::string> PanelRecordNames(int id) const;
    void WritePanel(WebBrowserDlg& page);
    // A form of a session that ended while it was open.
    void TellPanelNotStoredWhileSignedOut();
    // Whether highest + 1 is an id; the operator is told when it is not.
    bool HasNextPanelId(int highest);

    FullTabControl* m_tabs = nullptr;
    int m_tabTheme = 6;
    std::map<int, WebBrowserDlg*> m_panels; // owned by the tab control
    // The properties each loaded panel was read from, by the id inside them: a record's name
    // need not be "panel" + that id, and a change stored under another name would leave the
    // old record to come back at the next sign-in.
    std::map<int, std::vector<std::string>> m_panelRecords;
    // Each panel's name as stored: the form window edits it and stores it again, and a name
    // read back from the tab would come back with its invalid bytes replaced.
    std::map<int, std::string> m_panelNames;
    int m_lastPanelId = kFirstPanelId;
    // Counts the removals of all panels: a form dialog opened before one belongs to a session
    // that has ended.
    unsigned m_panelsRemoved = 0;
    std::function<void(int key)> m_tabClickHandler;
    std::function<void(QWidget& page)> m_pageMadeHandler;
};

// Installs the view as the frame's main view (before the frame is made): the view's tab
// clicks go to the frame's SyncRibbonTab and the browser commands 34023-34027 to the view.
void RegisterMainView();

} // namespace vexlo
