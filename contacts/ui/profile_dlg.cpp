#include "contacts/ui/profile_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/users_dlg.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/rizerod_windows.h"
#include "controls/markup_static.h"
#include "controls/owned_dialog.h"
#include "controls/page_templates.h"
#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace vexlo {

namespace {

constexpr std::uint32_t kTitleTextId = 35077;
constexpr std::uint32_t kCloseTextId = 329;
// "The contact could not be saved: ..." (the contact window's text).
constexpr std::uint32_t kNotSavedTextId = 61341;
// "The file holds no picture that can be shown: %1. ..."
constexpr std::uint32_t kNoPictureTextId = 61533;
// "The default picture could not be written: %1. ..."
constexpr std::uint32_t kDefaultNotWrittenTextId = 61535;
constexpr const char* kTimeZoneProperty = "timezone";
constexpr const char* kEditRight = "OPERATORS_EDIT_MY_PROFILE";

// The rows of the time-zone list, in the order of the zone names of GetTimeZoneName.
constexpr const char* kTimeZoneTexts[kTimeZoneCount] = {
    "(GMT-12:00) International Date Line West",
    "(GMT-11:00) Midway Island, Samoa",
    "(GMT-10:00) Hawaii",
    "(GMT-09:00) Alaska",
    "(GMT-08:00) Pacific Time (US & Canada)",
    "(GMT-08:00) Tijuana, Baja California",
    "(GMT-07:00) Arizona",
    "(GMT-07:00) Chihuahua, La Paz, Mazatlan",
    "(GMT-07:00) Mountain Time (US & Canada)",
    "(GMT-06:00) Central America",
    "(GMT-06:00) Central Time (US & Canada)",
    "(GMT-06:00) Guadalajara, Mexico City, Monterrey",
    "(GMT-06:00) Saskatchewan",
    "(GMT-05:00) Bogota, Lima, Quito, Rio Branco",
    "(GMT-05:00) Eastern Time (US & Canada)",
    "(GMT-05:00) Indiana (East)",
    "(GMT-04:30) Caracas",
    "(GMT-04:00) Atlantic Time (Canada)",
    "(GMT-04:00) La Paz",
    "(GMT-04:00) Manaus",
    "(GMT-04:00) Santiago",
    "(GMT-03:30) Newfoundland",
    "(GMT-03:00) Brasilia",
    "(GMT-03:00) Buenos Aires",
    "(GMT-03:00) Georgetown",
    "(GMT-03:00) Greenland",
    "(GMT-03:00) Montevideo",
    "(GMT-02:00) Mid-Atlantic",
    "(GMT-01:00) Azores",
    "(GMT-01:00) Cape Verde Is.",
    "(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London",
    "(GMT) Casablanca",
    "(GMT) Monrovia, Reykjavik",
    "(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
    "(GMT+01:00) Belgrade, Bratislava, Budapest, Ljubljana, Prague",
    "(GMT+01:00) Brussels, Copenhagen, Madrid, Paris",
    "(GMT+01:00) Sarajevo, Skopje, Warsaw, Zagreb",
    "(GMT+01:00) West Central Africa",
    "(GMT+02:00) Amman",
    "(GMT+02:00) Athens, Bucharest, Istanbul",
    "(GMT+02:00) Beirut",
    "(GMT+02:00) Cairo",
    "(GMT+02:00) Harare, Pretoria",
    "(GMT+02:00) Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius",
    "(GMT+02:00) Jerusalem",
    "(GMT+02:00) Minsk",
    "(GMT+02:00) Windhoek",
    "(GMT+03:00) Baghdad",
    "(GMT+03:00) Kuwait, Riyadh",
    "(GMT+03:00) Moscow, St. Petersburg, Volgograd",
    "(GMT+03:00) Nairobi",
    "(GMT+03:00) Tbilisi",
    "(GMT+03:30) Tehran",
    "(GMT+04:00) Abu Dhabi, Muscat",
    "(GMT+04:00) Baku",
    "(GMT+04:00) Port Louis",
    "(GMT+04:00) Yerevan",
    "(GMT+04:30) Kabul",
    "(GMT+05:00) Ekaterinburg",
    "(GMT+05:00) Islamabad, Karachi",
    "(GMT+05:00) Tashkent",
    "(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi",
    "(GMT+05:30) Sri Jayawardenepura",
    "(GMT+05:45) Kathmandu",
    "(GMT+06:00) Almaty, Novosibirsk",
    "(GMT+06:00) Astana, Dhaka",
    "(GMT+06:30) Yangon (Rangoon)",
    "(GMT+07:00) Bangkok, Hanoi, Jakarta",
    "(GMT+07:00) Krasnoyarsk",
    "(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi",
    "(GMT+08:00) Irkutsk, Ulaan Bataar",
    "(GMT+08:00) Kuala Lumpur, Singapore",
    "(GMT+08:00) Perth",
    "(GMT+08:00) Taipei",
    "(GMT+09:00) Osaka, Sapporo, Tokyo",
    "(GMT+09:00) Seoul",
    "(GMT+09:00) Yakutsk",
    "(GMT+09:30) Adelaide",
    "(GMT+09:30) Darwin",
    "(GMT+10:00) Brisbane",
    "(GMT+10:00) Canberra, Melbourne, Sydney",
    "(GMT+10:00) Guam, Port Moresby",
    "(GMT+10:00) Hobart",
    "(GMT+10:00) Vladivostok",
    "(GMT+11:00) Magadan, Solomon Is., New Caledonia",
    "(GMT+12:00) Auckland, Wellington",
    "(GMT+12:00) Fiji, Kamchatka, Marshall Is.",
    "(GMT+13:00) Nuku'alofa",
};

std::string ChoosePictureFile(QWidget* owner)
{
    // A sign-out closes the profile window while the dialog is open and takes the dialog with
    // it: nothing is chosen then.
    OwnedDialog dialog(new QFileDialog(owner, {}, {}, QStringLiteral("JPEG (*.jpg *.jpeg)")));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().front().toStdString();
}

ProfileDlg::PictureChooser& Chooser()
{
    static ProfileDlg::PictureChooser chooser = &ChoosePictureFile;
    return chooser;
}

QPointer<ProfileDlg>& OpenDialog()
{
    static QPointer<ProfileDlg> dialog;
    return dialog;
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

std::string OwnAvatarPath()
{
    return GetAvatarCachePath(GetRizerodStore().GetMyId());
}

// The built-in default picture: a plain silhouette, written as a JPEG file.
bool WriteDefaultPicture(const std::string& path)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor(0xdd, 0xe3, 0xea));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9a, 0xa6, 0xb4));
    painter.drawEllipse(QRect(30, 14, 36, 36));
    painter.drawEllipse(QRect(14, 56, 68, 64));
    painter.end();
    // Encoded in memory and written whole: a full disk must not leave a cut picture behind
    // in place of the one shown until now.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG"))
        return false;
    return WriteFileDurably(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

class ProfileOpener final : public RizerodWindowOpener
{
public:
    bool OpenProfileDlg(void* parent) override
    {
        return OpenOwnProfileDlg(static_cast<QWidget*>(parent));
    }
    bool OpenUsersDlg(void* parent, bool select) override
    {
        return ShowUsersDlg(static_cast<QWidget*>(parent), select);
    }
    bool OpenImportRizerodsDlg(void* parent) override
    {
        return vexlo::OpenImportRizerodsDlg(std::string(), std::string(), parent) != nullptr;
    }
    // The chat needs no window of its own: the store picks the administrator.
    bool ChatWithAdministrator() override { return GetRizerodStore().ChatWithAdministrator(); }
};

} // namespace

