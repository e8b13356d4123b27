#pragma once

// The built-in phone's window: the number field with its history (a colleague's name dials
// the colleague's internal address), the dial pad (its keys also go out as DTMF during a
// call, each with its tone), Call and Hang up, the phone's state, Transfer, and the speaker
// and microphone levels with their mute buttons. One window, made by the phone manager's
// window port, hidden by its close button and shown again by the phone command.
// Main thread.

#include "controls/dialog.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QCloseEvent;

namespace vexlo {

struct PhoneWindowPort;

class PhoneDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34946;
    static constexpr int kIconId = 842;
    static constexpr int kTitleId = 807;
    static constexpr int kNumberId = 656;
    static constexpr int kStateId = 858;
    static constexpr int kFirstDialKeyId = 35164; // 1-9, *, 0, #
    static constexpr int kCallId = 629;
    static constexpr int kHangUpId = 636;
    static constexpr int kVideoId = 882;
    static constexpr int kTransferId = 883;
    static constexpr int kSpeakersLabelId = 843;
    static constexpr int kSpeakerMuteId = 884;
    static constexpr int kSpeakerSliderId = 35472;
    static constexpr int kMicrophoneLabelId = 865;
    static constexpr int kMicMuteId = 658;
    static constexpr int kMicSliderId = 35473;
    static constexpr int kPauseTimerId = 1001;
    static constexpr unsigned kPauseMs = 3000;

    // Starts (ms > 0) or stops the pause after an ended call; the window's own timer unless
    // one is injected.
    using PauseTimer = std::function<void(unsigned ms)>;

    explicit PhoneDlg(QWidget* parent = nullptr);
    ~PhoneDlg() override;

    bool OnInitDialog() override;

    // The number (or address) to dial, shown as the display text (the number when empty),
    // at the top of the history.
    void ShowNumber(const std::string& number, std::string display);
    // Empties the history and the number shown: they are the ended session's callers and
    // callees, none of the next operator's.
    void ClearHistory();
    // The state text, the call button, the pause (stopped, and started again with
    // restartTimer), the call controls (shown while dialling is disabled).
    void ShowState(const std::string& text, bool enableDial, bool restartTimer);
    void ShowCallControls(bool show);
    void UpdateTexts();
    // Tells the operator in the state line why something failed.
    void ShowFailure(const std::string& text);

    void OnCall();
    void OnHangUp();
    void OnDialKey(char key);
    void OnTransfer();
    void OnSpeakerMute();
    void OnMicMute();
    // The operator let go of a slider: its level applies to the call.
    void OnSliderReleased(bool speaker);
    void OnTimer(int id);

    void SetPauseTimer(PauseTimer timer) { m_pauseTimer = std::move(timer); }

    QComboBox* GetNumberBox() const { return m_numberBox; }
    QLabel* GetStateLabel() const { return m_stateLabel; }
    QPushButton* GetCallButton() const { return m_callButton; }
    QPushButton* GetTransferButton() const { return m_transferButton; }
    QPushButton* GetVideoButton() const { return m_videoButton; }
    QSlider* GetSpeakerSlider() const { return m_speakerSlider; }
    QSlider* GetMicSlider() const { return m_micSlider; }
    QPushButton* GetDialKey(char key) const;
    const std::map<std::string, std::string>& GetNumberMap() const { return m_numberMap; }
    bool IsSpeakerMuted() const { return m_speakerMuted; }
    bool IsMicMuted() const { return m_micMuted; }

protected:
    // The window is only hidden: the history lives on.
    void closeEvent(QCloseEvent* event) override;

private:
    void ApplyLevel(bool speaker);
    void StartPause(unsigned ms);

    QComboBox* m_numberBox = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_speakersLabel = nullptr;
    QLabel* m_microphoneLabel = nullptr;
    std::map<char, QPushButton*> m_dialKeys;
    QPushButton* m_callButton = nullptr;
    QPushButton* m_hangUpButton = nullptr;
    QPushButton* m_videoButton = nullptr;
    QPushButton* m_transferButton = nullptr;
    QPushButton* m_speakerMuteButton = nullptr;
    QSlider* m_speakerSlider = nullptr;
    QPushButton* m_micMuteButton = nullptr;
    QSlider* m_micSlider = nullptr;
    std::map<std::string, std::string> m_numberMap;
    bool m_speakerMuted = false;
    bool m_micMuted = false;
    QTimer m_timer;
    PauseTimer m_pauseTimer;
};

// The dial key's tone: the program's WAVE resource id and its file in the sound folder; id
// 0 for a character that is no key.
struct DialKeySound
{
    int resourceId;
    const char* file;
};
DialKeySound GetDialKeySound(char key);

// The phone window when it exists; null otherwise.
PhoneDlg* FindPhoneDlg();
// The phone window, created hidden over parent when it does not exist yet.
PhoneDlg* GetPhoneDlg(QWidget* parent);
// Shows the phone window (created over parent when needed), in front.
PhoneDlg* ShowPhoneDlg(QWidget* parent);
// Fills the phone manager's window port with this window: state, numbers, creation over
// the main window that mainWindow gives.
void InstallPhoneWindow(PhoneWindowPort& port, std::function<QWidget*()> mainWindow);

} // namespace vexlo
