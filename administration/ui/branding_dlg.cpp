#include "administration/ui/branding_dlg.h"

#include "administration/rights_manager.h"
#include "controls/logo_panel.h"
#include "controls/markup_static.h"
#include "controls/page_templates.h"
#include "core/chosen_file.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/remote.h"
#include "core/session_frame.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kTitleId = 35309;
constexpr std::uint32_t kHeaderPictureId = 32894;
constexpr std::uint32_t kTooBigId = 34707;
// "The picture was not taken: the account's other workstations show a logo only from a PNG,
// JPEG, GIF or BMP file named with its extension. ..."
constexpr std::uint32_t kNoPictureNameTextId = 61706;
// "Your changes could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kNotConnectedTextId = 61636;
// "The branding was not stored: your role no longer allows you to manage the account. ..."
constexpr std::uint32_t kNoRightTextId = 61495;
// "The picture %1 could not be uploaded. The account keeps its previous picture."
constexpr std::uint32_t kUploadRefusedTextId = 61573;
constexpr const char* kManageLicence = "APPLICATION_OBJ_MANAGE_LICENCE";

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

std::string AccountFolder()
{
    std::string folder = GetProgramFolder(kAccountXmlFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A cached picture's full path; empty for none. The name comes from the server: only a
// plain name points into the account's folder, and one holding a NUL would name another file
// of that folder where the system reads it.
std::string CachedPath(const std::string& folder, const std::string& file)
{
    if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos ||
        file.find('\0') != std::string::npos)
        return {};
    return folder + file;
}

// The name a chosen picture is cached under in the account's folder and stored under on the
// server. The logo and the background picture each have a prefix of their own, so that the
// two never share a file, and neither takes the name of a file the program keeps in that
// folder (the lists' local copies, the avatars). Only lower-case letters, digits, '.', '-'
// and '_' are kept, the others become '_': every workstation finds the name again as the
// file-name part of the server path, and no line break or quote reaches the server.
// Pictures stored before keep the names their properties give.
std::string StoredPictureName(bool logo, const std::string& path)
{
    constexpr std::size_t kMaxNameSize = 100;
    std::string name = LowerAsciiText(GetFileNamePart(path));
    for (char& c : name) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!kept)
            c = '_';
    }
    // A long name is cut, keeping its extension: the preview tells a JPEG by it.
    if (name.size() > kMaxNameSize) {
        const std::size_t dot = name.rfind('.');
        const std::string extension =
            dot != std::string::npos && name.size() - dot <= 8 ? name.substr(dot) : std::string();
        name = name.substr(0, kMaxNameSize - extension.size()) + extension;
    }
    return (logo ? "logo-" : "background-") + name;
}

// The account property keys of one picture.
struct PictureKeys
{
    const char* digest;
    const char* file;
    const char* name;
};

constexpr PictureKeys kLogoKeys{"logo_md5", "logo_file", "logo_name"};
constexpr PictureKeys kBackgroundKeys{"logo_background_md5", "logo_background_file",
                                      "logo_background_name"};

// Waits for a picture's upload. Every workstation of the account fetches the picture that
// the stored properties name, so they are stored only once the server has it; a refused
// upload leaves the account with its previous picture and tells the operator.
class PictureUpload final : public IRemote
{
public:
    PictureUpload(const PictureKeys& keys, std::string digest, std::string serverPath,
                  std::string previousFile)
        : m_keys(keys), m_digest(std::move(digest)), m_serverPath(std::move(serverPath)),
          m_previousFile(std::move(previousFile))
    {
    }

