/*
 * Edits a quick-access bar in two lists: candidates on the left, the bar on the right. The right
 * list widget itself is the working copy, with the command id of a row in Qt::UserRole, and Add,
 * Remove and Reset change nothing but that list. The caller reads the outcome with GetQuickAccess,
 * so a cancelled dialog needs no undoing. UpdateButtons runs after changes of content or selection
 * to keep Add and Remove in step.
 */
#include "shell/ui/customize_dlg.h"

#include "platform/ui/commands.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlo {

namespace {

using platform::ui::SetDlgCtrlID;

// Ampersands mark the keyboard mnemonic in a command text and would show up literally in a list. A
// command without text is listed by its number, so that its row is not blank.
QListWidgetItem* MakeItem(int id)
{
    QString text = platform::ui::GetCommandText(id);
    text.remove(QLatin1Char('&'));
    if (text.isEmpty())
        text = QString::number(id);
    auto* item = new QListWidgetItem(platform::ui::GetCommandIcon(id), text);
    item->setData(Qt::UserRole, id);
    return item;
}

// Returns 0 when there is no item; OnAdd and UpdateButtons therefore treat 0 as "no command".
int IdOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

} // namespace

CustomizeDlg::CustomizeDlg(std::vector<int> candidates, std::vector<int> current,
                           std::vector<int> defaults, QWidget* parent)
    : Dialog(kTemplateId, parent), m_defaults(std::move(defaults))
{
    setWindowTitle(QStringLiteral("Customize"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* commandsCaption =
        platform::ui::NewPlainLabel(QStringLiteral("Choose commands from the File menu:"), this);
    SetDlgCtrlID(commandsCaption, kCommandsCaptionId);
    auto* quickCaption = platform::ui::NewPlainLabel(QStringLiteral("Quick Access Toolbar:"), this);
    SetDlgCtrlID(quickCaption, kQuickAccessCaptionId);
    m_commands = new QListWidget(this);
    SetDlgCtrlID(m_commands, kCommandsId);
    m_quickAccess = new QListWidget(this);
    SetDlgCtrlID(m_quickAccess, kQuickAccessId);
    m_add = new QPushButton(QStringLiteral("&Add >>"), this);
    SetDlgCtrlID(m_add, kAddId);
    m_remove = new QPushButton(QStringLiteral("&Remove"), this);
    SetDlgCtrlID(m_remove, kRemoveId);
    auto* reset = new QPushButton(QStringLiteral("Re&set"), this);
    SetDlgCtrlID(reset, kResetId);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch(1);
    grid->addWidget(commandsCaption, 0, 0);
    grid->addWidget(quickCaption, 0, 2);
    grid->addWidget(m_commands, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_quickAccess, 1, 2);
    grid->addWidget(reset, 2, 2, Qt::AlignRight);
    layout->addLayout(grid, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), 1);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons);

    for (int id : candidates)
        m_commands->addItem(MakeItem(id));
    // Fill ends in UpdateButtons, which uses both lists and both buttons, so they must exist by
    // now.
    Fill(current);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &CustomizeDlg::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &CustomizeDlg::OnRemove);
    connect(reset, &QPushButton::clicked, this, &CustomizeDlg::OnReset);
    connect(m_commands, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_quickAccess, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_commands, &QListWidget::itemDoubleClicked, this, &CustomizeDlg::OnAdd);
    connect(m_quickAccess, &QListWidget::itemDoubleClicked, this, &CustomizeDlg::OnRemove);
    m_commands->setCurrentRow(0);
    // Needed for an empty candidate list, where selecting row 0 changes nothing and emits no
    // signal.
    UpdateButtons();
    resize(520, 360);
}

std::vector<int> CustomizeDlg::GetQuickAccess() const
{
    std::vector<int> ids;
    // Row order is the order of the bar.
    for (int row = 0; row < m_quickAccess->count(); ++row)
        ids.push_back(IdOf(m_quickAccess->item(row)));
    return ids;
}

void CustomizeDlg::OnAdd()
{
    // A double click gets here even while the Add button is disabled, so the checks of
    // UpdateButtons are repeated.
    const int id = IdOf(m_commands->currentItem());
    const std::vector<int> ids = GetQuickAccess();
    // A command is on the bar once.
    if (id == 0 || std::find(ids.begin(), ids.end(), id) != ids.end())
        return;
    m_quickAccess->addItem(MakeItem(id));
    // The new row becomes the current one, so Remove would take back what was just added.
    m_quickAccess->setCurrentRow(m_quickAccess->count() - 1);
    UpdateButtons();
}

void CustomizeDlg::OnRemove()
{
    // takeItem hands the item over to the caller, who must delete it. With no current row it
    // returns null, and deleting null does nothing.
    delete m_quickAccess->takeItem(m_quickAccess->currentRow());
    UpdateButtons();
}

void CustomizeDlg::OnReset()
{
    // Changes the list on the page and no more; the default set still has to be confirmed with OK.
    Fill(m_defaults);
}

void CustomizeDlg::Fill(const std::vector<int>& ids)
{
    m_quickAccess->clear();
    for (int id : ids)
        m_quickAccess->addItem(MakeItem(id));
    UpdateButtons();
}

void CustomizeDlg::UpdateButtons()
{
    const std::vector<int> ids = GetQuickAccess();
    const int id = IdOf(m_commands->currentItem());
    // With a bar of 5 and 7, selecting command 5 disables Add; once 5 is removed from the bar, Add
    // is enabled again.
    m_add->setEnabled(id != 0 && std::find(ids.begin(), ids.end(), id) == ids.end());
    m_remove->setEnabled(m_quickAccess->currentItem() != nullptr);
}

} // namespace vexlo
