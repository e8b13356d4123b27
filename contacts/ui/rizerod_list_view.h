#pragma once

// What the full and the compact contact lists share: a list framework list driven by the
// contact store. The store fills it (FillList), updates single rows (UpdateRizerodRow) and
// shows the rows again (Repopulate); the rows are grouped under headings by the
// "RizerodsGroupBy" property while "RizerodsShowGroups" is on, offline and blocked rows
// follow "RizerodsShowOffline" and "HideBannedRizerods", the heading expand states live in
// the store, and the selection is kept by key (contact ids, heading names) across
// refills. Main thread.

#include "contacts/rizerod_store.h"
#include "controls/abstract_list.h"

#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace vexlo {

// The status images of both lists, in this order.
enum RizerodImage {
    kImageOffline = 0,
    kImageAway = 1,
    kImageOnline = 2,
    kImageFreeForChat = 3,
    kImageFreeForCall = 4,
    kImageBlocked = 5,
    kImageUnknown = 6,
    kImageConference = 7,
};

// The image of a presence code.
int StatusImageIndex(int code);

// A contact's row: its id is the contact id.
class RizerodRecord : public AbstractRecord
{
public:
    explicit RizerodRecord(const std::string& id) { SetId(id); }
    // Enter or double-click: the chat with the contact (a blocked contact opens nothing).
    void OnDoubleClick(const ReportItemNotify* notify, AbstractList* list) override;
    // Right click: the conference menu for a conference entry, else the contact menu.
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override;
    // Delete: the contact goes, after the question (several selected rows: all of them).
    void OnKeyDown(int virtualKey, AbstractList* list) override;
};

// A heading: two text cells holding its name (the second drawn bold).
class GroupRecord final : public AbstractRecord
{
public:
    GroupRecord(const std::string& name, bool expanded, bool other = false);
    const std::string& GetName() const { return m_name; }
    // The heading of the contacts without a value ("Other contacts" when it was made): it
    // stands for the empty value whatever language its text is in.
    bool IsOtherHeading() const { return m_other; }
    // The value of the grouping property the heading stands for.
    std::string GetValue() const { return m_other ? std::string() : m_name; }
    // Right click: the heading menu for the heading's contacts.
    void OnContextMenu(const ReportItemNotify* notify, AbstractList* list) override;

private:
    std::string m_name;
    bool m_other;
};

class RizerodListView : public AbstractList, public RizerodList
{
    Q_OBJECT
public:
    explicit RizerodListView(QWidget* parent);
    ~RizerodListView() override;

    std::string GetListName() const override { return "MetaRizerod"; }

    // --- RizerodList -----------------------------------------------------------------------
    void FillList() override;
    void UpdateRizerodRow(const std::string& id) override;
    void Repopulate() override;
    void SaveSelection() override;
    void RebuildColumns() override {}

    // The heading name of a contact under the current settings; empty: no heading.
    static std::string GroupNameOf(const std::string& id);
    // The property the headings group by ("group", "department", "company").
    static std::string GroupingProperty();
    // The contact's row is not shown under the current settings.
    static bool IsRowHidden(const std::string& id);

    const QStringList& GetSelectionKeys() const { return m_selectionKeys; }
    // The record of a contact's row; null when it has none.
    RizerodRecord* FindRizerodRecord(const std::string& id) const;
    // Joins the dropped contacts to the target's group (a heading, or a contact's group).
    void OnDrop(const ReportDropNotify& notify) override;
    // Every contact list shows or leaves out its headings as the filter set them.
    void OnFilterGroupsChanged() override;
    // The contacts of a heading: those shown under a heading, with that value of the
    // grouping property (empty: the heading of the contacts without one).
    static std::vector<std::string> HeadingRizerods(const std::string& value);
    // The ids of the selected contact rows, in selection order.
    std::vector<std::string> SelectedRizerodIds() const;
    // The Delete key: the selected contacts go after the question, with the rights rules of
    // the store; false when nothing was removed.
    bool DeleteSelectedRizerods();

protected:
    // Several rows: the several-contacts menu for the selected contact rows.
    void OnMultiSelectContextMenu(const ReportItemNotify& notify) override;
    // Several rows: Delete removes their contacts; other keys go to the filter.
    void OnFilterChar(int virtualKey) override;

protected:
    // A new contact row of the view's kind, cells not yet made.
    virtual RizerodRecord* NewRecord(const std::string& id) = 0;
    // (Re)makes the row's cells.
    virtual void FillRecord(RizerodRecord& record) = 0;
    // The first cell of the heading's row that carries its name.
    virtual int HeadingCell() const = 0;
    // The status images.
    static std::vector<QPixmap> StatusImages();

private:
    void AddRizerodRow(const std::string& id);
    // The heading of the contacts with that value (empty: without one), shown as name.
    GroupRecord* FindOrMakeHeading(const std::string& name, const std::string& value);
    void OnRowExpanded(ReportRow* row);

    std::map<std::string, RizerodRecord*> m_records;
    // By the value they stand for: a group may be named like the heading of the contacts
    // without one, and still is a heading of its own.
    std::map<std::string, GroupRecord*> m_headings;
    QStringList m_selectionKeys;
    bool m_repopulating = false;
    // Rows were added, removed or changed in what places or filters them since the last
    // population.
    bool m_rowsChanged = true;
};

} // namespace vexlo