const std::vector<ProfileDlg::Field>& ProfileDlg::Fields()
{
    static const std::vector<Field> fields = {
        {634, "Full name", "name"},
        {643, "Nick", "nick"},
        {673, "Job title", "job"},
        {642, "Company", "company"},
        {kEmailId, "E-mail", "email"},
        {858, "Web address", "website"},
        {859, "Work phone", "workphone"},
        {635, "Mobile phone", "mobile"},
        {648, "Home phone", "homephone"},
        {kVexlonetId, "Vexlonet", "VEXLO"},
        {638, "MSN", "MSN"},
        {639, "ICQ", "ICQ"},
        {640, "AIM", "proxyim_4_AIM"},
    };
    return fields;
}

std::string ProfileDlg::TimeZoneText(int row)
{
    return row >= 0 && row < kTimeZoneCount ? kTimeZoneTexts[row] : std::string();
}

void ProfileDlg::SetPictureChooser(PictureChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : PictureChooser(&ChoosePictureFile);
}

ProfileDlg::ProfileDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Profile"));
    auto* layout = new QVBoxLayout(this);
    // The header strip takes the top of the client area.
    layout->setContentsMargins(12, 78, 12, 12);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto* publicForm = new QFormLayout;
    auto* publicLabel = WithId(
        platform::ui::NewPlainLabel(QStringLiteral("Details that all people will see"), this), 807);
    auto* companyLabel =
        WithId(platform::ui::NewPlainLabel(
                   QStringLiteral("Details that only people from my company will see"), this),
               842);
    m_fontControls.push_back(807);
    m_fontControls.push_back(842);
    auto* companyForm = new QFormLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(publicLabel);
    left->addLayout(publicForm);
    left->addWidget(companyLabel);
    left->addLayout(companyForm);
    columns->addLayout(left, 1);

    for (const Field& field : Fields()) {
        auto* edit = WithId(new QLineEdit(this), field.id);
        m_edits.push_back(edit);
        const bool forCompany = field.id == 859 || field.id == 635 || field.id == 648 ||
                                field.id == kVexlonetId || field.id == 638 || field.id == 639 ||
                                field.id == 640;
        (forCompany ? companyForm : publicForm)
            ->addRow(platform::ui::NewPlainLabel(QString::fromUtf8(field.label), this), edit);
        if (field.id == 643) {
            auto* note = platform::ui::NewPlainLabel(
                QStringLiteral("Nick is the name displayed in a website chat window."), this);
            note->setWordWrap(true);
            publicForm->addRow(QString(), note);
        }
        if (field.id == 858) {
            m_timeZone = WithId(new QComboBox(this), kTimeZoneId);
            publicForm->addRow(platform::ui::NewPlainLabel(QStringLiteral("Timezone"), this),
                               m_timeZone);
        }
    }

    auto* pictureColumn = new QVBoxLayout;
    m_picture = WithId(new MarkupStatic(this), kPictureId);
    m_picture->setFixedSize(122, 122);
    m_changePicture =
        WithId(new QPushButton(QStringLiteral("Change picture..."), this), kChangePictureId);
    m_restoreDefault =
        WithId(new QPushButton(QStringLiteral("Restore default"), this), kRestoreDefaultId);
    pictureColumn->addWidget(m_picture);
    pictureColumn->addWidget(m_changePicture);
    pictureColumn->addWidget(m_restoreDefault);
    pictureColumn->addStretch(1);
    columns->addLayout(pictureColumn);

    auto* buttons = new QHBoxLayout;
    m_update = WithId(new QPushButton(QStringLiteral("Update"), this), kUpdateId);
    m_update->setDefault(true);
    m_cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelId);
    m_cancel->setAutoDefault(false);
    m_changePicture->setAutoDefault(false);
    m_restoreDefault->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(m_update);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_update, &QPushButton::clicked, this, &ProfileDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(m_changePicture, &QPushButton::clicked, this, &ProfileDlg::OnChangePicture);
    connect(m_restoreDefault, &QPushButton::clicked, this, &ProfileDlg::OnRestoreDefault);
}

