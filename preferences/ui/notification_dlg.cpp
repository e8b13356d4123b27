#include "preferences/ui/notification_dlg.h"

#include "controls/edit.h"
#include "controls/header_strip.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/popup_handler.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <filesystem>
#include <limits>
#include <string_view>

namespace vexlo {

namespace {

constexpr int kDialogIcon = 2111;
constexpr int kTestPlayIcon = 2059;
constexpr std::uint32_t kShowWindowText = 61854;  // "Show notification window"
constexpr std::uint32_t kHideAfterText = 61855;   // "Hide after"
constexpr std::uint32_t kSecondsText = 61856;     // "seconds"
constexpr std::uint32_t kPlayText = 61857;        // "Play"
constexpr std::uint32_t kBrowseText = 61858;      // "Browse"
constexpr std::uint32_t kRepeatText = 61859;      // "Repeat sound every"
constexpr std::uint32_t kShowExampleText = 61860; // "(show example)"
constexpr std::uint32_t kLoopNoteText = 61861;    // "If you want to play the sound in loop, ..."

QString Res(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

PreferencesPagesHost& Host()
{
    static PreferencesPagesHost host;
    return host;
}

std::string SoundsFolder()
{
    std::string folder = Host().soundsFolder;
    if (folder.empty())
        return GetProgramFolder(kSoundsFolder);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool FileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// A number field: its leading digits, 0 for none. The field takes any number of digits: a
// number past what an int holds is the largest one, never one that wrapped round (a
// negative time would show no popup, or a popup that goes at once).
int ReadNumber(const QLineEdit* edit)
{
    const std::string text = edit->text().toStdString();
    long long value = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int>(value);
}

enum class SoundFileState { Unreadable, NotWave, Wave };

// Only WAVE files play: a file that cannot be opened, or that does not start as one (a
// RIFF header of the WAVE form, or RIFX, the same with its numbers most significant byte
// first, which the output plays as well), is known to stay silent before it is handed on.
// The file is looked for as the sound output looks for it, by the name's characters: a name
// holding a NUL, or bytes that are no UTF-8, is not some other file found by its first
// bytes. What passes here is what the output can open, so a silent file is told once, here,
// and not again by the output with another reason.
SoundFileState ReadSoundFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return SoundFileState::Unreadable;
    const QByteArray header = file.read(12);
    if (header.size() != 12)
        return header.size() < 0 ? SoundFileState::Unreadable : SoundFileState::NotWave;
    if ((!header.startsWith("RIFF") && !header.startsWith("RIFX")) || header.mid(8, 4) != "WAVE")
        return SoundFileState::NotWave;
    return SoundFileState::Wave;
}

// A popup that only shows itself.
class ExamplePopupHandler final : public PopupHandler
{
};

} // namespace

void SetPreferencesPagesHost(PreferencesPagesHost host)
{
    Host() = std::move(host);
}

const PreferencesPagesHost& GetPreferencesPagesHost()
{
    return Host();
}

// --- the example link -----------------------------------------------------------------------

ExampleLink::ExampleLink(QWidget* parent) : QLabel(parent)
{
    // Shows names and texts from outside: never rich text.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    SetHover(false);
}

void ExampleLink::ShowExample()
{
    const std::string text = LoadResString(NotificationDlg::kExampleText);
    ShowInfoPopup(std::make_unique<ExamplePopupHandler>(), text, text);
}

void ExampleLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled())
        ShowExample();
}

void ExampleLink::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    SetHover(true);
}

void ExampleLink::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    SetHover(false);
}

void ExampleLink::SetHover(bool hover)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, hover ? QColor(255, 0, 0) : QColor(0, 0, 255));
    setPalette(colours);
}

// --- the dialog -------------------------------------------------------------------------------

const char* const NotificationDlg::kDefaultSounds[12] = {
    "ring.wav",          "calling.wav",       "incoming message.wav",     "incoming chat.wav",
    "dial.wav",          "new visitor.wav",   "visitor in the queue.wav", "visitor is logging.wav",
    "chat transfer.wav", "call transfer.wav", "callback request.wav",     "incoming file.wav",
};

