#pragma once

// "Edit profile": the operator's own contact — the details everybody sees (name, nick,
// job, company, e-mail, web address, time zone, picture) and those for colleagues (phones
// and instant-messaging ids). It reads the own contact of the contact store and writes
// back only what changed, through the store (which also uploads a new picture). One
// modeless instance at a time (OpenOwnProfileDlg). Read-only without the right to edit
// the own profile. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "server/props.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vexlo {

class MarkupStatic;

class ProfileDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35076;
    static constexpr int kTimeZoneId = 839;
    static constexpr int kVexlonetId = 637;
    static constexpr int kEmailId = 857;
    static constexpr int kPictureId = 843;
    static constexpr int kChangePictureId = 629;
    static constexpr int kRestoreDefaultId = 882;
    static constexpr int kUpdateId = 1;
    static constexpr int kCancelId = 2;
    // The largest picture accepted, in bytes.
    static constexpr std::int64_t kLargestPicture = 131071;
    static constexpr std::uint32_t kWrongExtensionTextId = 34890;
    static constexpr std::uint32_t kTooBigTextId = 34707;

    // An edit of the dialog and the own contact property it shows.
    struct Field
    {
        int id;
        const char* label;
        const char* property;
    };
    static const std::vector<Field>& Fields();
    // The shown text of a time-zone row (0 to 87; empty outside).
    static std::string TimeZoneText(int row);

    // Asks the operator for a picture file; an empty answer is a cancel. Tests replace it;
    // an empty one puts the file dialog back.
    using PictureChooser = std::function<std::string(QWidget* owner)>;
    static void SetPictureChooser(PictureChooser chooser);

    explicit ProfileDlg(QWidget* parent = nullptr);
    ~ProfileDlg() override;

    bool OnInitDialog() override;
    // Every field from the own contact, and the own picture.
    void LoadFields();
    // Whether the operator changed a field or the time zone since they were loaded, or chose
    // a picture.
    bool IsChanged() const;
    // The chosen picture (when chosen is set and a file was chosen) or the own avatar.
    void ShowAvatar(bool chosen);
    // Asks for a JPEG file and takes it (AcceptPicture).
    void OnChangePicture();
    // Takes a picture file as the new picture; false, with the reason shown, for a file that
    // is not JPEG by its extension, cannot be read or is too big.
    bool AcceptPicture(const std::string& path);
    // Writes the built-in default picture and takes it as the new picture.
    void OnRestoreDefault();
    // "Update": saves (SaveFields) and closes; a failed save says so and keeps the window.
    // Without the right it only closes.
    void OnOK();
    // The trimmed fields, the time zone and a new picture through the contact store; false
    // when nothing could be saved (no own contact, or a new picture that could not be put
    // into the picture cache: then nothing is sent) or a call could not be sent.
    bool SaveFields();

    QLineEdit* Edit(int id) const;
    QComboBox* TimeZoneList() const { return m_timeZone; }
    QPushButton* UpdateButton() const { return m_update; }
    QPushButton* CancelButton() const { return m_cancel; }
    const std::string& GetChosenPicture() const { return m_picturePath; }
    bool IsPictureChanged() const { return m_pictureChanged; }
    bool CanEdit() const;

    void accept() override { OnOK(); }

private:
    // Puts the chosen picture in place of the cached one at target, in one step; false, with
    // the cached one as it was, when it cannot be read or written.
    bool StorePicture(const std::string& target) const;

    HeaderCtrl m_header;
    std::vector<QLineEdit*> m_edits;
    QComboBox* m_timeZone = nullptr;
    MarkupStatic* m_picture = nullptr;
    QPushButton* m_changePicture = nullptr;
    QPushButton* m_restoreDefault = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_pictureChanged = false;
    std::string m_picturePath;
    // The last SaveFields failed on the picture, not on the server.
    bool m_pictureNotStored = false;
    // The own contact's values the fields were loaded from: Update sends only what differs,
    // never an old value over one the server changed meanwhile.
    Props m_loadedValues;
    // Per field, the stored bytes it was loaded from and the text it showed then: a field
    // left as it was gives back the bytes (shown, a value may be cut or changed).
    std::vector<std::pair<std::string, QString>> m_loadedFields;
    // The time zone row selected when the fields were loaded; -1 for none.
    int m_loadedZone = -1;
};

// Opens the own profile dialog, or brings the open one forward; its fields are reloaded
// unless the operator changed something in it, which stays as typed.
bool OpenOwnProfileDlg(QWidget* parent);
// The open dialog, or null.
ProfileDlg* GetOpenProfileDlg();
// Closes the open dialog without saving, as Cancel does: the session whose own contact it
// edits has ended, and its Update would store the typed values into the next operator's.
void CloseOwnProfileDlg();
// Makes the contact store's window opener open this dialog for the own profile.
void InstallProfileDlg();

} // namespace vexlo
