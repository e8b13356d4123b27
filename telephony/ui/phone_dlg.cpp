/*
 * Builds the phone window, of which GetPhoneDlg keeps one at a time, and turns its buttons into
 * calls on PhoneManager, the VoIP settings and the engine. News comes back through the functions
 * InstallPhoneWindow puts into the port, which end in ShowState, ShowNumber or ShowFailure. The
 * number field and m_numberMap belong together: ShowNumber enters a shown name in both, OnCall
 * turns the name back into its number, and ClearHistory empties both. The sliders and mute flags
 * keep their values between calls, and ApplyLevel sends them to the call in progress. The
 * constructor makes the widgets, which OnInitDialog then gives their ranges, fonts and texts.
 */
#include "telephony/ui/phone_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/transfer_call_dlg.h"
#include "telephony/voip_settings.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <limits>

namespace vexlo {

namespace {

constexpr std::uint32_t kTitleTextId = 34951;
constexpr std::uint32_t kSpeakersTextId = 35184;
constexpr std::uint32_t kMicrophoneTextId = 35183;
constexpr std::uint32_t kWindowTitleId = 34088;
// "The call could not be placed."
constexpr std::uint32_t kCallFailedTextId = 35992;
// "The call could not be transferred."
constexpr std::uint32_t kTransferFailedTextId = 35991;
// "The call was not transferred: the colleague you chose is no longer online ..."
constexpr std::uint32_t kTransferTargetGoneTextId = 61657;
// A dial key pressed during a call that the call could not carry.
constexpr std::uint32_t kKeyNotSentTextId = 61564;
constexpr int kIconPicture = 2149;
constexpr int kCallIcon = 2184;
constexpr int kHangUpIcon = 2185;
constexpr int kVideoIcon = 2194;
constexpr int kTransferIcon = 2014;
constexpr int kMicIcon = 2015;
constexpr int kSpeakerIcon = 2200;

struct DialKey
{
    char key;
    // Printed under the key. Empty when there are none but never null, since the constructor reads
    // its first character.
    const char* letters;
    DialKeySound sound;
};
// In the order of their command ids.
constexpr DialKey kDialKeys[] = {
    {'1', "", {291, "dtmf 1.wav"}},     {'2', "ABC", {292, "dtmf 2.wav"}},
    {'3', "DEF", {293, "dtmf 3.wav"}},  {'4', "GHI", {350, "dtmf 4.wav"}},
    {'5', "JKL", {353, "dtmf 5.wav"}},  {'6', "MNO", {355, "dtmf 6.wav"}},
    {'7', "PQRS", {294, "dtmf 7.wav"}}, {'8', "TUV", {295, "dtmf 8.wav"}},
    {'9', "WXYZ", {296, "dtmf 9.wav"}}, {'*', "", {297, "dtmf star.wav"}},
    {'0', "+", {348, "dtmf 0.wav"}},    {'#', "", {298, "dtmf hash.wav"}},
};

// A button's picture, or its text where the picture is missing.
QPushButton* IconButton(int iconId, const QString& text, QWidget* parent)
{
    // The text always goes into the tooltip, so a button that shows only its picture can still be
    // told by name.
    const QIcon icon = platform::ui::LoadIconById(iconId);
    auto* button = new QPushButton(icon, icon.isNull() ? text : QString(), parent);
    platform::ui::SetPlainToolTip(button, text);
    return button;
}

// Returns the widget it was given, so that creating, numbering and storing it fit in one
// expression and the member keeps its exact type.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

QIcon Icon(int id)
{
    return platform::ui::LoadIconById(id);
}

// The one window. QPointer turns null by itself when the widget is destroyed, for instance along
// with its parent, so GetPhoneDlg then makes a new one instead of handing out a dangling pointer.
QPointer<PhoneDlg>& TheWindow()
{
    static QPointer<PhoneDlg> window;
    return window;
}

// The phone manager's call id is -1 while there is no call.
bool InCall()
{
    return GetPhoneManager().GetCallId() != -1;
}

} // namespace

DialKeySound GetDialKeySound(char key)
{
    for (const DialKey& entry : kDialKeys)
        if (entry.key == key)
            return entry.sound;
    // Resource id 0 marks a character that is no dial key; OnDialKey tests for it and does
    // nothing.
    return {0, ""};
}

PhoneDlg::PhoneDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = WithId(platform::ui::NewPlainLabel(this), kIconId);
    icon->setPixmap(Icon(kIconPicture).pixmap(32, 32));
    top->addWidget(icon);
    m_titleLabel = WithId(platform::ui::NewPlainLabel(this), kTitleId);
    m_titleLabel->setTextFormat(Qt::PlainText);
    top->addWidget(m_titleLabel, 1);
    layout->addLayout(top);

