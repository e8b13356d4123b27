#pragma once

// The contact import window: the contacts a source offers ("Imported contacts"), those the
// operator chose ("Rizerods to add"), the group and the private flag; OK creates the chosen
// ones as one bulk addition and the report window shows each one's outcome once every
// creation has ended. Sources: the loaded protocol plug-ins (they send their list through
// the host service "AddBuddyInfo" after "ImportRizerodList") and the messenger's contact
// files. At most one window, modeless; it deletes itself when closed. Main thread.

#include "contacts/import_rizerods.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QKeyEvent;
class QTreeWidget;

namespace vexlo {

class ImportRizerodsDlg final : public Dialog, public ImportRizerodsWindow
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34350;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kSourceId = 838;
    static constexpr int kImportId = 891;
    static constexpr int kGroupId = 839;
    static constexpr int kPrivateId = 661;
    static constexpr int kImportedId = 638;
    static constexpr int kToAddId = 844;
    static constexpr int kAddAllId = 888;
    static constexpr int kAddId = 879;
    static constexpr int kRemoveId = 889;
    static constexpr int kRemoveAllId = 890;
    // How long "Import" stays disabled after a protocol plug-in was asked for its list.
    static constexpr int kImportPauseMs = 3000;

    // source: the preselected source id (a protocol plug-in's name) or empty; group: the
    // preselected group or empty.
    ImportRizerodsDlg(QWidget* parent, std::string source, std::string group);
    ~ImportRizerodsDlg() override;

    bool OnInitDialog() override;

    bool AddImportedRizerod(const Props& properties, const std::string& source) override;
    void TellRizerodLeftOut(const std::string& source) override;
    void CloseWindow() override;

    // The source box's entry of that id becomes the selection (and the source).
    void SelectSource(const std::string& id);
    const std::string& GetSource() const { return m_source; }
    // The ids in the order of the source box's entries.
    const std::vector<std::string>& GetSourceIds() const { return m_sourceIds; }

    // "Import": empties both lists, then reads the chosen source; a contact file that cannot
    // be read, or that offers no contact, is told to the operator. A source offering more
    // than kMostImportedRizerods contacts has the first ones listed, and the operator hears
    // how many were left out.
    void OnImport();
    // Reads a contact file into "Imported contacts": ".txt" (any case) as the text export,
    // anything else as the XML contact book. False when it could not be opened.
    bool ImportFile(const std::string& path);
    // Moving rows: the selected ones, or all of them.
    void OnAdd();
    void OnRemove();
    void OnAddAll();
    void OnRemoveAll();
    // Creates the chosen contacts, each on the network of the source that offered it, shows
    // the report when any was chosen, and closes.
    void OnOK();

    QComboBox* GetSourceBox() const { return m_sourceBox; }
    QComboBox* GetGroupBox() const { return m_groupBox; }
    QCheckBox* GetPrivateBox() const { return m_private; }
    QPushButton* GetImportButton() const { return m_importButton; }
    QTreeWidget* GetImportedList() const { return m_imported; }
    QTreeWidget* GetToAddList() const { return m_toAdd; }
    // The properties found under a row key; null when none.
    const Props* FindImported(const std::string& key) const;

    // The file dialog of the file source (tests replace it; an empty chooser brings the file
    // dialog back); an empty path picks nothing.
    using FileChooser = std::function<std::string(QWidget* owner)>;
    static void SetFileChooser(FileChooser chooser);

    // Closes and forgets the window; it deletes itself.
    void reject() override;

private:
    void AddRow(QTreeWidget& list, const std::string& key, const QString& name);
    // The group the box names: empty for its prompt; the preselected group, or one chosen
    // from the list, as it is stored (the box may show it cut).
    std::string ChosenGroup() const;
    // Tells how many contacts the bound of the list left out.
    void TellRowsLeftOut();
    void MoveRows(QTreeWidget& from, QTreeWidget& to, bool all);

    std::string m_source;
    std::string m_group;
    std::vector<std::string> m_sourceIds;
    std::map<std::string, Props> m_importedProps;
    // The network each row's id belongs to, by row key: the source that offered the row, not
    // the one the box shows at OK (the operator may choose another source after importing,
    // and a plug-in may relay its list while another source is chosen).
    std::map<std::string, std::string> m_importedNetworks;
    bool m_closing = false;
    // Whether this import has told the operator of a contact left out already.
    bool m_toldLeftOut = false;
    // The contacts of this import not listed: the list was full (kMostImportedRizerods).
    std::size_t m_rowsLeftOut = 0;
    QComboBox* m_sourceBox = nullptr;
    QPushButton* m_importButton = nullptr;
    QComboBox* m_groupBox = nullptr;
    QCheckBox* m_private = nullptr;
    QTreeWidget* m_imported = nullptr;
    QTreeWidget* m_toAdd = nullptr;
    QTimer m_importPause;
    HeaderCtrl m_header;
};

// The outcome of an import, one line per contact: status, name and the id on the source's
// network. Deletes itself when closed.
class ImportReportDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35197;
    static constexpr int kCloseId = 1;
    static constexpr int kReportId = 638;

    // sourceName: the caption of the network id column; without one the column is hidden.
    ImportReportDlg(QWidget* parent, std::string sourceName);

    bool OnInitDialog() override;
    // waiting: the creation had no answer yet when the report was made.
    void AddItem(const std::string& name, const std::string& networkId, bool success,
                 const std::string& message, bool waiting = false);
    const std::vector<ReportItem>& GetItems() const { return m_items; }
    QTreeWidget* GetReport() const { return m_report; }

    // "Close" and the close box end the report, which deletes itself; Escape does nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string m_sourceName;
    std::vector<ReportItem> m_items;
    QTreeWidget* m_report = nullptr;
    HeaderCtrl m_header;
};

// Makes the import window the one that the contact store, the host services and the menus
// open (the main window calls it once).
void InstallImportRizerodsDlg();
// The open import window; null when none.
ImportRizerodsDlg* GetOpenImportRizerodsDlg();
// The report shown last, while it is open (tests and the coordinator's screenshots).
ImportReportDlg* GetShownImportReport();
// Closes every import report on screen: its lines are the session's that made it.
void CloseImportReports();

} // namespace vexlo
