/*
 * Builds and runs the editor of a named HTML template with an on/off switch. The constructor lays
 * out the widgets and connects them; OnInitDialog then copies the public values into them, so the
 * caller must set those before the dialog runs. Choosing a type refills the variable list, and
 * either choice ends in ShowPlaceholder, which looks the placeholder up and displays it. Only OnOK
 * writes the edited values back, so after a cancel they are as the caller set them.
 */
#include "visitors/ui/advanced_details_dlg.h"

#include "administration/text_variables.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

namespace vexlo {

namespace {

constexpr std::uint32_t kNameLabelTextId = 61777; // "Name:"

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Replaces the list's content and selects the first entry. Signals are blocked meanwhile, so no
// change handler runs for the half-filled list; the caller has to refresh whatever depends on the
// selection itself. With no texts the list is left without a selection and its current text is
// empty.
void Fill(QComboBox& list, const std::vector<std::string>& texts)
{
    const QSignalBlocker blocker(&list);
    list.clear();
    for (const std::string& text : texts)
        list.addItem(Q(text));
    if (list.count() > 0)
        list.setCurrentIndex(0);
}

} // namespace

AdvancedDetailsDlg::AdvancedDetailsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the layout clear of the header strip, which OnInitDialog creates later
    // and which is not part of this layout.
    layout->setContentsMargins(11, kHeaderHeight + 8, 11, 11);
    auto* info = platform::ui::NewPlainLabel(
        QStringLiteral("Create html template to display custom details about your customer. "
                       "Automatically pre-populate customer's informations available from pre "
                       "chat survery or tracking variables or send it to your CRM system."),
        this);
    info->setWordWrap(true);
    layout->addWidget(info);

    layout->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kNameLabelTextId)), this));
    m_name = WithId(new QLineEdit(this), kNameId);
    layout->addWidget(m_name);
    m_enable =
        WithId(new QCheckBox(QStringLiteral("Enable custom visitors details"), this), kEnableId);
    layout->addWidget(m_enable);

    auto* variables = new QGroupBox(QStringLiteral("Dynamic variables"), this);
    auto* grid = new QGridLayout(variables);
    m_types = WithId(new QComboBox(variables), kTypeId);
    m_variables = WithId(new QComboBox(variables), kVariableId);
    m_placeholderBox = WithId(new QLineEdit(variables), kPlaceholderId);
    // Read-only rather than disabled, so the text can still be selected and copied.
    m_placeholderBox->setReadOnly(true);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Select type"), variables), 0, 0);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Select variable"), variables), 0,
                    1);
    grid->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Variable name"), variables), 0, 2);
    grid->addWidget(m_types, 1, 0);
    grid->addWidget(m_variables, 1, 1);
    grid->addWidget(m_placeholderBox, 1, 2);
    auto* hint = platform::ui::NewPlainLabel(
        QStringLiteral("Copy and paste selected variable name into your HTML template."),
        variables);
    hint->setWordWrap(true);
    grid->addWidget(hint, 2, 0, 1, 3);
    layout->addWidget(variables);

    auto* implementation = new QGroupBox(QStringLiteral("HTML Implementation"), this);
    auto* htmlLayout = new QVBoxLayout(implementation);
    m_html = WithId(new QPlainTextEdit(implementation), kHtmlId);
    // Tab moves on to the next control instead of putting a tab character into the template, so
    // the keyboard can leave the box.
    m_html->setTabChangesFocus(true);
    htmlLayout->addWidget(m_html);
    // The stretch factor gives the spare height of a taller window to the template box.
    layout->addWidget(implementation, 1);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(this), kOkId);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    // Enter belongs to the HTML box; OK is clicked.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // These fire on a change of selection by the user; a refill through Fill stays silent.
    connect(m_types, &QComboBox::currentIndexChanged, this, &AdvancedDetailsDlg::OnTypeChanged);
    connect(m_variables, &QComboBox::currentIndexChanged, this,
            &AdvancedDetailsDlg::OnVariableChanged);
    connect(ok, &QPushButton::clicked, this, &AdvancedDetailsDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &AdvancedDetailsDlg::reject);
    resize(640, 640);
}

AdvancedDetailsDlg::~AdvancedDetailsDlg() = default;

bool AdvancedDetailsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    std::string title = LoadResString(kTitleText);
    // The subtitle goes on a second line of the header, and an empty one adds no line break.
    if (const std::string subtitle = LoadResString(kSubtitleText); !subtitle.empty())
        title += "\n" + subtitle;
    CreateHeader(m_header, title, 0);

    std::vector<std::string> groups;
    GetTextVariableGroups(groups, GetTextVariables());
    Fill(*m_types, groups);
    // Fill has blocked the signal of the type list, so the variables and the placeholder of the
    // first type have to be loaded by this direct call.
    OnTypeChanged();

    m_html->setPlainText(Q(panelHtml));
    m_name->setText(Q(panelName));
    // A new panel starts enabled.
    m_enable->setChecked(panelName.empty() || enabled);
    m_name->setFocus();
    return true;
}

// Lists the variables of the selected type. Fill selects the first one without a signal, so
// OnVariableChanged does not run and the placeholder is refreshed here, once per change of type.
void AdvancedDetailsDlg::OnTypeChanged()
{
    std::vector<std::string> labels;
    GetTextVariableLabels(GetTextVariables(), m_types->currentText().toStdString(), labels);
    Fill(*m_variables, labels);
    ShowPlaceholder();
}

void AdvancedDetailsDlg::OnVariableChanged()
{
    ShowPlaceholder();
}

void AdvancedDetailsDlg::ShowPlaceholder()
{
    // The lookup takes the type together with the variable's label, so both lists must be up to
    // date before this runs. The result is also kept for GetPlaceholder.
    m_placeholder = GetTextVariable(GetTextVariables(), m_types->currentText().toStdString(),
                                    m_variables->currentText().toStdString());
    m_placeholderBox->setText(Q(m_placeholder));
}

void AdvancedDetailsDlg::OnOK()
{
    // A panel without a name is not kept: OK would close the window and drop the template
    // typed into it. The window stays, and says what it needs.
    if (m_name->text().isEmpty()) {
        ShowMessageBoxById(kNameNeededText, MB_OK, this);
        m_name->setFocus();
        return;
    }
    // The values are stored before the dialog ends, so the caller finds them complete once it has
    // the OK result.
    panelHtml = m_html->toPlainText().toStdString();
    panelName = m_name->text().toStdString();
    enabled = m_enable->isChecked();
    EndDialog(kOkId);
}

} // namespace vexlo