    m_numberBox = WithId(new QComboBox(this), kNumberId);
    m_numberBox->setEditable(true);
    // Qt would otherwise add typed text to the list on Enter. Entries come from ShowNumber alone,
    // which also records the number behind each of them.
    m_numberBox->setInsertPolicy(QComboBox::NoInsert);
    // A name in the history stays whole in the field, however long a peer made it: Call
    // finds its number by it (the field would cut it at 32767 characters).
    m_numberBox->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    layout->addWidget(m_numberBox);
    m_stateLabel = WithId(platform::ui::NewPlainLabel(this), kStateId);
    m_stateLabel->setTextFormat(Qt::PlainText);
    m_stateLabel->setWordWrap(true);
    layout->addWidget(m_stateLabel);

    auto* pad = new QGridLayout;
    int index = 0;
    for (const DialKey& entry : kDialKeys) {
        QString caption(QChar(entry.key));
        if (*entry.letters)
            caption += QStringLiteral("\n") + QString::fromLatin1(entry.letters);
        // The id follows the place in kDialKeys, so reordering the table moves both the ids and
        // the keys. '8' has index 7: id kFirstDialKeyId + 7, row 7 / 3 = 2, column 7 % 3 = 1.
        auto* key = WithId(new QPushButton(caption, this), kFirstDialKeyId + index);
        // Push buttons in a Qt dialog are auto-default unless told otherwise, and one with the
        // focus would take Enter away from Call, the default button. The other buttons here are
        // switched off for the same reason.
        key->setAutoDefault(false);
        key->setMinimumHeight(44);
        // Copied so that the lambda holds the character itself and not a reference to the loop
        // variable.
        const char character = entry.key;
        connect(key, &QPushButton::clicked, this, [this, character] { OnDialKey(character); });
        m_dialKeys[entry.key] = key;
        pad->addWidget(key, index / 3, index % 3);
        ++index;
    }
    auto* padRow = new QHBoxLayout;
    padRow->addStretch(1);
    padRow->addLayout(pad);
    padRow->addStretch(1);
    layout->addLayout(padRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_callButton = WithId(IconButton(kCallIcon, QStringLiteral("Call"), this), kCallId);
    m_callButton->setDefault(true);
    m_callButton->setIconSize(QSize(48, 48));
    m_hangUpButton = WithId(IconButton(kHangUpIcon, QStringLiteral("Hang up"), this), kHangUpId);
    m_hangUpButton->setAutoDefault(false);
    m_hangUpButton->setIconSize(QSize(48, 48));
    m_videoButton = WithId(IconButton(kVideoIcon, QStringLiteral("Show video"), this), kVideoId);
    m_videoButton->setAutoDefault(false);
    m_transferButton =
        WithId(new QPushButton(Icon(kTransferIcon), QStringLiteral("Transfer"), this), kTransferId);
    m_transferButton->setAutoDefault(false);
    for (QPushButton* button : {m_callButton, m_hangUpButton, m_videoButton, m_transferButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Builds one row of label, mute button and slider. The widget pointers are passed by
    // reference, so the members named in the two calls below are set here.
    const auto levelRow = [this, layout](int labelId, QLabel*& label, int muteId,
                                         QPushButton*& mute, int iconId, int sliderId,
                                         QSlider*& slider) {
        auto* row = new QHBoxLayout;
        label = WithId(platform::ui::NewPlainLabel(this), labelId);
        mute = WithId(IconButton(iconId, QStringLiteral("Mute"), this), muteId);
        mute->setCheckable(true);
        mute->setAutoDefault(false);
        mute->setIconSize(QSize(24, 24));
        slider = WithId(new QSlider(Qt::Horizontal, this), sliderId);
        row->addWidget(label);
        row->addWidget(mute);
        row->addWidget(slider, 1);
        layout->addLayout(row);
    };
    levelRow(kSpeakersLabelId, m_speakersLabel, kSpeakerMuteId, m_speakerMuteButton, kSpeakerIcon,
             kSpeakerSliderId, m_speakerSlider);
    levelRow(kMicrophoneLabelId, m_microphoneLabel, kMicMuteId, m_micMuteButton, kMicIcon,
             kMicSliderId, m_micSlider);
    layout->addStretch(1);

    connect(m_callButton, &QPushButton::clicked, this, &PhoneDlg::OnCall);
    connect(m_hangUpButton, &QPushButton::clicked, this, &PhoneDlg::OnHangUp);
    connect(m_transferButton, &QPushButton::clicked, this, &PhoneDlg::OnTransfer);
    // The video button does nothing: the phone carries no video.
    connect(m_speakerMuteButton, &QPushButton::clicked, this, &PhoneDlg::OnSpeakerMute);
    connect(m_micMuteButton, &QPushButton::clicked, this, &PhoneDlg::OnMicMute);
    // The level is sent when the handle is let go, not for each step of a drag.
    connect(m_speakerSlider, &QSlider::sliderReleased, this, [this] { OnSliderReleased(true); });
    connect(m_micSlider, &QSlider::sliderReleased, this, [this] { OnSliderReleased(false); });

    // One start gives one timeout; StartPause has to be called again for another pause.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kPauseTimerId); });
    resize(320, 520);
}

PhoneDlg::~PhoneDlg() = default;

bool PhoneDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    QFont numberFont = font();
    numberFont.setPixelSize(22);
    m_numberBox->setFont(numberFont);
    QFont labelFont = font();
    labelFont.setPixelSize(18);
    m_titleLabel->setFont(labelFont);
    m_stateLabel->setFont(labelFont);
    for (QSlider* slider : {m_speakerSlider, m_micSlider}) {
        // The slider value is used directly as the level. QSlider's own range would end at 99, so
        // full level needs the maximum set here.
        slider->setRange(0, 100);
        slider->setValue(50);
    }
    m_videoButton->hide();
    // The window starts as if no call were in progress. Hiding the controls sends no level.
    ShowCallControls(false);
    UpdateTexts();
    return true;
}

QPushButton* PhoneDlg::GetDialKey(char key) const
{
    const auto it = m_dialKeys.find(key);
    return it == m_dialKeys.end() ? nullptr : it->second;
}

void PhoneDlg::UpdateTexts()
{
    m_titleLabel->setText(Q(LoadResString(kTitleTextId)));
    m_speakersLabel->setText(Q(LoadResString(kSpeakersTextId) + ":"));
    m_microphoneLabel->setText(Q(LoadResString(kMicrophoneTextId) + ":"));
    platform::ui::SetPlainWindowTitle(this, Q(LoadResString(kWindowTitleId)));
}

// Puts a number at the top of the history under its display name, or under itself when the name is
// empty. An empty number changes nothing. With Ann and Bob listed, ShowNumber("200", "Bob") leaves
// Bob, Ann, and calling Bob then dials 200.
void PhoneDlg::ShowNumber(const std::string& number, std::string display)
{
    if (display.empty())
        display = number;
    if (number.empty())
        return;
    const QString shown = Q(display);
    // Counts down because removing an entry shifts those after it; the indexes still to be visited
    // stay valid.
    for (int i = m_numberBox->count() - 1; i >= 0; --i)
        if (m_numberBox->itemText(i) == shown)
            m_numberBox->removeItem(i);
    m_numberBox->insertItem(0, shown);
    // A name has one number: a second one shown under the same name replaces the first.
    m_numberMap[display] = number;
    m_numberBox->setCurrentIndex(0);
    m_numberBox->setEditText(shown);
}

void PhoneDlg::ClearHistory()
{
    m_numberBox->clear();
    m_numberBox->setEditText({});
    // Without this, a name typed after the clearing would still be found by OnCall and dialled
    // with its old number.
    m_numberMap.clear();
}

// Starts the pause anew, or just stops it when ms is 0. If m_pauseTimer is set it receives the
// same values, 0 included, and the Qt timer is left alone.
void PhoneDlg::StartPause(unsigned ms)
{
    if (m_pauseTimer) {
        m_pauseTimer(ms);
        return;
    }
    m_timer.stop();
    if (ms > 0)
        m_timer.start(static_cast<int>(ms));
}

// Shows a state of the phone. enableDial decides two opposite things: true enables Call and hides
// the in-call controls, false disables Call and shows them.
void PhoneDlg::ShowState(const std::string& text, bool enableDial, bool restartTimer)
{
    m_stateLabel->setText(Q(text));
    m_callButton->setEnabled(enableDial);
    // A pause left from an earlier state ends with any new state, even one that starts none;
    // otherwise its timeout would be reported to the phone manager during the new state.
    StartPause(0);
    if (restartTimer)
        StartPause(kPauseMs);
    m_videoButton->hide();
    ShowCallControls(!enableDial);
}

// Replaces the text only. Unlike ShowState it leaves the buttons, the controls and a running pause
// as they are, so a failure can be reported in the middle of a call.
void PhoneDlg::ShowFailure(const std::string& text)
{
    m_stateLabel->setText(Q(text));
}

// Sends the level of one device to the current call. Without a call nothing is sent and the
// setting waits in the slider and the flag. With the slider at 70, muting sends 0 and unmuting
// sends 70 again.
void PhoneDlg::ApplyLevel(bool speaker)
{
    if (!InCall())
        return;
    // A muted device stays at 0 whatever its slider shows.
    const int callId = GetPhoneManager().GetCallId();
    if (speaker)
        GetVoipSettings().SetTxLevel(callId, m_speakerMuted ? 0 : m_speakerSlider->value());
    else
        GetVoipSettings().SetRxLevel(callId, m_micMuted ? 0 : m_micSlider->value());
}

void PhoneDlg::ShowCallControls(bool show)
{
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_transferButton, m_speakerMuteButton, m_micMuteButton, m_speakerSlider, m_micSlider,
             m_speakersLabel, m_microphoneLabel})
        widget->setVisible(show);
    // Levels set before the call, or kept from the last one, have not reached this call yet, so
    // both are sent as the controls appear.
    if (show) {
        ApplyLevel(true);
        ApplyLevel(false);
    }
}

