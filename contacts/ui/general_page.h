#pragma once

// The first tab of the contact window: the everyday properties of one contact as a business
// card form (name, job title, company, group, the private flag, three phone and five
// messaging lines whose property the operator may choose, e-mail, web address, address and
// notes) beside the live card with the contact's picture. It reads a contact into its
// controls (Load) and writes them back into one (Save); the window saves. Colleagues'
// account lines are locked, and without the right to edit the contact every input is
// read-only. Main thread.

#include "contacts/rizerod_store.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace vexlo {

class Avatar;
class RizerodDlg;

class GeneralPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34348;
    static constexpr int kNameId = 634;
    static constexpr int kJobId = 648;
    static constexpr int kCompanyId = 635;
    static constexpr int kEmailId = 640;
    static constexpr int kWebId = 641;
    static constexpr int kAddressId = 905;
    static constexpr int kNotesId = 642;
    static constexpr int kGroupId = 656;
    static constexpr int kPrivateId = 661;
    static constexpr int kCardId = 898;
    static constexpr int kSlotCount = 8;
    // The largest picture accepted, in bytes.
    static constexpr std::int64_t kLargestPicture = 131071;
    static constexpr int kNotesLimit = 2048;
    static constexpr int kGroupLimit = 128;

    // One line whose property the operator chooses.
    struct Slot
    {
        int number;           // 1 to 8
        const char* property; // shown at set-up
        int label;
        int button;
        int edit;
    };
    static const Slot& SlotAt(int number);

    explicit GeneralPage(QWidget* parent = nullptr);
    ~GeneralPage() override;

    // First set-up with the window and its contact: the slots take their properties, the
    // contact is loaded.
    void Initialize(RizerodDlg* owner, const Rizerod& contact);
    // Fills every control from the contact and applies the edit rules; marks nothing.
    void Load(const Rizerod& contact);
    // Writes every control into the contact.
    void Save(Rizerod& contact);
    // The window put another contact in: the page's copy, whether it is a user (the
    // "Private contact" box is hidden for users). A picture chosen for another contact is
    // dropped.
    void SetRizerod(const Rizerod& contact, bool hidePrivate);
    // The contact got the server's id (a new contact was added); nothing else changes.
    void MoveRizerodId(const std::string& newId);
    // The card again from the controls; with a picture file, that picture.
    void RefreshCard(const std::string& pictureFile = {});
    void EnableEditing(bool enable);

    // Asks for a JPEG file and takes it (AcceptPicture).
    void OnChoosePicture();
    // Takes the picture for the contact: a copy is kept aside (the cached picture stays as
    // it is until a save uploads the copy) and shown on the card. False, with the reason
    // shown, for a file that is not JPEG by its extension, cannot be read or is 128 KB or
    // more; false, silently, for a file that is no picture.
    bool AcceptPicture(const std::string& path);
    // The property menu of a slot; the chosen property becomes the slot's.
    void ChooseSlotProperty(int slot);
    // The slot shows the property of the key; false for a key the dictionary lacks.
    bool SetSlotProperty(int slot, const std::string& key);
    // A click on the first slot's label: a web address is edited in its own dialog (a
    // phone number's dialog comes with the telephony); other kinds are typed in place.
    // True when the dialog changed the value.
    bool EditFirstSlotValue();

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    bool IsLoaded() const { return m_loaded; }
    const std::string& GetPictureFile() const { return m_pictureFile; }
    // The picture was uploaded: the next save sends it no more.
    void ClearPictureFile() { m_pictureFile.clear(); }
    // Removes the picture kept aside, once uploaded or no longer wanted.
    void DropPictureFile();
    const std::string& GetSlotKey(int slot) const;
    const Rizerod& GetRizerod() const { return m_contact; }

    QLineEdit* Edit(int id) const;
    QPlainTextEdit* TextEdit(int id) const;
    QComboBox* GroupCombo() const { return m_group; }
    QCheckBox* PrivateBox() const { return m_private; }
    QLabel* SlotLabel(int slot) const;
    QToolButton* SlotButton(int slot) const;
    Avatar* Card() const { return m_card; }

    // Asks the operator for a picture file; an empty answer is a cancel. Tests replace it.
    using PictureChooser = std::function<std::string(QWidget* owner)>;
    static void SetPictureChooser(PictureChooser chooser);
    // Shows the property menu of a slot and returns the chosen command (the key read as a
    // number; 0 for none). Tests replace it.
    using SlotMenuChooser = std::function<unsigned(const platform::Menu& menu, QWidget* owner)>;
    static void SetSlotMenuChooser(SlotMenuChooser chooser);

private:
    void Changed();
    void ChangedWithCard();
    void FillSlot(int slot, const Rizerod& contact);
    void ApplyLocks(const Rizerod& contact);
    // Notes what a box shows once loaded, with the bytes it was loaded from.
    void NoteLoaded(int id, const std::string& key, const std::string& bytes, QString shown);
    // The bytes a box was loaded with while it still shows them for the same property
    // (blanks around it aside when trimmed); null once the operator changed it.
    const std::string* LoadedBytes(int id, const std::string& key, const QString& now,
                                   bool trimmed) const;

    // What a box showed once loaded and the stored bytes it came from, by control id.
    struct LoadedValue
    {
        std::string key;
        std::string bytes;
        QString shown;
    };

    RizerodDlg* m_owner = nullptr;
    bool m_modified = false;
    bool m_loaded = false;
    bool m_hidePrivate = false;
    Rizerod m_contact{{}, {}, true};
    std::string m_pictureFile;
    QComboBox* m_group = nullptr;
    QCheckBox* m_private = nullptr;
    Avatar* m_card = nullptr;
    std::map<int, QLineEdit*> m_edits;
    QPlainTextEdit* m_address = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    std::map<int, QLabel*> m_slotLabels;
    std::map<int, QToolButton*> m_slotButtons;
    std::map<int, std::string> m_slotKeys;
    std::map<int, LoadedValue> m_loadedValues;
};

} // namespace vexlo
