#pragma once

// The window that shows one web-site visitor: the tab "Client Details" with the visitor
// report (ReportDlg) and the tab "Geolocation" with a map of the visitor's location, shown
// only for a visitor with a country. It serves as the preview under the full visitor list
// and inside the visitor details window; it refreshes the report of the shown visitor once
// a second. Main thread.

#include "controls/dialog.h"

#include <QBasicTimer>
#include <QTabWidget>

#include <string>

namespace vexlo {

class InfoDlg;
class ReportDlg;
class Visitor;
class WebBrowserDlg;

// How the tabs look for the setting "Theme": the toolkit's appearance and colour styles.
struct InfoTabStyle
{
    int appearance = 10;
    int colour = 32;
};
InfoTabStyle TabStyleForTheme(int theme);

// The tab control of the window; a tab that becomes selected may first need its page
// written (the map).
class InfoTab final : public QTabWidget
{
    Q_OBJECT

public:
    explicit InfoTab(InfoDlg* owner);
    InfoDlg* GetOwner() const { return m_owner; }
    const InfoTabStyle& GetStyle() const { return m_style; }
    void SetStyle(const InfoTabStyle& style);

private:
    InfoDlg* m_owner;
    InfoTabStyle m_style;
};

class InfoDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 40;
    static constexpr int kTabId = 684;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr int kDetailsTab = 0;
    static constexpr int kMapTab = 1;

    explicit InfoDlg(QWidget* parent = nullptr);
    ~InfoDlg() override;

    bool OnInitDialog() override;

    // Shows the visitor: nothing for the id already shown; an unknown id only becomes the
    // shown id. The report is built anew, and the "Geolocation" tab is shown for a visitor
    // with a country (its map written when it is the selected tab) or hidden.
    void ShowVisitor(const std::string& id);
    // Writes the map page of the visitor, once per visitor: an empty page for a visitor
    // without a country or without acceptable coordinates.
    void ShowMap(Visitor& visitor);
    // The texts again: the report's columns and the tab captions.
    void ReloadTexts();
    // Forgets the shown visitor and empties the report (the list was cleared).
    void Forget();
    // One tick of the refresh timer (tests call it directly).
    void OnTick();

    InfoTab& GetTab() const { return *m_tab; }
    ReportDlg& GetReport() const { return *m_report; }
    // The map's browser page; null until the first map is written (the browser engine is
    // started only for a map).
    WebBrowserDlg* GetMapBrowser() const { return m_map; }
    const std::string& GetVisitorId() const { return m_visitorId; }
    const std::string& GetMapVisitorId() const { return m_mapVisitorId; }
    bool IsMapTabVisible() const;
    // How many map pages were written, and the last one (empty for an emptied map).
    int GetMapWriteCount() const { return m_mapWrites; }
    const std::string& GetMapPage() const { return m_mapPage; }

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnTabChanged(int index);
    void WriteMap(const std::string& page);

    InfoTab* m_tab;
    ReportDlg* m_report;
    QWidget* m_mapHost;
    WebBrowserDlg* m_map = nullptr;
    std::string m_mapPage;
    std::string m_visitorId;
    std::string m_mapVisitorId;
    int m_mapWrites = 0;
    QBasicTimer m_timer;
};

} // namespace vexlo