    void OnDownloaded(const std::string&, bool) override {}
    void OnUploaded(const std::string&, bool ok) override
    {
        SessionContext& session = GetSessionContext();
        if (ok) {
            session.SetAccountProperty(m_keys.digest, m_digest, true);
            session.SetAccountProperty(m_keys.name, m_serverPath, true);
            Log("The branding picture %s is stored.", m_serverPath.c_str());
        } else {
            session.SetAccountProperty(m_keys.file, m_previousFile, false);
            Log("The branding picture %s could not be uploaded.", m_serverPath.c_str());
            // The name is set apart from the sentence around it, whatever it holds.
            ShowMessageBox(
                FormatResString(kUploadRefusedTextId,
                                IsolateText(TextOnOneLine(GetFileNamePart(m_serverPath)))),
                MB_OK, nullptr, kInformationHeadingId, true);
        }
        if (SessionFrame* frame = GetSessionFrame())
            frame->RefreshLogoPanel();
        delete this;
    }

private:
    PictureKeys m_keys;
    std::string m_digest;
    std::string m_serverPath;
    std::string m_previousFile;
};

BrandingDlg::PictureChooser& Chooser()
{
    static BrandingDlg::PictureChooser chooser = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(
                   owner, {}, {}, QStringLiteral("PNG (*.png);;JPEG (*.jpg *.jpeg);;GIF (*.gif)"))
            .toStdString();
    };
    return chooser;
}

QColor ToQColor(std::uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

std::uint32_t FromQColor(const QColor& colour)
{
    return static_cast<std::uint32_t>(colour.red()) |
           static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

} // namespace

BrandingDlg::BrandingDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("Branding"));
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    m_enable = WithId(new QCheckBox(QStringLiteral("Enable branding"), this), kEnableId);
    layout->addWidget(m_enable);

    auto* pictures = new QGridLayout;
    pictures->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Logo:"), this), 0, 0);
    m_logoPreview = WithId(new MarkupStatic(this), kLogoPreviewId);
    m_logoPreview->setMinimumSize(160, 48);
    pictures->addWidget(m_logoPreview, 0, 1);
    m_logoChange = WithId(new QPushButton(QStringLiteral("Change"), this), kLogoChangeId);
    m_logoClear = WithId(new QPushButton(QStringLiteral("Clear"), this), kLogoClearId);
    pictures->addWidget(m_logoChange, 0, 2);
    pictures->addWidget(m_logoClear, 0, 3);
    m_graphics = WithId(new QRadioButton(QStringLiteral("Graphics:"), this), kGraphicsId);
    pictures->addWidget(m_graphics, 1, 0);
    m_backgroundPreview = WithId(new MarkupStatic(this), kBackgroundPreviewId);
    m_backgroundPreview->setMinimumSize(160, 48);
    pictures->addWidget(m_backgroundPreview, 1, 1);
    m_backgroundChange =
        WithId(new QPushButton(QStringLiteral("Change"), this), kBackgroundChangeId);
    m_backgroundClear = WithId(new QPushButton(QStringLiteral("Clear"), this), kBackgroundClearId);
    pictures->addWidget(m_backgroundChange, 1, 2);
    pictures->addWidget(m_backgroundClear, 1, 3);
    m_colourRadio = WithId(new QRadioButton(QStringLiteral("Color:"), this), kColourId);
    pictures->addWidget(m_colourRadio, 2, 0);
    m_colourPicker = WithId(new QPushButton(QStringLiteral("Color"), this), kColourPickerId);
    pictures->addWidget(m_colourPicker, 2, 1);
    layout->addLayout(pictures);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(m_graphics);
    kinds->addButton(m_colourRadio);

    auto* alignment = new QGroupBox(QStringLiteral("Horizontal alignment"), this);
    auto* alignmentRow = new QHBoxLayout(alignment);
    m_left = WithId(new QRadioButton(QStringLiteral("Left"), alignment), kLeftId);
    m_ruzaru = WithId(new QRadioButton(QStringLiteral("Ruzaru"), alignment), kRuzaruId);
    m_right = WithId(new QRadioButton(QStringLiteral("Right"), alignment), kRightId);
    for (QRadioButton* button : {m_left, m_ruzaru, m_right}) {
        alignmentRow->addWidget(button);
        connect(button, &QRadioButton::clicked, this,
                [this, button] { OnAlignment(platform::ui::GetDlgCtrlID(button)); });
    }
    layout->addWidget(alignment);

    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(platform::ui::NewPlainLabel(QStringLiteral("URL:"), this));
    m_linkEdit = WithId(new QLineEdit(this), kLinkId);
    linkRow->addWidget(m_linkEdit, 1);
    layout->addLayout(linkRow);

    layout->addWidget(platform::ui::NewPlainLabel(QStringLiteral("Preview:"), this));
    m_preview = WithId(new LogoPanel(this), kPreviewId);
    m_preview->setFixedHeight(kHeaderHeight);
    layout->addWidget(m_preview);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), 1);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    // Enter in the link box is OK; left to Qt, the first picture "Change" would take it and
    // open a file chooser.
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_enable, &QCheckBox::clicked, this, &BrandingDlg::OnEnable);
    connect(m_graphics, &QRadioButton::clicked, this, &BrandingDlg::OnBackgroundKind);
    connect(m_colourRadio, &QRadioButton::clicked, this, &BrandingDlg::OnBackgroundKind);
    connect(m_logoChange, &QPushButton::clicked, this, &BrandingDlg::OnChangeLogo);
    connect(m_backgroundChange, &QPushButton::clicked, this, &BrandingDlg::OnChangeBackground);
    connect(m_logoClear, &QPushButton::clicked, this, &BrandingDlg::OnClearLogo);
    connect(m_backgroundClear, &QPushButton::clicked, this, &BrandingDlg::OnClearBackground);
    connect(m_colourPicker, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(ToQColor(m_pickerColour), this);
        if (chosen.isValid())
            OnColourChosen(FromQColor(chosen));
    });
    connect(m_linkEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnLinkChanged(text.toStdString()); });
    connect(ok, &QPushButton::clicked, this, &BrandingDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &BrandingDlg::reject);
    resize(520, 460);
}