ProfileDlg::~ProfileDlg() = default;

QLineEdit* ProfileDlg::Edit(int id) const
{
    const auto& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].id == id)
            return m_edits[i];
    }
    return nullptr;
}

bool ProfileDlg::CanEdit() const
{
    return GetRightsManager().HasRight(kEditRight);
}

bool ProfileDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    CreateHeader(m_header, LoadResString(kTitleTextId), 0);

    const std::string& myId = GetRizerodStore().GetMyId();
    if (!myId.empty())
        GetSessionContext().StartAvatarDownload(myId, OwnAvatarPath());

    m_timeZone->clear();
    for (const char* text : kTimeZoneTexts)
        m_timeZone->addItem(QString::fromUtf8(text));

    if (!CanEdit()) {
        for (QLineEdit* edit : m_edits)
            edit->setEnabled(false);
        m_timeZone->setEnabled(false);
        m_changePicture->hide();
        m_restoreDefault->hide();
        m_update->hide();
        m_cancel->setText(QString::fromStdString(LoadResString(kCloseTextId)));
    }
    Edit(kVexlonetId)->setEnabled(false);
    if (!GetSessionContext().GetAccountFlag("can_change_pass"))
        Edit(kEmailId)->setEnabled(false);
    LoadFields();
    return true;
}

