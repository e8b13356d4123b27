#pragma once

// Two small modal windows of the contact pages: NewFieldDlg asks for the name, type and
// default value of a property field (the all-fields page adds a field with it, or shows and
// changes one), WebAddressDlg for one web address (the general page edits a "url" value
// with it). Main thread.

#include "controls/dialog.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;

namespace vexlo {

class NewFieldDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 523;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kNameId = 634;
    static constexpr int kDefaultId = 635;
    static constexpr int kTypeId = 656;

    explicit NewFieldDlg(QWidget* parent = nullptr);

    // The type list: the shown text (string id, or 0 for a fixed text) and the type word,
    // in the order they are added (the list keeps itself sorted by text).
    struct TypeItem
    {
        std::uint32_t textId;
        const char* fixedText;
        const char* word;
    };
    static const std::vector<TypeItem>& TypeItems();

    bool OnInitDialog() override;
    // Takes the typed values; an empty name is refused with a message and the window stays.
    void OnOK();

    // Set before the window opens to show an existing field; read after OK.
    std::string name;
    std::string typeWord;
    std::string defaultValue;

    QLineEdit* GetNameEdit() const { return m_nameEdit; }
    QLineEdit* GetDefaultEdit() const { return m_defaultEdit; }
    QComboBox* GetTypeCombo() const { return m_typeCombo; }

private:
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_defaultEdit = nullptr;
    QComboBox* m_typeCombo = nullptr;
};

class WebAddressDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 576;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kAddressId = 634;

    explicit WebAddressDlg(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    // Takes the typed text as it is (even empty) and closes with OK.
    void OnOK();

    // Set before the window opens; after OK what was typed, after Cancel unchanged.
    std::string address;

    QLineEdit* GetAddressEdit() const { return m_addressEdit; }

private:
    QLineEdit* m_addressEdit = nullptr;
};

} // namespace vexlo
