/*
 * Builds the window from one table that ties each check box to its control id, label and settings
 * key. The position in that table is also the index into m_switches and the one a click hands to
 * OnSwitch. The boxes are filled from the settings when the dialog initializes, and a click writes
 * its setting back and then reloads the registered calendar pages.
 */
#include "calendar/ui/calendar_display_dlg.h"

#include "calendar/calendar_event_store.h"
#include "core/settings/preferences.h"
#include "platform/ui/dialog_items.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

namespace {

struct Switch
{
    int controlId;
    const char* text;
    const char* key;
};

// The order matters: the first entry goes into the "My calendar" group and the others into "Shared
// calendar". The number of entries must match the size of m_switches, which bounds the loops over
// this table.
constexpr Switch kSwitches[] = {
    {660, "My events", "CalendarShowMyEvents"},
    {661, "Group events", "CalendarShowGroupEvents"},
    {662, "Workgroup events", "CalendarShowDepartmentEvents"},
    {35333, "Company events", "CalendarShowCompanyEvents"},
    {35334, "Public events", "CalendarShowPublicEvents"},
    {35336, "Other events", "CalendarShowOtherEvents"},
};

} // namespace

CalendarDisplayDlg::CalendarDisplayDlg(QWidget* parent) : Dialog(35332, parent)
{
    setWindowTitle(QStringLiteral("Display"));
    auto* layout = new QVBoxLayout(this);
    auto* mine = new QGroupBox(QStringLiteral("My calendar"), this);
    auto* shared = new QGroupBox(QStringLiteral("Shared calendar"), this);
    auto* mineLayout = new QVBoxLayout(mine);
    auto* sharedLayout = new QVBoxLayout(shared);
    for (std::size_t i = 0; i < m_switches.size(); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kSwitches[i].text), i == 0 ? mine : shared);
        platform::ui::SetDlgCtrlID(box, kSwitches[i].controlId);
        (i == 0 ? mineLayout : sharedLayout)->addWidget(box);
        // The group box owns the check box as its Qt parent; the array only points to it.
        m_switches[i] = box;
        // The clicked signal is not emitted by setChecked, so filling the boxes in OnInitDialog
        // neither writes settings nor reloads pages.
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) { OnSwitch(i, checked); });
    }
    layout->addWidget(mine);
    layout->addWidget(shared);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    platform::ui::SetDlgCtrlID(close, 1);
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(1); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

bool CalendarDisplayDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    for (std::size_t i = 0; i < m_switches.size(); ++i)
        m_switches[i]->setChecked(GetSettings().GetBoolSetting(kSwitches[i].key));
    return true;
}

QCheckBox* CalendarDisplayDlg::GetSwitch(int controlId) const
{
    for (std::size_t i = 0; i < m_switches.size(); ++i) {
        if (kSwitches[i].controlId == controlId)
            return m_switches[i];
    }
    return nullptr;
}

void CalendarDisplayDlg::OnSwitch(std::size_t index, bool checked)
{
    // Stored before the loop, so the new value is already in place when the pages reopen their
    // data; passing true to Reload also repopulates their views.
    GetSettings().SetIntSetting(kSwitches[index].key, checked ? 1 : 0, true);
    for (CalendarPageLink* page : GetCalendarEventStore().GetPages())
        page->Reload(true);
}

} // namespace vexlo