std::string NotificationDlg::DefaultSoundOf(std::string_view eventName)
{
    static const std::pair<std::string_view, const char*> kDefaults[] = {
        {"IncomingMessage", "incoming message.wav"},
        {"IncomingChat", "incoming chat.wav"},
        {"IncomingCall", "ring.wav"},
        {"Dial", "dial.wav"},
        {"LoggingWebClient", "visitor is logging.wav"},
        {"QueuedVisitor", "visitor in the queue.wav"},
        {"NewWebClient", "new visitor.wav"},
        {"VisitorTransfer", "chat transfer.wav"},
        {"NewCallback", "callback request.wav"},
        {"CallTransfer", "call transfer.wav"},
        {"FileTransfer", "incoming file.wav"},
    };
    for (const auto& [event, sound] : kDefaults) {
        if (event == eventName)
            return sound;
    }
    return {};
}

bool NotificationDlg::IsPopupMandatory(std::string_view eventName)
{
    return eventName == "IncomingCall" || eventName == "VisitorTransfer" ||
           eventName == "CallTransfer" || eventName == "FileTransfer";
}

NotificationDlg::NotificationDlg(std::string eventName, std::string displayName,
                                 const EventNotifyInfo& info, QWidget* parent)
    : Dialog(IDD, parent), m_eventName(std::move(eventName)), m_displayName(std::move(displayName)),
      m_info(info)
{
    setWindowTitle(QStringLiteral("Notification"));
    m_fontControls.push_back(kEventNameId);
    const auto digits = [this](int id) {
        auto* edit = WithId(new Edit(this), id);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        edit->setMaximumWidth(60);
        return edit;
    };

    auto* layout = new QVBoxLayout(this);
    // The header band spans the top of the window: the content starts below it.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    m_eventLabel = WithId(platform::ui::NewPlainLabel(this), kEventNameId);
    layout->addWidget(m_eventLabel);

    auto* grid = new QGridLayout;
    m_showWindow = WithId(new QCheckBox(Res(kShowWindowText), this), kShowWindowId);
    m_example = WithId(new ExampleLink(this), kExampleId);
    m_example->setText(Res(kShowExampleText));
    grid->addWidget(m_showWindow, 0, 0, 1, 2);
    grid->addWidget(m_example, 0, 2, 1, 2);

    m_hideAfter = WithId(new QCheckBox(Res(kHideAfterText), this), kHideAfterId);
    m_hideEdit = digits(kHideEditId);
    m_hideSeconds = WithId(platform::ui::NewPlainLabel(Res(kSecondsText), this), kHideSecondsId);
    grid->addWidget(m_hideAfter, 1, 0);
    grid->addWidget(m_hideEdit, 1, 1);
    grid->addWidget(m_hideSeconds, 1, 2);

    m_play = WithId(new QCheckBox(Res(kPlayText), this), kPlayId);
    m_soundList = WithId(new QComboBox(this), kSoundListId);
    m_soundList->setMinimumWidth(180);
    m_browse = WithId(new QPushButton(Res(kBrowseText), this), kBrowseId);
    m_browse->setAutoDefault(false);
    m_testPlay = WithId(new QPushButton(this), kTestPlayId);
    m_testPlay->setAutoDefault(false);
    m_testPlay->setToolTip(platform::ui::PlainToolTip(Res(kPlayText)));
    grid->addWidget(m_play, 2, 0);
    grid->addWidget(m_soundList, 2, 1, 1, 2);
    grid->addWidget(m_browse, 2, 3);
    grid->addWidget(m_testPlay, 2, 4);

    m_repeat = WithId(new QCheckBox(Res(kRepeatText), this), kRepeatId);
    m_repeatEdit = digits(kRepeatEditId);
    m_repeatSeconds =
        WithId(platform::ui::NewPlainLabel(Res(kSecondsText), this), kRepeatSecondsId);
    grid->addWidget(m_repeat, 3, 0);
    grid->addWidget(m_repeatEdit, 3, 1);
    grid->addWidget(m_repeatSeconds, 3, 2);
    layout->addLayout(grid);

    auto* note = platform::ui::NewPlainLabel(Res(kLoopNoteText), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_showWindow, &QCheckBox::clicked, this, &NotificationDlg::OnShowWindowCheck);
    connect(m_hideAfter, &QCheckBox::clicked, this, &NotificationDlg::OnHideAfterCheck);
    connect(m_play, &QCheckBox::clicked, this, &NotificationDlg::OnPlayCheck);
    connect(m_testPlay, &QPushButton::clicked, this, &NotificationDlg::OnTestPlay);
    connect(m_repeat, &QCheckBox::clicked, this, &NotificationDlg::OnRepeatCheck);
    connect(m_browse, &QPushButton::clicked, this, &NotificationDlg::OnBrowse);
    connect(m_soundList, &QComboBox::activated, this, &NotificationDlg::OnSoundSelChange);
    connect(ok, &QPushButton::clicked, this, &NotificationDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &NotificationDlg::reject);

    // The list and its files are known before the dialog shows, so that its rules hold
    // from the start.
    m_soundList->addItem(QString::fromStdString(LoadResString(kNoSoundText)));
    const std::string folder = SoundsFolder();
    for (const char* name : kDefaultSounds) {
        const std::string path = folder + name;
        if (!FileExists(path))
            continue;
        ListSound(name);
        m_sounds[name] = path;
    }
    m_eventLabel->setText(QString::fromStdString(m_displayName));
    LoadValues();
}

