/*
 * Asks the user to confirm a plug-in installation and connects the plug-in download to the
 * program's windows. The constructor builds the controls empty, OnInitDialog fills them from the
 * descriptor, and the two buttons end the modal run with 1 or 2, which ConfirmInstall turns into a
 * yes or no. The descriptor is held by reference, so it has to outlive the dialog.
 * RegisterPluginInstallWindows hands the download one adapter object that forwards its calls to
 * this dialog and to the add-on manager.
 */
#include "core/ui/plugin_download_dlg.h"

#include "controls/header_strip.h"
#include "controls/list_box.h"
#include "core/product_info.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vexlo {

namespace {

constexpr std::uint32_t kNameLabelTextId = 61777;        // "Name:"
constexpr std::uint32_t kDescriptionLabelTextId = 61891; // "Description:"
constexpr std::uint32_t kFilesLabelTextId = 61892;       // "Files to install:"

// Returns the same pointer with its own type, so a widget can be created, numbered and stored or
// added to a layout in one expression.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString ToQString(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The room of the name and of the version on the name line.
constexpr int kNameWidth = 280;
constexpr int kVersionWidth = 80;

// A descriptor's text on one line of at most this width: its line breaks and other control
// characters show as blanks, and a long text ends in an ellipsis. Laid out whole, a name of
// any length or with line breaks would widen or heighten the window past the screen, and
// "Install Now" and "Cancel" with it.
QString OneLine(const std::u16string& text, const QFontMetrics& metrics, int width)
{
    QString line = ToQString(text);
    for (QChar& c : line) {
        // Line feed, carriage return and tab are in the control category; U+2028 and U+2029 have
        // separator categories of their own and are named for that reason. Each character is
        // replaced one for one, so "A\r\nB" shows two blanks.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return platform::ui::ElideLine(line, metrics, width);
}

// The add-on manager's side of the download.
class AddinInstallWindows final : public PluginInstallWindows
{
public:
    void ShowAddinManager() override { vexlo::ShowAddinManager(nullptr, 0); }
    bool ConfirmInstall(const PluginDescriptor& descriptor) override
    {
        // The reference kept by the dialog stays valid, as DoModal returns before the descriptor's
        // caller continues. Only 1, the code of "Install Now", counts as consent; any other result
        // declines.
        PluginDownloadDlg dialog(descriptor);
        return dialog.DoModal() == 1;
    }
    void NotifyAddinManager(const std::u16string& name, int code) override
    {
        // The namespace is needed: without it the name would find this method, which takes the
        // same arguments, and call itself without end.
        vexlo::NotifyAddinManager(name, code);
    }
};

} // namespace

PluginDownloadDlg::PluginDownloadDlg(const PluginDescriptor& descriptor, QWidget* parent)
    : Dialog(IDD, parent), m_descriptor(descriptor)
{
    auto* layout = new QVBoxLayout(this);
    // The header band spans the top of the window: the content starts below it.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(
        platform::ui::NewPlainLabel(QStringLiteral("You have asked to install the following item: "), this));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(
        platform::ui::NewPlainLabel(QString::fromStdString(LoadResString(kNameLabelTextId)), this));
    // Stays empty until OnInitDialog, which needs the label's font to measure the text.
    m_nameLine = WithId(platform::ui::NewPlainLabel(this), kNameLineId);
    nameRow->addWidget(m_nameLine, 1);
    layout->addLayout(nameRow);
    layout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kDescriptionLabelTextId)), this));
    m_description = WithId(new QPlainTextEdit(this), kDescriptionId);
    m_description->setReadOnly(true);
    layout->addWidget(m_description);
    layout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kFilesLabelTextId)), this));
    m_files = WithId(new ListBox(this), kFileListId);
    layout->addWidget(m_files);
    layout->addWidget(
        WithId(platform::ui::NewPlainLabel(
                   QStringLiteral("Remeber to install software from trusted providers."), this),
               kWarningId));

    auto* buttons = new QHBoxLayout;
    auto* install = WithId(new QPushButton(QStringLiteral("Install Now"), this), 1);
    install->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    // A focused auto-default button takes over as the default one; with that off, "Install Now"
    // keeps the role.
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(install);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(install, &QPushButton::clicked, this, [this] { EndDialog(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

PluginDownloadDlg::~PluginDownloadDlg() = default;

bool PluginDownloadDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QString title = QString::fromStdString(LoadResString(kTitleTextId));
    platform::ui::SetPlainWindowTitle(this, title);
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, title.toStdString(), 0);
    const QIcon fileIcon = platform::ui::LoadIconById(kFileIconId);
    // The image index is dropped, as the AddString calls below take only a text.
    const int image = m_files->AddImage(fileIcon.pixmap(ListBox::kImageSize));
    static_cast<void>(image);
    // An entry is listed only when it has both a name and an address; one with either part empty
    // is left out.
    for (const auto& [name, url] : m_descriptor.files) {
        if (!name.empty() && !url.empty())
            m_files->AddString(ToQString(name));
    }
    const QFontMetrics metrics = m_nameLine->fontMetrics();
    // Name and version are shortened separately, so a long name cannot push the version off the
    // line. The two-argument arg() fills both places in one pass: a "%2" inside the plug-in's name
    // stays text and is not replaced by the version.
    m_nameLine->setText(
        QStringLiteral("%1 (%2)").arg(OneLine(m_descriptor.displayName, metrics, kNameWidth),
                                      OneLine(m_descriptor.versionText, metrics, kVersionWidth)));
    // Set as plain text, so markup in the description shows as typed, while its line breaks are
    // kept, unlike in the name line.
    m_description->setPlainText(ToQString(m_descriptor.description));
    return true;
}

QString PluginDownloadDlg::GetNameLine() const
{
    return m_nameLine->text();
}

QString PluginDownloadDlg::GetDescription() const
{
    return m_description->toPlainText();
}

// Reads the list box, not the descriptor: empty before OnInitDialog, and without the entries
// skipped there.
QStringList PluginDownloadDlg::GetFileNames() const
{
    QStringList names;
    for (int i = 0; i < m_files->GetCount(); ++i)
        names << m_files->GetText(i);
    return names;
}

void RegisterPluginInstallWindows()
{
    // The download is given a plain pointer, so the object is static and outlives this call; a
    // second call registers the same object again.
    static AddinInstallWindows windows;
    SetPluginInstallWindows(&windows);
}

} // namespace vexlo
