#include "conversations/ui/conference_dlgs.h"

#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace vexlo {

namespace {

constexpr int kIconId = 2018;
constexpr std::uint32_t kHeaderPictureId = 32872;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QVBoxLayout* MakeLayout(QWidget* dialog)
{
    auto* layout = new QVBoxLayout(dialog);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    return layout;
}

// "OK" and "Cancel" at the bottom right; OK runs onOk.
template <class Dlg> void AddButtons(Dlg* dialog, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = WithId(new QPushButton(dialog), 1);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(dialog), 2);
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addStretch(1);
    layout->addLayout(row);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->EndDialog(2); });
}

} // namespace

// --- RenameDlg ------------------------------------------------------------------------------

RenameDlg::RenameDlg(QWidget* parent) : Dialog(IDD, parent)
{
    QVBoxLayout* layout = MakeLayout(this);
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kLabelId));
    m_edit = WithId(new QLineEdit(this), kEditId);
    layout->addWidget(m_edit);
    AddButtons(this, layout);
    resize(360, 186);
}

RenameDlg::~RenameDlg() = default;

bool RenameDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setWindowIcon(platform::ui::LoadIconById(kIconId));
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(label));
    CreateHeader(m_header, label, kHeaderPictureId);
    platform::ui::SetDlgItemText(this, kLabelId, QString::fromStdString(label + ":"));
    // A longer value set elsewhere is shown whole: cut here, OK would store the cut one.
    const QString text = QString::fromStdString(value);
    m_edit->setMaxLength(std::max<int>(kMaxLength, static_cast<int>(text.size())));
    m_edit->setText(text);
    m_shown = m_edit->text();
    m_edit->selectAll();
    m_edit->setFocus();
    return true;
}

void RenameDlg::OnOK()
{
    // A title left as it was keeps its bytes: read back from the box, bytes that are not
    // UTF-8 would come back as U+FFFD and the unchanged title would be sent as a new one.
    if (m_edit->text() != m_shown)
        value = m_edit->text().toStdString();
    EndDialog(1);
}

// --- ConferenceRizerodDlg -------------------------------------------------------------------

ConferenceRizerodDlg::ConferenceRizerodDlg(QWidget* parent) : Dialog(IDD, parent)
{
    QVBoxLayout* layout = MakeLayout(this);
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kNameLabelId));
    m_name = WithId(new QLineEdit(this), kNameId);
    layout->addWidget(m_name);
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kGroupLabelId));
    m_group = WithId(new QComboBox(this), kGroupId);
    m_group->setEditable(true);
    m_group->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(m_group);
    AddButtons(this, layout);
    resize(360, 240);
}

ConferenceRizerodDlg::~ConferenceRizerodDlg() = default;

bool ConferenceRizerodDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setWindowIcon(platform::ui::LoadIconById(kIconId));
    CreateHeader(m_header, LoadResString(kCaptionId), kHeaderPictureId);
    // A longer name or group set elsewhere is shown whole: cut here, OK would store the cut one.
    const QString shownName = QString::fromStdString(name);
    const QString shownGroup = QString::fromStdString(group);
    m_name->setMaxLength(std::max<int>(kMaxLength, static_cast<int>(shownName.size())));
    m_name->setText(shownName);
    m_group->lineEdit()->setMaxLength(
        std::max<int>(kMaxLength, static_cast<int>(shownGroup.size())));
    QStringList entries;
    for (const std::string& entry : groups)
        entries.push_back(QString::fromStdString(entry));
    entries.sort();
    entries.removeDuplicates();
    m_group->addItems(entries);
    const int index = group.empty() ? -1 : m_group->findText(QString::fromStdString(group));
    m_group->setCurrentIndex(index);
    m_group->setEditText(index >= 0 ? m_group->itemText(index) : shownGroup);
    m_shownName = m_name->text();
    m_shownGroup = m_group->currentText();
    return true;
}

void ConferenceRizerodDlg::OnOK()
{
    // A name or group left as it was keeps its bytes: read back from the box, bytes that
    // are not UTF-8 would come back as U+FFFD and the entry would move to another group.
    if (m_name->text() != m_shownName)
        name = m_name->text().toStdString();
    if (m_group->currentText() != m_shownGroup)
        group = m_group->currentText().toStdString();
    EndDialog(1);
}

} // namespace vexlo
