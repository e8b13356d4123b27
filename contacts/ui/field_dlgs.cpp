/*
 * Builds two small modal windows, one for a property field's name, type and default value, one for
 * a single web address. Values pass through public strings: the caller sets them, OnInitDialog
 * copies them into the controls, and OnOK copies the controls back before EndDialog closes the
 * window with kOkId. Cancel goes straight to QDialog::reject without reading the controls. The
 * constructors only create and number the controls, so the strings have to be set after
 * construction and before the window opens.
 */
#include "contacts/ui/field_dlgs.h"

#include "controls/captions.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vexlo {

namespace {

// "Field properties": the caption for an existing field.
constexpr std::uint32_t kFieldPropertiesTextId = 531;
// "In order to create a new field you must add a name for it."
constexpr std::uint32_t kNameMissingTextId = 529;
constexpr std::uint32_t kNameLabelTextId = 61777;         // "Name:"
constexpr std::uint32_t kTypeLabelTextId = 61778;         // "Type:"
constexpr std::uint32_t kDefaultValueLabelTextId = 61779; // "Default value:"
constexpr std::uint32_t kWebAddressLabelTextId = 61780;   // "Web address:"

// Gives the widget its control id and hands back the same pointer with its own type, so creation
// and numbering fit in one expression.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// OK and Cancel at the bottom right.
void AddButtons(QDialog& dialog, QBoxLayout& layout, int okId, int cancelId)
{
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(&dialog), okId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(&dialog), cancelId);
    // With auto-default off, Cancel does not become the default button when it gets the focus, so
    // Enter still presses OK.
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

} // namespace

// --- NewFieldDlg ------------------------------------------------------------------------------

const std::vector<NewFieldDlg::TypeItem>& NewFieldDlg::TypeItems()
{
    // Built once, on the first call. Each entry has either a text id or, with id 0, a fixed text;
    // the word is what gets stored.
    static const std::vector<TypeItem> items = {
        {524, nullptr, "text"},         {525, nullptr, "url"},     {526, nullptr, "mail"},
        {527, nullptr, "phone"},        {34362, nullptr, "digit"}, {0, "System", "system"},
        {0, "Instant messenger", "im"}, {0, "Group", "group"},     {0, "Private", "private"},
        {0, "Shared", "shared"},
    };
    return items;
}

NewFieldDlg::NewFieldDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_nameEdit = WithId(new QLineEdit(this), kNameId);
    m_typeCombo = WithId(new QComboBox(this), kTypeId);
    m_defaultEdit = WithId(new QLineEdit(this), kDefaultId);
    form->addRow(NewFieldCaption(kNameLabelTextId, m_nameEdit), m_nameEdit);
    form->addRow(NewFieldCaption(kTypeLabelTextId, m_typeCombo), m_typeCombo);
    form->addRow(NewFieldCaption(kDefaultValueLabelTextId, m_defaultEdit), m_defaultEdit);
    layout->addLayout(form);
    layout->addStretch(1);
    AddButtons(*this, *layout, kOkId, kCancelId);
    // The OK button is looked up by its id, so this has to follow AddButtons, which creates and
    // numbers it.
    connect(qobject_cast<QPushButton*>(GetDlgItem(kOkId)), &QPushButton::clicked, this,
            &NewFieldDlg::OnOK);
    resize(340, 170);
}

bool NewFieldDlg::OnInitDialog()
{
    // The plain set-up: no bold pass over the controls.
    m_fontControls.clear();
    Dialog::OnInitDialog();
    m_typeCombo->clear();
    for (const TypeItem& item : TypeItems()) {
        const QString text = item.textId ? QString::fromStdString(LoadResString(item.textId))
                                         : QString::fromUtf8(item.fixedText);
        // Finds the sorted place by plain, case-sensitive QString order: with "Instant messenger"
        // and "System" present, "Private" passes the first, stops at the second and goes in at 1.
        int at = 0;
        while (at < m_typeCombo->count() && m_typeCombo->itemText(at) < text)
            ++at;
        // The type word travels as item data, so selecting and reading a type depend neither on
        // the shown text nor on its position.
        m_typeCombo->insertItem(at, text, QString::fromUtf8(item.word));
    }
    // Sorting decides where "text" lands, so the preset is found by its word once the list is
    // complete.
    m_typeCombo->setCurrentIndex(m_typeCombo->findData(QStringLiteral("text")));
    if (!name.empty()) {
        platform::ui::SetPlainWindowTitle(
            this, QString::fromStdString(LoadResString(kFieldPropertiesTextId)));
        m_nameEdit->setText(QString::fromStdString(name));
    }
    if (!defaultValue.empty())
        m_defaultEdit->setText(QString::fromStdString(defaultValue));
    if (!typeWord.empty()) {
        const int index = m_typeCombo->findData(QString::fromStdString(typeWord));
        // A word without an item gives -1; selecting that would leave no current type for OnOK to
        // read, so the preset stays.
        if (index >= 0)
            m_typeCombo->setCurrentIndex(index);
    }
    return true;
}

void NewFieldDlg::OnOK()
{
    name = m_nameEdit->text().toStdString();
    // The return skips EndDialog, which keeps the window open, and leaves defaultValue and
    // typeWord as they were.
    if (name.empty()) {
        ShowMessageBoxById(kNameMissingTextId, MB_OK, this);
        return;
    }
    defaultValue = m_defaultEdit->text().toStdString();
    typeWord = m_typeCombo->currentData().toString().toStdString();
    EndDialog(kOkId);
}

// --- WebAddressDlg ----------------------------------------------------------------------------

WebAddressDlg::WebAddressDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(NewCaption(kWebAddressLabelTextId, this));
    m_addressEdit = WithId(new QLineEdit(this), kAddressId);
    row->addWidget(m_addressEdit, 1);
    layout->addLayout(row);
    layout->addStretch(1);
    AddButtons(*this, *layout, kOkId, kCancelId);
    connect(qobject_cast<QPushButton*>(GetDlgItem(kOkId)), &QPushButton::clicked, this,
            &WebAddressDlg::OnOK);
    resize(380, 110);
}

bool WebAddressDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_addressEdit->setText(QString::fromStdString(address));
    return true;
}

void WebAddressDlg::OnOK()
{
    address = m_addressEdit->text().toStdString();
    // The general page compares the result of Run with kOkId and takes over the address only when
    // they match.
    EndDialog(kOkId);
}

} // namespace vexlo
