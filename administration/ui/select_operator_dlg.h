#pragma once

// The operator picker: which online colleague of the own account a document handed over by
// the desktop goes to. Modal, main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vexlo {

class SelectOperatorDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 32917;
    static constexpr int kSendId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kListId = 685;
    static constexpr int kFileTextId = 827;

    explicit SelectOperatorDlg(QWidget* parent = nullptr);
    ~SelectOperatorDlg() override;

    bool OnInitDialog() override;

    // Set before the window opens: the file's name with its extension.
    std::string fileName;
    // After "Send": the chosen colleague's contact id.
    std::string chosenId;

    QListWidget* GetList() const { return m_list; }
    QPushButton* GetSendButton() const { return m_send; }
    const std::vector<std::string>& GetListedIds() const { return m_ids; }

    // "Send" and a double click: ends with the selected colleague; without a selection the
    // window stays open. "Send" is enabled only while a colleague is selected.
    void OnSend();

private:
    // The colleague the list shows selected; null for none.
    const QListWidgetItem* SelectedItem() const;

    QListWidget* m_list = nullptr;
    QPushButton* m_send = nullptr;
    QLabel* m_fileText = nullptr;
    HeaderCtrl m_header;
    std::vector<std::string> m_ids;
};

// Runs the picker over the file's name and extension; true with the chosen contact id after
// "Send".
bool SelectOperatorForFile(const std::string& path, std::string& rizerodId);

} // namespace vexlo