NotificationDlg::~NotificationDlg() = default;

bool NotificationDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kDialogIcon);
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, LoadResString(kTitleText), 0);
    m_testPlay->setIcon(platform::ui::LoadIconById(kTestPlayIcon));
    m_testPlay->setIconSize(QSize(24, 24));
    if (m_testPlay->icon().isNull())
        m_testPlay->setText(QStringLiteral("\u25B6"));
    return true;
}

int NotificationDlg::ListSound(const std::string& fileName)
{
    // The entry keeps the name's own bytes: a name that is not valid UTF-8 shows with
    // replacement characters, and its text would find no file in the map.
    const QByteArray key = QByteArray::fromStdString(fileName);
    int index = m_soundList->findData(key);
    if (index < 0) {
        m_soundList->addItem(QString::fromStdString(fileName), key);
        index = m_soundList->count() - 1;
    }
    return index;
}

std::string NotificationDlg::SelectedName() const
{
    return m_soundList->currentData().toByteArray().toStdString();
}

void NotificationDlg::LoadValues()
{
    m_showWindow->setChecked(m_info.showPopup);
    m_hideAfter->setChecked(m_info.hideTimer > 0);
    m_hideEdit->setText(m_info.hideTimer > 0 ? QString::number(m_info.hideTimer) : QString());
    if (!m_info.soundPath.empty() && FileExists(m_info.soundPath)) {
        m_play->setChecked(true);
        const std::string name = FileNameOf(m_info.soundPath);
        m_sounds[name] = m_info.soundPath;
        m_soundList->setCurrentIndex(ListSound(name));
    } else {
        m_play->setChecked(false);
    }
    m_repeat->setChecked(m_info.repeatTimer > 0);
    m_repeatEdit->setText(m_info.repeatTimer > 0 ? QString::number(m_info.repeatTimer) : QString());
    OnShowWindowCheck();
    OnPlayCheck();
    ApplyMandatoryPopup();
}

void NotificationDlg::OnShowWindowCheck()
{
    const bool shown = m_showWindow->isChecked();
    m_hideAfter->setEnabled(shown);
    m_hideSeconds->setEnabled(shown);
    m_hideEdit->setEnabled(shown && m_hideAfter->isChecked());
}

void NotificationDlg::OnHideAfterCheck()
{
    m_hideEdit->setEnabled(m_hideAfter->isChecked());
}

