#pragma once

// A small modal dialog that edits a list of texts in place and keeps what the operator
// added and removed, so that the caller sends only the changes on. The contact store edits
// the blocked contacts with its default texts; the visitors' part edits the hidden visitor
// domains with texts of its own (SetCaption and the other setters, before it is shown).
// Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vexlo {

class Edit;

class BanListDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34161;
    // The controls of the dialog.
    static constexpr int kEditLabelId = 870;
    static constexpr int kEditId = 634;
    static constexpr int kAddButtonId = 629;
    static constexpr int kListLabelId = 807;
    static constexpr int kListId = 666;
    static constexpr int kRemoveButtonId = 636;
    static constexpr int kCloseButtonId = 1;
    // Longest text the edit box takes, in characters.
    static constexpr int kMaxTextLength = 256;
    // The default header title and the header's picture.
    static constexpr std::uint32_t kDefaultCaptionId = 34160;
    static constexpr std::uint32_t kHeaderPictureId = 32791;

    // Edits `list` (not owned) in place; the caller reads it, and the added and removed
    // texts, after the dialog has closed.
    explicit BanListDlg(std::list<std::string>* list, QWidget* parent = nullptr);
    ~BanListDlg() override;

    // Texts that replace the dialog's own when not empty: the title (window and header),
    // the add and remove buttons, and the labels over the list and over the edit box.
    void SetCaption(std::string text) { m_caption = std::move(text); }
    void SetAddButtonText(std::string text) { m_addButtonText = std::move(text); }
    void SetRemoveButtonText(std::string text) { m_removeButtonText = std::move(text); }
    void SetListLabel(std::string text) { m_listLabel = std::move(text); }
    void SetEditLabel(std::string text) { m_editLabel = std::move(text); }

    // What the operator added and removed here, each text once, in the order of the
    // operator's actions; a text added and removed again is only among the removed ones
    // (and the other way round).
    const std::vector<std::string>& GetAdded() const { return m_added; }
    const std::vector<std::string>& GetRemoved() const { return m_removed; }

    bool OnInitDialog() override;

    // Adds the edit box's text (the add button, also Enter in the dialog).
    void OnAdd();
    // Removes the selected text (the remove button).
    void OnRemove();

private:
    // The list box is sorted without regard to case; the new text's row.
    int InsertSorted(const std::string& text);
    // The text a row stands for, byte for byte.
    static std::string TextOf(const QListWidgetItem& item);
    // The first row whose text begins with `prefix`, without regard to case; -1 for none.
    int FindPrefix(const QString& prefix) const;
    // The row that holds exactly this text; -1 when none does.
    int FindText(const std::string& text) const;
    void SelectRow(int row);

    std::vector<std::string> m_added;
    std::vector<std::string> m_removed;
    std::string m_caption;
    std::string m_addButtonText;
    std::string m_removeButtonText;
    std::string m_listLabel;
    std::string m_editLabel;
    HeaderCtrl m_header;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    Edit* m_edit = nullptr;
    QListWidget* m_listBox = nullptr;
    std::list<std::string>* m_list = nullptr;
};

} // namespace vexlo
