#pragma once

// "Edit notification": how the program announces one event (a new chat, a queued visitor,
// an incoming call...): whether a popup shows and hides after some seconds, which sound
// plays, once or repeated. It edits a copy of the event's setting and never writes
// anything itself; the caller takes the result on OK. The popup of calls, transfers and
// incoming files cannot be turned off. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "core/chat_database.h"

#include <QLabel>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vexlo {

// The "(show example)" link: a click shows an example popup.
class ExampleLink final : public QLabel
{
    Q_OBJECT

public:
    explicit ExampleLink(QWidget* parent = nullptr);
    // What the mouse-up does (also for tests).
    void ShowExample();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHover(bool hover);
};

class NotificationDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35552;
    static constexpr int kShowWindowId = 35557;
    static constexpr int kExampleId = 35553;
    static constexpr int kHideAfterId = 35558;
    static constexpr int kHideEditId = 35554;
    static constexpr int kHideSecondsId = 842;
    static constexpr int kPlayId = 34077;
    static constexpr int kSoundListId = 839;
    static constexpr int kBrowseId = 636;
    static constexpr int kTestPlayId = 629;
    static constexpr int kRepeatId = 35555;
    static constexpr int kRepeatEditId = 35556;
    static constexpr int kRepeatSecondsId = 843;
    static constexpr int kEventNameId = 807;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr std::uint32_t kTitleText = 35559;
    static constexpr std::uint32_t kExampleText = 35561;
    static constexpr std::uint32_t kNoSoundText = 34085;
    // What the test button says when the sound stays silent ("%1": the file).
    static constexpr std::uint32_t kSoundUnreadableText = 61618;
    static constexpr std::uint32_t kSoundNotWaveText = 61619;
    static constexpr std::uint32_t kSoundNotPlayedText = 61620;

    // The sound files offered when they lie in the sounds folder, in list order.
    static const char* const kDefaultSounds[12];

    NotificationDlg(std::string eventName, std::string displayName, const EventNotifyInfo& info,
                    QWidget* parent = nullptr);
    ~NotificationDlg() override;

    bool OnInitDialog() override;

    // Copies the edited values into info (its name and enabled flag pass through).
    void GetResult(EventNotifyInfo& info) const;

    // The event's own sound file name; empty for an event without one.
    static std::string DefaultSoundOf(std::string_view eventName);
    // Calls, transfers and incoming files: their popup is always shown.
    static bool IsPopupMandatory(std::string_view eventName);

    void LoadValues();
    void OnShowWindowCheck();
    void OnHideAfterCheck();
    void OnPlayCheck();
    void OnRepeatCheck();
    void OnSoundSelChange();
    // Plays the selected sound; a sound that cannot play is said in a box naming the file.
    void OnTestPlay();
    // Asks for a WAVE file and adds it (AddSoundFile).
    void OnBrowse();
    // A browsed file: listed and selected unless a sound of that file name is listed
    // already (then nothing changes).
    void AddSoundFile(const std::string& path);
    void ApplyMandatoryPopup();
    void OnOK();

    const std::map<std::string, std::string>& GetSoundMap() const { return m_sounds; }
    const EventNotifyInfo& GetEdited() const { return m_info; }

    void accept() override { OnOK(); }

private:
    // The list's entry of a file name, added when missing; its index.
    int ListSound(const std::string& fileName);
    // The file name of the selected entry; empty for "-- No sound --".
    std::string SelectedName() const;

    HeaderCtrl m_header;
    QCheckBox* m_showWindow = nullptr;
    ExampleLink* m_example = nullptr;
    QCheckBox* m_hideAfter = nullptr;
    QLineEdit* m_hideEdit = nullptr;
    QLabel* m_hideSeconds = nullptr;
    QCheckBox* m_play = nullptr;
    QComboBox* m_soundList = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_testPlay = nullptr;
    QCheckBox* m_repeat = nullptr;
    QLineEdit* m_repeatEdit = nullptr;
    QLabel* m_repeatSeconds = nullptr;
    QLabel* m_eventLabel = nullptr;

    std::string m_eventName;
    std::string m_displayName;
    std::map<std::string, std::string> m_sounds;
    EventNotifyInfo m_info;
};

// What the preferences pages need from the program's higher layers; each may be empty.
struct PreferencesPagesHost
{
    // Plays a sound file once, asynchronously; false when it does not play (no audio output,
    // or another sound still plays).
    std::function<bool(const std::string& path)> playSound;
    // The news reader rebuilds its feed list and restarts.
    std::function<void()> reloadNewsFeeds;
    // The folder of the program's sounds; empty for the one beside the program.
    std::string soundsFolder;
};
void SetPreferencesPagesHost(PreferencesPagesHost host);
const PreferencesPagesHost& GetPreferencesPagesHost();

} // namespace vexlo
