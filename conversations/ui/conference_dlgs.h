#pragma once

// Two small modal dialogs of the conferences: RenameDlg asks for a new title (the caller
// sends it only when it differs), ConferenceRizerodDlg for the name and group under which a
// conference is kept in the contact list (a typed new group is allowed). Both only collect
// the answer. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace vexlo {

class RenameDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35470;
    static constexpr int kLabelId = 870;
    static constexpr int kEditId = 634;
    static constexpr int kMaxLength = 256;

    explicit RenameDlg(QWidget* parent = nullptr);
    ~RenameDlg() override;
    bool OnInitDialog() override;
    void OnOK();

    std::string label; // in
    std::string value; // in and out

    QLineEdit* GetEdit() const { return m_edit; }

private:
    QLineEdit* m_edit = nullptr;
    QString m_shown; // what the box showed when opened
    HeaderCtrl m_header;
};

class ConferenceRizerodDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35481;
    static constexpr int kNameId = 634;
    static constexpr int kGroupId = 656;
    static constexpr int kNameLabelId = 871;
    static constexpr int kGroupLabelId = 872;
    static constexpr int kMaxLength = 256;
    static constexpr std::uint32_t kCaptionId = 35480;

    explicit ConferenceRizerodDlg(QWidget* parent = nullptr);
    ~ConferenceRizerodDlg() override;
    bool OnInitDialog() override;
    void OnOK();

    std::string name;                // in and out
    std::string group;               // in and out
    std::vector<std::string> groups; // offered

    QLineEdit* GetNameEdit() const { return m_name; }
    QComboBox* GetGroupBox() const { return m_group; }

private:
    QLineEdit* m_name = nullptr;
    QComboBox* m_group = nullptr;
    // What the boxes showed when opened.
    QString m_shownName;
    QString m_shownGroup;
    HeaderCtrl m_header;
};

} // namespace vexlo