BrandingDlg::~BrandingDlg() = default;

bool BrandingDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    CreateHeader(m_header, LoadResString(kTitleId), kHeaderPictureId);
    const SessionContext& session = GetSessionContext();
    m_enable->setChecked(session.GetAccountFlag("use_custom_logo"));
    const std::string folder = AccountFolder();
    m_link = session.GetAccountProperty("logo_url");
    m_logoPath = CachedPath(folder, session.GetAccountProperty("logo_file"));
    m_backgroundPath = CachedPath(folder, session.GetAccountProperty("logo_background_file"));
    m_colour = session.GetAccountProperty("logo_background_color");
    m_logoDigest = session.GetAccountProperty("logo_md5");
    m_backgroundDigest = session.GetAccountProperty("logo_background_md5");
    m_alignment = session.GetAccountProperty("logo_alignment");

    const bool graphics = !session.GetAccountProperty("logo_background_name").empty();
    m_graphics->setChecked(graphics);
    m_colourRadio->setChecked(!graphics);
    if (m_alignment == "left")
        m_left->setChecked(true);
    else if (m_alignment == "right")
        m_right->setChecked(true);
    else
        m_ruzaru->setChecked(true);
    m_pickerColour = HtmlToColor(m_colour);
    {
        // The stored link stays as it is until the operator edits it.
        const QSignalBlocker block(m_linkEdit);
        m_linkEdit->setText(QString::fromStdString(m_link));
    }
    m_preview->SetLink(m_link);
    OnEnable();
    return true;
}

void BrandingDlg::OnEnable()
{
    const bool on = m_enable->isChecked();
    const bool graphics = m_graphics->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_logoChange, m_logoClear, m_graphics, m_colourRadio,
                                         m_left, m_ruzaru, m_right, m_linkEdit})
        control->setEnabled(on);
    m_backgroundChange->setEnabled(on && graphics);
    m_backgroundClear->setEnabled(on && graphics);
    m_colourPicker->setEnabled(on && !graphics);
    if (!on) {
        m_logoPreview->SetMarkup({});
        m_backgroundPreview->SetMarkup({});
        m_preview->Clear();
        return;
    }
    UpdatePreview();
    ShowLogoPreview();
    ShowBackgroundPreview();
}

