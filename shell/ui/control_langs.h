#pragma once

// Placeholders in pop-up menus that expand when their pop-up opens: "[languages]" (34612)
// into one item per language of the language manager (39800 + index, the current one
// ticked; the frame handles those commands), and "[panels]" (33227), which only clears the
// panel items (33300-33999) that follow it. Outside customisation the placeholder itself
// is hidden. Main thread.

#include <QAction>

class QMenu;

namespace vexlo {

class CControlLangs final : public QAction
{
    Q_OBJECT

public:
    static constexpr int kId = 34612;
    static constexpr int kFirstLanguageId = 39800;
    static constexpr int kLastLanguageId = 39978;

    explicit CControlLangs(QObject* parent = nullptr);

    // Expands the placeholder each time the menu that holds it opens.
    void Attach(QMenu* menu);
    // Removes the language items after the placeholder; outside customisation hides the
    // placeholder and inserts the languages after it.
    void OnPopup(QMenu& menu, bool customizing = false);
};

class CControlPanels final : public QAction
{
    Q_OBJECT

public:
    static constexpr int kId = 33227;
    static constexpr int kFirstPanelId = 33300;
    static constexpr int kLastPanelId = 33999;

    explicit CControlPanels(QObject* parent = nullptr);

    void Attach(QMenu* menu);
    // Removes the panel items after the placeholder; outside customisation hides it.
    void OnPopup(QMenu& menu, bool customizing = false);
};

} // namespace vexlo