void ProfileDlg::LoadFields()
{
    RizerodStore& store = GetRizerodStore();
    const Rizerod* own = store.FindRizerod(store.GetMyId());
    m_loadedValues = own ? own->GetProperties() : Props();
    const auto& fields = Fields();
    m_loadedFields.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string value = store.GetMyProperty(fields[i].property);
        m_edits[i]->setText(QString::fromStdString(value));
        m_loadedFields.emplace_back(std::move(value), m_edits[i]->text());
    }
    // The last matching row: two rows share some zone names.
    const std::string zone = store.GetMyProperty(kTimeZoneProperty);
    int selected = -1;
    for (int row = 0; row < kTimeZoneCount; ++row) {
        if (GetTimeZoneName(row) == zone)
            selected = row;
    }
    m_timeZone->setCurrentIndex(selected);
    m_loadedZone = selected;
    ShowAvatar(false);
}

bool ProfileDlg::IsChanged() const
{
    if (m_pictureChanged || m_timeZone->currentIndex() != m_loadedZone)
        return true;
    // As Update reads them: blanks typed around a value change nothing.
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        if (i >= m_loadedFields.size() ||
            m_edits[i]->text().trimmed() != m_loadedFields[i].second.trimmed())
            return true;
    }
    return false;
}

void ProfileDlg::ShowAvatar(bool chosen)
{
    if (chosen && !m_picturePath.empty())
        m_picture->SetMarkup(BuildPictureMarkup(m_picturePath));
    else
        m_picture->SetMarkup(BuildPictureMarkup(OwnAvatarPath()));
}

void ProfileDlg::OnChangePicture()
{
    const std::string path = Chooser() ? Chooser()(this) : std::string();
    if (!path.empty())
        AcceptPicture(path);
}

bool ProfileDlg::AcceptPicture(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    const QString extension = info.suffix().toLower();
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg")) {
        ShowMessageBoxById(kWrongExtensionTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    // A pipe or a device of that name is refused unread: opening a pipe would wait for its
    // writer.
    std::string bytes;
    if (ReadChosenFile(path, static_cast<std::uintmax_t>(kLargestPicture), bytes) !=
        ChosenFileRead::kRead) {
        ShowMessageBoxById(kTooBigTextId, MB_OK, this, kInformationHeadingId, true);
        return false;
    }
    // Update puts the file over the cached picture and uploads it only when it is one: a
    // file that holds none would close the window as saved with nothing sent.
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!QImageReader(&buffer).canRead()) {
        ShowMessageBox(FormatResString(kNoPictureTextId, IsolateText(path)), MB_OK, this,
                       kInformationHeadingId, true);
        return false;
    }
    m_picturePath = path;
    m_pictureChanged = true;
    ShowAvatar(true);
    return true;
}

void ProfileDlg::OnRestoreDefault()
{
    const std::string path = GetProgramFolder(kAccountXmlFolder) + "avatar.jpg";
    if (!WriteDefaultPicture(path)) {
        Log("Failed to write the default picture to %s", path.c_str());
        ShowMessageBox(FormatResString(kDefaultNotWrittenTextId, IsolateText(path)), MB_OK, this,
                       kInformationHeadingId, true);
        return;
    }
    m_picturePath = path;
    m_pictureChanged = true;
    ShowAvatar(true);
}