// Finds the number behind the text in three steps: the history by the exact text, the history by
// the trimmed text, then contacts of that name. Text that matches none of them is dialled as
// typed, without its outer blanks, as an external call with no party.
void PhoneDlg::OnCall()
{
    const std::string shown = m_numberBox->currentText().toStdString();
    const std::string text = m_numberBox->currentText().trimmed().toStdString();
    if (text.empty())
        return;
    PhoneManager& phone = GetPhoneManager();
    std::string number = text;
    std::string party;
    int kind = kExternalAccount;
    // An entry of the history is its name as shown: a caller's or contact's name may begin or
    // end with a blank, and is never dialled as a number.
    if (const auto it = m_numberMap.find(shown); it != m_numberMap.end()) {
        // A history entry changes only the number; the party stays empty and the kind external.
        number = it->second;
    } else if (const auto trimmed = m_numberMap.find(text); trimmed != m_numberMap.end()) {
        number = trimmed->second;
    } else {
        // Only a contact with an internal number has an internal address: any other one of
        // that name (a visitor may call themselves anything, a number too) would turn the
        // text typed into "vexlo@" and the domain, which reaches nobody.
        RizerodStore& rizerods = GetRizerodStore();
        // Several contacts may share the name. The first one with a usable internal address is
        // taken and the rest are not looked at.
        std::vector<std::string> ids;
        rizerods.FindRizerodsByProperty("name", text, ids, false);
        for (const std::string& id : ids) {
            // Nor does one whose number would name another host in the address.
            const std::string internal =
                InternalSipAddress(rizerods.GetRizerodProperty(id, "VEXLO"));
            if (internal.empty())
                continue;
            party = id;
            number = internal;
            kind = kInternalAccount;
            break;
        }
    }
    const bool placed = phone.MakeCall(number, party, kind);
    // Once a call is placed, Call stays disabled until a ShowState with enableDial set, so a
    // second click cannot place another. After a failure it is enabled for a new try.
    m_callButton->setEnabled(!placed);
    if (!placed)
        ShowFailure(LoadResString(kCallFailedTextId));
}

