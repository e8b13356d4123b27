#pragma once

// The program's cells with behaviour of their own: ItemDate (a date that groups its rows
// under relative captions such as "Today" and "Last month") and StatusItem (a contact's
// status, ordered by its online flag before its caption, all in one group "Status").
// Main thread.

#include "controls/report_record.h"

#include <QDateTime>

#include <functional>
#include <string>

namespace vexlo {

class ItemDate : public ReportRecordItem
{
public:
    // The clock the group captions compare with (local time); tests install their own.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);
    static QDateTime Now();

    // A cell of the current local time shown as "%Y-%m-%d %H:%M:%S" (the factory of the
    // cells made by class name).
    static ItemDate* CreateObject();
    // A date shown in a strftime format (empty: the locale's short date and time); an
    // invalid date shows nothing.
    ItemDate(const QDateTime& date, std::string format);

    const QDateTime& GetValue() const { return m_date; }
    void SetValue(const QDateTime& date);
    int Compare(const ReportRecordItem* other) const override;
    // "Older", "This year", "Last month", "This month", the date ("%d %B %Y") for an
    // earlier day of this month, "Today", or nothing for a date later than now.
    QString GetGroupCaption() const override;
    int CompareGroupCaption(const ReportRecordItem* other) const override;
    static QString GroupCaptionFor(const QDateTime& date, const QDateTime& now);

private:
    QDateTime m_date;
    std::string m_format;
};

class StatusItem : public RecordItemText
{
public:
    StatusItem(int iconIndex, QString caption, bool online, QString statusText);

    bool IsOnline() const { return m_online; }
    const QString& GetStatusText() const { return m_statusText; }

    // Rows with child records first (equal among themselves), then against another kind
    // of cell the icon indexes, then offline before online, then captions without regard
    // to case with empty captions last.
    int Compare(const ReportRecordItem* other) const override;
    QString GetGroupCaption() const override;
    int CompareGroupCaption(const ReportRecordItem* other) const override;

private:
    bool m_online;
    QString m_statusText;
};

// Locale collation of two texts, with or without regard to case.
int CollateTexts(const QString& left, const QString& right, bool caseSensitive);

} // namespace vexlo
