#pragma once

// The phone number window of the contact pages: one number split into country, area code
// and number, and put together again on OK. Modal, main thread.

#include "controls/dialog.h"

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

namespace vexlo {

class PhoneNumberDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 575;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kCountryId = 656;
    static constexpr int kAreaId = 634;
    static constexpr int kNumberId = 635;

    explicit PhoneNumberDlg(QWidget* parent = nullptr);
    ~PhoneNumberDlg() override;

    bool OnInitDialog() override;
    void OnOK();

    // The number before the window opens, the result after OK.
    std::string m_number;

    QComboBox* GetCountryBox() const { return m_country; }
    QLineEdit* GetAreaEdit() const { return m_area; }
    QLineEdit* GetNumberEdit() const { return m_numberEdit; }

private:
    QComboBox* m_country = nullptr;
    QLineEdit* m_area = nullptr;
    QLineEdit* m_numberEdit = nullptr;
};

} // namespace vexlo