void PhoneDlg::OnHangUp()
{
    GetPhoneManager().HangUp();
    // Empties the field only; the history list and its numbers stay.
    m_numberBox->setEditText(QString());
}

// Handles a key of the pad. Without a call it only extends the number in the field and plays the
// tone; during a call it is also sent to the other party.
void PhoneDlg::OnDialKey(char key)
{
    const DialKeySound sound = GetDialKeySound(key);
    if (sound.resourceId == 0)
        return;
    m_numberBox->setEditText(m_numberBox->currentText() + QChar(key));
    // A key the call cannot carry (mostly one pressed before the other party answered)
    // reaches no menu of the other party: the operator learns it, or would wait for an
    // answer to a choice never made.
    const int callId = GetPhoneManager().GetCallId();
    if (callId != -1 && (!GetVoipSettings().EnsureStarted() ||
                         !GetVoipEngine().SendDtmf(callId, std::string(1, key))))
        ShowFailure(LoadResString(kKeyNotSentTextId));
    if (const PhoneWindowPort& port = GetPhoneWindowPort(); port.playProgramSound)
        port.playProgramSound(sound.file);
}

// The dialog is told who is being transferred: the contact's display name when the remote party is
// known, otherwise the SIP address. Only the two failures named here are reported; after other
// outcomes the state line stays as it is.
void PhoneDlg::OnTransfer()
{
    const PhoneManager& phone = GetPhoneManager();
    const std::string from = phone.GetRemoteParty().empty()
                                 ? phone.GetRemoteUri()
                                 : GetRizerodStore().GetDisplayName(phone.GetRemoteParty());
    const TransferOutcome outcome = RunTransferCallDialog(from, this);
    if (outcome == TransferOutcome::Failed)
        ShowFailure(LoadResString(kTransferFailedTextId));
    else if (outcome == TransferOutcome::TargetGone)
        ShowFailure(LoadResString(kTransferTargetGoneTextId));
}

