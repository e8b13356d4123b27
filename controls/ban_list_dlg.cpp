#include "controls/ban_list_dlg.h"

#include "controls/edit.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace vexlo {

namespace {

void AppendOnce(std::vector<std::string>& texts, const std::string& text)
{
    if (std::find(texts.begin(), texts.end(), text) == texts.end())
        texts.push_back(text);
}

void RemoveFrom(std::vector<std::string>& texts, const std::string& text)
{
    std::erase(texts, text);
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

} // namespace

BanListDlg::BanListDlg(std::list<std::string>* list, QWidget* parent)
    : Dialog(IDD, parent), m_list(list)
{
    // The band of the header strip lies over the top of the client area.
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());

    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kEditLabelId));
    auto* editRow = new QHBoxLayout;
    m_edit = WithId(new Edit(this), kEditId);
    m_addButton = WithId(new QPushButton(this), kAddButtonId);
    m_addButton->setDefault(true);
    editRow->addWidget(m_edit, 1);
    editRow->addWidget(m_addButton);
    layout->addLayout(editRow);

    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kListLabelId));
    auto* listRow = new QHBoxLayout;
    m_listBox = WithId(new QListWidget(this), kListId);
    m_listBox->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* buttons = new QVBoxLayout;
    m_removeButton = WithId(new QPushButton(this), kRemoveButtonId);
    auto* close = WithId(new QPushButton(this), kCloseButtonId);
    close->setAutoDefault(false);
    m_removeButton->setAutoDefault(false);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    buttons->addWidget(close);
    listRow->addWidget(m_listBox, 1);
    listRow->addLayout(buttons);
    layout->addLayout(listRow, 1);

    connect(m_addButton, &QPushButton::clicked, this, &BanListDlg::OnAdd);
    connect(m_removeButton, &QPushButton::clicked, this, &BanListDlg::OnRemove);
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(kCloseButtonId); });
}

BanListDlg::~BanListDlg() = default;

bool BanListDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    m_edit->setMaxLength(kMaxTextLength);
    CreateHeader(m_header, m_caption.empty() ? LoadResString(kDefaultCaptionId) : m_caption,
                 kHeaderPictureId);
    if (!m_caption.empty())
        platform::ui::SetPlainWindowTitle(this, QString::fromStdString(m_caption));
    const std::pair<int, const std::string*> texts[] = {
        {kListLabelId, &m_listLabel},
        {kEditLabelId, &m_editLabel},
        {kAddButtonId, &m_addButtonText},
        {kRemoveButtonId, &m_removeButtonText},
    };
    for (const auto& [id, text] : texts) {
        if (!text->empty())
            platform::ui::SetDlgItemText(this, id, QString::fromStdString(*text));
    }
    if (m_list) {
        for (const std::string& text : *m_list) {
            if (!text.empty())
                InsertSorted(text);
        }
    }
    if (m_listBox->count() > 0)
        SelectRow(0);
    return true;
}

void BanListDlg::OnAdd()
{
    const QString text = m_edit->text();
    if (text.isEmpty())
        return;
    m_edit->clear();
    const std::string added = text.toStdString();
    if (m_list && std::find(m_list->begin(), m_list->end(), added) != m_list->end()) {
        // The row selected is the one the remove button takes out: the row of this very
        // text, when one that only looks alike (another case, a line break shown as a
        // blank) would come first in the prefix search.
        const int own = FindText(added);
        SelectRow(own >= 0 ? own : FindPrefix(text));
        return;
    }
    if (m_list)
        m_list->push_front(added);
    SelectRow(InsertSorted(added));
    AppendOnce(m_added, added);
    RemoveFrom(m_removed, added);
}

void BanListDlg::OnRemove()
{
    const QList<QListWidgetItem*> selected = m_listBox->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem* item = selected.front();
    const std::string removed = TextOf(*item);
    if (m_list) {
        const auto it = std::find(m_list->begin(), m_list->end(), removed);
        if (it != m_list->end())
            m_list->erase(it);
    }
    delete m_listBox->takeItem(m_listBox->row(item));
    SelectRow(m_listBox->count() > 0 ? 0 : -1);
    AppendOnce(m_removed, removed);
    RemoveFrom(m_added, removed);
}

int BanListDlg::InsertSorted(const std::string& text)
{
    // A text from outside (a visitor's host) may hold a line break: on one line, so a row
    // never looks like two entries; the row's data keeps the bytes.
    const QString shown = QString::fromStdString(TextOnOneLine(text));
    int row = 0;
    while (row < m_listBox->count() &&
           QString::compare(m_listBox->item(row)->text(), shown, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* item = new QListWidgetItem(shown);
    // The text as the list holds it: one from outside (a visitor's host) need not be valid
    // UTF-8, and the characters shown would name another text than the one to take out.
    item->setData(Qt::UserRole, QByteArray::fromStdString(text));
    m_listBox->insertItem(row, item);
    return row;
}

std::string BanListDlg::TextOf(const QListWidgetItem& item)
{
    return item.data(Qt::UserRole).toByteArray().toStdString();
}

int BanListDlg::FindText(const std::string& text) const
{
    for (int row = 0; row < m_listBox->count(); ++row) {
        if (TextOf(*m_listBox->item(row)) == text)
            return row;
    }
    return -1;
}

int BanListDlg::FindPrefix(const QString& prefix) const
{
    for (int row = 0; row < m_listBox->count(); ++row) {
        if (m_listBox->item(row)->text().startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

void BanListDlg::SelectRow(int row)
{
    if (row < 0 || row >= m_listBox->count()) {
        m_listBox->clearSelection();
        m_listBox->setCurrentRow(-1);
        return;
    }
    m_listBox->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

} // namespace vexlo