bool ProfileDlg::SaveFields()
{
    RizerodStore& store = GetRizerodStore();
    const Rizerod* own = store.FindRizerod(store.GetMyId());
    if (!own)
        return false;
    Rizerod copy(own->GetId(), own->GetProperties(), own->IsShared());
    const auto& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A field left as it was (blanks around it aside) keeps the bytes it was loaded
        // from: read back from the box, a value longer than it takes would come back cut,
        // bytes that are not UTF-8 as U+FFFD, and a trailing CR would be dropped.
        const QString typed = m_edits[i]->text().trimmed();
        const bool left = i < m_loadedFields.size() && typed == m_loadedFields[i].second.trimmed();
        store.SetPropsValueByName(copy, fields[i].property,
                                  left ? m_loadedFields[i].first : typed.toStdString());
    }
    // A stored zone that is not in the list stays as it is.
    if (m_timeZone->currentIndex() >= 0)
        store.SetPropsValueByName(copy, kTimeZoneProperty,
                                  GetTimeZoneName(m_timeZone->currentIndex()));
    m_pictureNotStored = false;
    if (m_pictureChanged && !m_picturePath.empty()) {
        const std::string target = OwnAvatarPath();
        if (!StorePicture(target)) {
            // Nothing is sent: the window keeps the fields and the picture to try again, and
            // the cached picture stays the one the server has.
            Log("Failed to copy the picture %s", m_picturePath.c_str());
            m_pictureNotStored = true;
            return false;
        }
        if (IsPictureFile(target))
            copy.SetAvatarPath(target);
    }
    return store.SaveRizerod(copy, false, &m_loadedValues);
}

bool ProfileDlg::StorePicture(const std::string& target) const
{
    const QString source = QString::fromStdString(m_picturePath);
    if (QFileInfo(source).absoluteFilePath() ==
        QFileInfo(QString::fromStdString(target)).absoluteFilePath())
        return true;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Checked when it was chosen; a file that grew since is not taken either.
    const QByteArray bytes = file.read(kLargestPicture + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kLargestPicture)
        return false;
    // Written beside and renamed over the cached picture (the operator's alone): a full disk
    // leaves the old one whole, never a cut or missing file.
    return WriteFileDurably(
        target, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void ProfileDlg::OnOK()
{
    // Read-only: Enter closes without saving. A failed save keeps the window and its edits,
    // so the operator can try again.
    if (CanEdit() && !SaveFields()) {
        if (m_pictureNotStored)
            ShowFileNotWritten(OwnAvatarPath(), this);
        else
            ShowMessageBoxById(kNotSavedTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    close();
}

bool OpenOwnProfileDlg(QWidget* parent)
{
    if (ProfileDlg* open = OpenDialog()) {
        open->show();
        open->raise();
        open->activateWindow();
        // What the operator typed or chose there is kept: reloaded, it would be lost, and a
        // chosen picture would no longer show although Update still sends it.
        if (!open->IsChanged())
            open->LoadFields();
        return true;
    }
    auto* dialog = new ProfileDlg(parent);
    // Closed by "Update", "Cancel" or the close box: the dialog goes with its window.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    OpenDialog() = dialog;
    if (!dialog->Create(ProfileDlg::IDD, parent)) {
        delete dialog;
        return false;
    }
    return true;
}

ProfileDlg* GetOpenProfileDlg()
{
    return OpenDialog();
}

void CloseOwnProfileDlg()
{
    // Forgotten at once: an opening before the window is really gone makes a new one.
    const QPointer<ProfileDlg> open = OpenDialog();
    OpenDialog().clear();
    if (open)
        open->close();
}

void InstallProfileDlg()
{
    static ProfileOpener opener;
    SetRizerodWindowOpener(&opener);
    // The own picture arrived or changed: an open window shows it again (a picture chosen
    // and not yet saved stays).
    AddAvatarListener([](const std::string& id) {
        ProfileDlg* open = GetOpenProfileDlg();
        if (open && !id.empty() && id == GetRizerodStore().GetMyId())
            open->ShowAvatar(true);
    });
}

} // namespace vexlo