void PhoneDlg::OnSpeakerMute()
{
    m_speakerMuted = !m_speakerMuted;
    // The button is checkable and has already toggled itself on the click. Setting it from the
    // flag keeps the two from drifting apart.
    m_speakerMuteButton->setChecked(m_speakerMuted);
    // The slider is locked while muted but keeps its position, which is the level that comes back.
    m_speakerSlider->setEnabled(!m_speakerMuted);
    ApplyLevel(true);
}

void PhoneDlg::OnMicMute()
{
    m_micMuted = !m_micMuted;
    m_micMuteButton->setChecked(m_micMuted);
    m_micSlider->setEnabled(!m_micMuted);
    ApplyLevel(false);
}

void PhoneDlg::OnSliderReleased(bool speaker)
{
    ApplyLevel(speaker);
}

void PhoneDlg::OnTimer(int id)
{
    if (id != kPauseTimerId)
        return;
    // The pause is ended before the manager is told: if the manager answers with a ShowState that
    // starts a new one, stopping afterwards would cancel it.
    StartPause(0);
    GetPhoneManager().OnPhoneDlgTimer();
}

// Closing only hides the window. The history, the sliders and the mute flags survive, a running
// call is not hung up, and ShowPhoneDlg brings the same window back.
void PhoneDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

// --- the one window ------------------------------------------------------------------------

PhoneDlg* FindPhoneDlg()
{
    return TheWindow().data();
}

// Returns the window, making it hidden on first use. The parent counts only in the call that makes
// it; later calls ignore theirs. Null means that it could not be created.
PhoneDlg* GetPhoneDlg(QWidget* parent)
{
    QPointer<PhoneDlg>& window = TheWindow();
    if (!window) {
        auto* created = new PhoneDlg(parent);
        if (!created->Create(PhoneDlg::IDD, parent)) {
            delete created;
            return nullptr;
        }
        created->hide();
        // Stored only after Create succeeded, so a failed attempt leaves the pointer null and the
        // next call tries again.
        window = created;
    }
    return window.data();
}

// Makes the window if need be, shows it and raises it. Null when it could not be created.
PhoneDlg* ShowPhoneDlg(QWidget* parent)
{
    PhoneDlg* window = GetPhoneDlg(parent);
    if (!window)
        return nullptr;
    window->show();
    // Also shown for a colleague's answer to a transfer: an open modal window stays above.
    platform::ui::RaiseBelowModal(*window, true);
    return window;
}

void InstallPhoneWindow(PhoneWindowPort& port, std::function<QWidget*()> mainWindow)
{
    // Creates the window if there is none but does not show it, so a change of state alone does
    // not bring up a hidden phone. False tells the caller that there is no window to update.
    port.updatePhoneWindow = [](const std::string& text, bool enableDial, bool restartPause) {
        PhoneDlg* window = GetPhoneDlg(nullptr);
        if (!window)
            return false;
        window->ShowState(text, enableDial, restartPause);
        return true;
    };
    // A number or a failure, unlike a change of state, brings the window to the operator.
    port.showPhoneWindow = [](const std::string& number, const std::string& name) {
        if (PhoneDlg* window = ShowPhoneDlg(nullptr))
            window->ShowNumber(number, name);
    };
    port.showPhoneFailure = [](const std::string& text) {
        if (PhoneDlg* window = ShowPhoneDlg(nullptr))
            window->ShowFailure(text);
    };
    // mainWindow is asked when the window is to be made, not here, so the port can be filled
    // before the main window exists. For that window to become the parent, this function must run
    // before the others have created a phone window without one.
    port.createPhoneWindow = [mainWindow = std::move(mainWindow)] {
        GetPhoneDlg(mainWindow ? mainWindow() : nullptr);
    };
}

} // namespace vexlo