void NotificationDlg::OnPlayCheck()
{
    const bool play = m_play->isChecked();
    m_soundList->setEnabled(play);
    m_browse->setEnabled(play);
    m_testPlay->setEnabled(play);
    m_repeat->setEnabled(play);
    m_repeatSeconds->setEnabled(play);
    if (!play) {
        m_repeatEdit->setEnabled(false);
        m_soundList->setCurrentIndex(0);
        return;
    }
    OnRepeatCheck();
    if (m_soundList->currentIndex() <= 0) {
        const std::string fallback = DefaultSoundOf(m_eventName);
        const int index =
            fallback.empty() ? -1
                             : m_soundList->findText(QString::fromStdString(fallback),
                                                     Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index > 0)
            m_soundList->setCurrentIndex(index);
        else if (m_soundList->count() > 1)
            m_soundList->setCurrentIndex(1);
    }
}

void NotificationDlg::OnRepeatCheck()
{
    if (!m_repeat->isChecked()) {
        m_repeatEdit->setEnabled(false);
        return;
    }
    m_repeatEdit->setEnabled(true);
    if (!m_showWindow->isChecked()) {
        m_showWindow->setChecked(true);
        OnShowWindowCheck();
    }
}

void NotificationDlg::OnSoundSelChange()
{
    const bool sound = m_soundList->currentIndex() > 0;
    if (sound && m_play->isChecked())
        return;
    m_play->setChecked(sound);
    OnPlayCheck();
}

void NotificationDlg::OnTestPlay()
{
    if (m_soundList->currentIndex() <= 0)
        return;
    const auto found = m_sounds.find(SelectedName());
    if (found == m_sounds.end() || found->second.empty())
        return;
    // The operator pressed the button to hear the sound: silence would leave them guessing
    // whether the file, the format or the computer's audio is at fault.
    const std::string& path = found->second;
    const std::string shownPath = IsolateText(TextOnOneLine(path));
    std::uint32_t failure = 0;
    switch (ReadSoundFile(path)) {
    case SoundFileState::Unreadable:
        failure = kSoundUnreadableText;
        break;
    case SoundFileState::NotWave:
        failure = kSoundNotWaveText;
        break;
    case SoundFileState::Wave:
        if (Host().playSound && !Host().playSound(path))
            failure = kSoundNotPlayedText;
        break;
    }
    if (failure)
        ShowMessageBox(FormatResString(failure, shownPath), MB_OK, static_cast<QWidget*>(this),
                       kInformationHeadingId, true);
}

void NotificationDlg::OnBrowse()
{
    // A sign-in started elsewhere closes the preferences, and this dialog with them, while
    // the file dialog is open: it goes with them, and nothing is added to what went.
    OwnedDialog dialog(new QFileDialog(this, QString(), QString(), QStringLiteral("Wave (*.wav)")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog.Run() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    AddSoundFile(dialog->selectedFiles().front().toStdString());
}

void NotificationDlg::AddSoundFile(const std::string& path)
{
    if (path.empty())
        return;
    const std::string name = FileNameOf(path);
    if (name.empty() || m_sounds.count(name) != 0)
        return;
    m_sounds[name] = path;
    m_soundList->setCurrentIndex(ListSound(name));
}

void NotificationDlg::ApplyMandatoryPopup()
{
    if (!IsPopupMandatory(m_eventName))
        return;
    m_showWindow->setChecked(true);
    m_showWindow->setEnabled(false);
    m_hideAfter->setChecked(false);
    m_hideAfter->setEnabled(false);
    m_example->setEnabled(false);
    m_hideSeconds->setEnabled(false);
    m_hideEdit->setEnabled(m_hideAfter->isChecked());
}

void NotificationDlg::OnOK()
{
    m_info.showPopup = m_showWindow->isChecked();
    m_info.hideTimer = m_hideAfter->isChecked() ? ReadNumber(m_hideEdit) : 0;
    m_info.soundPath.clear();
    if (m_play->isChecked() && m_soundList->currentIndex() > 0) {
        const auto found = m_sounds.find(SelectedName());
        if (found != m_sounds.end())
            m_info.soundPath = found->second;
    }
    m_info.repeatTimer = m_repeat->isChecked() ? ReadNumber(m_repeatEdit) : 0;
    EndDialog(kOkId);
}

void NotificationDlg::GetResult(EventNotifyInfo& info) const
{
    info = m_info;
}

} // namespace vexlo