void BrandingDlg::OnBackgroundKind()
{
    const bool on = m_enable->isChecked();
    const bool graphics = m_graphics->isChecked();
    m_backgroundChange->setEnabled(on && graphics);
    m_backgroundClear->setEnabled(on && graphics);
    m_colourPicker->setEnabled(on && !graphics);
    ShowBackgroundPreview();
    UpdatePreview();
}

bool BrandingDlg::TakePicture(bool logo, const std::string& path)
{
    // The other workstations fetch the picture only under a picture's name (the file-name
    // part of the stored server path): stored under any other, the logo would show here and
    // nowhere else, without a word.
    if (!IsLogoFileName(StoredPictureName(logo, path))) {
        ShowMessageBoxById(kNoPictureNameTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    // A pipe or a device of that name is refused unread: opening a pipe would wait for its
    // writer.
    std::string bytes;
    if (ReadChosenFile(path, kMaxPictureSize - 1, bytes) != ChosenFileRead::kRead) {
        ShowMessageBoxById(kTooBigId, MB_OK, this, kInformationHeadingId);
        return false;
    }
    const std::string digest = Md5Hex(bytes.data(), bytes.size());
    std::string& current = logo ? m_logoDigest : m_backgroundDigest;
    if (digest == current)
        return false;
    current = digest;
    // The path stays as chosen: only the cached copy gets a name of its own.
    (logo ? m_logoPath : m_backgroundPath) = path;
    if (logo)
        ShowLogoPreview();
    else
        ShowBackgroundPreview();
    UpdatePreview();
    return true;
}

void BrandingDlg::OnChangeLogo()
{
    const std::string path = Chooser()(this);
    if (!path.empty())
        TakePicture(true, path);
}

void BrandingDlg::OnChangeBackground()
{
    const std::string path = Chooser()(this);
    if (!path.empty())
        TakePicture(false, path);
}

void BrandingDlg::OnClearLogo()
{
    m_logoPath.clear();
    m_logoDigest.clear();
    ShowLogoPreview();
    UpdatePreview();
}

void BrandingDlg::OnClearBackground()
{
    m_backgroundPath.clear();
    m_backgroundDigest.clear();
    ShowBackgroundPreview();
    UpdatePreview();
}

void BrandingDlg::OnColourChosen(std::uint32_t colour)
{
    m_pickerColour = colour;
    m_colour = ColorToHtml(colour);
    UpdatePreview();
}

void BrandingDlg::OnLinkChanged(const std::string& text)
{
    m_link = text;
    if (!m_link.empty() && m_link.find("://") == std::string::npos)
        m_link = "http://" + m_link;
    m_preview->SetLink(m_link);
}

void BrandingDlg::OnAlignment(int buttonId)
{
    m_alignment = buttonId == kLeftId ? "left" : buttonId == kRightId ? "right" : "ruzaru";
    UpdatePreview();
}

void BrandingDlg::UpdatePreview()
{
    if (!m_enable->isChecked())
        return;
    m_preview->SetLink(m_link);
    m_preview->SetLogoFile(m_logoPath);
    m_preview->SetBackgroundFile(m_graphics->isChecked() ? m_backgroundPath : std::string());
    m_preview->SetTextColor(m_colour);
    m_preview->SetAlignment(m_alignment);
    m_preview->Refresh();
}

void BrandingDlg::ShowLogoPreview()
{
    if (m_logoPath.empty()) {
        m_logoPreview->SetMarkup({});
        return;
    }
    m_logoPreview->SetMarkup("<Image Source='file://" + EscapeMarkupAttribute(m_logoPath) + "'/>");
}

void BrandingDlg::ShowBackgroundPreview()
{
    if (!m_graphics->isChecked() || m_backgroundPath.empty()) {
        m_backgroundPreview->SetMarkup({});
        return;
    }
    const std::string lower = LowerAsciiText(m_backgroundPath);
    const bool jpeg = lower.ends_with(".jpg") || lower.ends_with(".jpeg");
    m_backgroundPreview->SetMarkup(std::string("<") + (jpeg ? "ImageJPG" : "Image") +
                                   " Stretch='fill' Source='file://" +
                                   EscapeMarkupAttribute(m_backgroundPath) + "'/>");
}

void BrandingDlg::StorePicture(bool logo, const std::string& path, const std::string& digest)
{
    const PictureKeys& keys = logo ? kLogoKeys : kBackgroundKeys;
    SessionContext& session = GetSessionContext();
    const std::string name = StoredPictureName(logo, path);
    const std::string folder = AccountFolder();
    const std::string cache = folder + name;
    const std::string serverPath = GetServerImagePath(name);
    auto upload = std::make_unique<PictureUpload>(keys, digest, serverPath,
                                                  session.GetAccountProperty(keys.file));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    error.clear();
    const bool same = std::filesystem::equivalent(path, cache, error);
    if (!same)
        std::filesystem::copy_file(path, cache, std::filesystem::copy_options::overwrite_existing,
                                   error);
    if (error && !same) {
        Log("The branding picture %s could not be copied to %s.", path.c_str(), cache.c_str());
        upload.release()->OnUploaded(serverPath, false);
        return;
    }
    // This workstation shows the new picture at once; the account's properties follow the
    // upload.
    session.SetAccountProperty(keys.file, name, false);
    IRemote* waiter = upload.get();
    if (session.StartUpload(cache, serverPath, waiter, false))
        upload.release(); // deletes itself with the completion
    else
        upload.release()->OnUploaded(serverPath, false);
}

void BrandingDlg::OnOK()
{
    // The band is the account's, stored on the server: without the link (which also takes
    // the right away) the window would close as if what was set had been stored.
    if (!GetSessionContext().signedIn) {
        ShowMessageBoxById(kNotConnectedTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    // The right can go while the window is open (the role was changed): nothing is stored,
    // and closing as after a save would tell the operator the opposite.
    if (!GetRightsManager().HasRight(kManageLicence)) {
        ShowMessageBoxById(kNoRightTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    SessionContext& session = GetSessionContext();
    if (m_logoDigest != session.GetAccountProperty("logo_md5")) {
        if (m_logoPath.empty()) {
            session.SetAccountProperty("logo_md5", "", true);
            session.SetAccountProperty("logo_file", "", false);
            session.SetAccountProperty("logo_name", "", true);
        } else {
            StorePicture(true, m_logoPath, m_logoDigest);
        }
    }
    if (m_graphics->isChecked()) {
        if (m_backgroundDigest != session.GetAccountProperty("logo_background_md5")) {
            if (m_backgroundPath.empty()) {
                session.SetAccountProperty("logo_background_md5", "", true);
                session.SetAccountProperty("logo_background_file", "", false);
                session.SetAccountProperty("logo_background_name", "", true);
            } else {
                StorePicture(false, m_backgroundPath, m_backgroundDigest);
            }
        }
    } else {
        // A colour band names no background picture (written only when one was named).
        for (const char* key : {kBackgroundKeys.name, kBackgroundKeys.digest, kBackgroundKeys.file})
            if (!session.GetAccountProperty(key).empty())
                session.SetAccountProperty(key, "", true);
        if (m_colour != session.GetAccountProperty("logo_background_color"))
            session.SetAccountProperty("logo_background_color", m_colour, true);
    }
    if (m_enable->isChecked() != session.GetAccountFlag("use_custom_logo"))
        session.SetAccountFlag("use_custom_logo", m_enable->isChecked());
    if (m_link != session.GetAccountProperty("logo_url"))
        session.SetAccountProperty("logo_url", m_link, true);
    if (m_alignment != session.GetAccountProperty("logo_alignment"))
        session.SetAccountProperty("logo_alignment", m_alignment, true);
    if (SessionFrame* frame = GetSessionFrame())
        frame->RefreshLogoPanel();
    EndDialog(IDOK);
}

void BrandingDlg::SetPictureChooser(PictureChooser chooser)
{
    Chooser() =
        chooser ? std::move(chooser) : PictureChooser([](QWidget*) { return std::string(); });
}

} // namespace vexlo
