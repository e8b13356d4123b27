#pragma once

// What the manager windows of the account's server-kept lists (canned responses, predefined
// URL addresses, URL aliases) share: the menu bar and "Standard" toolbar with Save, Save To
// File, Publish, Import, Close, Add, Edit, Remove, Expand All, Collapse All, and the Help
// commands (Contents here, the others carried out by the main window); the filter; the tree list
// (column 0 the tree, group rows in bold); OK. The commands follow the member's right (asked again
// when one runs) and the session; their state is refreshed every 500 ms. Manage mode edits on a
// double click, select mode picks. Modal, main thread.

#include "controls/dialog.h"
#include "core/xml_serializer.h"

#include <QTimer>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vexlo {

// The manager windows' commands.
inline constexpr int kCmdListSave = 32805;
inline constexpr int kCmdListSaveToFile = 35363;
inline constexpr int kCmdListPublish = 32804;
inline constexpr int kCmdListImport = 32803;
inline constexpr int kCmdListAdd = 32810;
inline constexpr int kCmdListEdit = 32812;
inline constexpr int kCmdListRemove = 32811;
inline constexpr int kCmdListExpandAll = 32806;
inline constexpr int kCmdListCollapseAll = 32807;
inline constexpr int kCmdListContents = 32820;
// The Help commands the main window carries out for the list.
inline constexpr int kCmdListWelcomeScreen = 35075;
inline constexpr int kCmdListTipOfTheDay = 32964;
inline constexpr int kCmdListCheckForUpdate = 32786;
inline constexpr int kCmdListDiagnostics = 32887;
inline constexpr int kCmdListReportProblem = 34213;
inline constexpr int kCmdListAbout = 57664;
inline constexpr int kCmdListClose = 1;

class ListManagerDlg : public Dialog, private XmlLoadListener
{
    Q_OBJECT

public:
    ListManagerDlg(std::uint32_t templateId, const QString& title, const QStringList& columns,
                   const std::vector<int>& widths, QWidget* parent);
    ~ListManagerDlg() override;

    // Set before the window opens; select mode picks an entry.
    void SetManageMode(bool manage) { m_manage = manage; }
    bool IsManageMode() const { return m_manage; }

    bool OnInitDialog() override;

    bool IsCommandEnabled(int command) const;
    void RunCommand(int command);
    void UpdateCommands();
    // Shows only the rows whose cells hold the text (letter case ignored), every row
    // expanded.
    void SetFilterText(const std::string& text);
    // Keeps cell 1 of the focused row as the result, then closes.
    virtual void OnOK();
    // Cell 1 of the row focused at OK; empty when none was.
    const std::string& GetResult() const { return m_result; }

    QTreeWidget* GetTree() const { return m_tree; }
    QLineEdit* GetFilterEdit() const { return m_filter; }
    QAction* GetAction(int command) const;
    static bool IsGroup(const QTreeWidgetItem* item);
    static std::string Cell(const QTreeWidgetItem* item, int column);
    // The item and its children as the document's rows: name, value, group.
    static XmlTreeRow TreeRowOf(const QTreeWidgetItem* item);

    // Follows the row an editor was opened on while the editor is open: the server's copy or
    // the opening's late answer, read meanwhile, may delete it (rows made by MakeRow).
    class RowWatch
    {
    public:
        explicit RowWatch(QTreeWidgetItem* row);
        ~RowWatch();
        RowWatch(const RowWatch&) = delete;
        RowWatch& operator=(const RowWatch&) = delete;
        // The row; null once it was deleted.
        QTreeWidgetItem* Row() const { return m_row; }
        // A row made by MakeRow is going.
        static void Forget(const QTreeWidgetItem* row);

    private:
        QTreeWidgetItem* m_row;
    };

protected:
    virtual XMLSerializer& Document() = 0;
    virtual const char* RightName() const = 0;
    virtual std::uint32_t DeleteQuestionId() const = 0;
    virtual void OnAdd() = 0;
    virtual void OnEdit() = 0;
    // After Add, Edit and Remove: by default the local file is written at once.
    virtual void AfterChange();
    // After an import that was not cancelled.
    virtual void AfterImport() {}
    // The rows the operator made while the list's document was awaited, back in the list
    // read late: by default after its rows, as they were.
    virtual void KeepEarlyRows(std::vector<QTreeWidgetItem*> rows);

    // The operator's edit of a row the list no longer holds was not kept: says so.
    void TellEditedRowGone();

    // A row under the parent (expanded then) or at the top level; a group row is bold and
    // expanded.
    QTreeWidgetItem* MakeRow(QTreeWidgetItem* parent, const std::vector<std::string>& cells,
                             bool group);
    static void SetGroup(QTreeWidgetItem* item, bool group);
    // The editor's choice of group for a row it edited: a group that holds entries stays one,
    // and the operator is told why.
    void ApplyEditedGroup(QTreeWidgetItem* row, bool group);
    bool HasManageRight() const;
    void Refilter();
    // Writes the local file; a failure is shown (the rows stay as they are). False then.
    bool SaveDocument();

private:
    void OnRemove();
    void OnPublish();
    // The document's late answer must not wipe what the operator made meanwhile.
    void BeforeLoadRead() override;
    void AfterLoadRead() override;
    // The filter typed meanwhile holds for the rows read.
    void AfterItemsRead() override { Refilter(); }

    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_ok = nullptr;
    QTimer m_timer;
    std::map<int, QAction*> m_actions;
    std::vector<QTreeWidgetItem*> m_earlyRows; // taken out during the late read
    std::string m_filterText;
    std::string m_result;
    bool m_manage = true;
};

} // namespace vexlo
