/*
 * Orders and groups two kinds of report cell by more than their shown text. An ItemDate keeps its
 * date beside the caption FormatDate made from it, and both its order and its group caption work
 * from the date. The group caption is relative to Now, which asks one replaceable clock shared by
 * all cells and guarded by one mutex. A StatusItem looks at child records before its online flag,
 * and only then at its caption through CollateTexts.
 */
#include "controls/report_items.h"

#include "core/texts.h"

#include <QCollator>

#include <ctime>
#include <mutex>

namespace vexlo {

namespace {

constexpr std::uint32_t kOlderTextId = 34484;
constexpr std::uint32_t kThisYearTextId = 34485;
constexpr std::uint32_t kLastMonthTextId = 34961;
constexpr std::uint32_t kThisMonthTextId = 34486;
constexpr std::uint32_t kTodayTextId = 34487;

std::mutex& ClockMutex()
{
    static std::mutex mutex;
    return mutex;
}

ItemDate::Clock& ClockSlot()
{
    static ItemDate::Clock clock;
    return clock;
}

// strftime of a local date; the C library's month names (English) as the toolkit's.
QString FormatDate(const QDateTime& date, const std::string& format)
{
    if (!date.isValid())
        return {};
    if (format.empty())
        return QLocale().toString(date, QLocale::ShortFormat);
    const QDate day = date.date();
    const QTime time = date.time();
    std::tm parts{};
    parts.tm_year = day.year() - 1900;
    parts.tm_mon = day.month() - 1;
    parts.tm_mday = day.day();
    parts.tm_hour = time.hour();
    parts.tm_min = time.minute();
    parts.tm_sec = time.second();
    // Qt numbers Monday 1 to Sunday 7 while strftime wants Sunday as 0: 7 % 7 gives 0 and the
    // other days keep their number.
    parts.tm_wday = day.dayOfWeek() % 7;
    parts.tm_yday = day.dayOfYear() - 1;
    parts.tm_isdst = -1;
    char text[256];
    // strftime returns 0 when the text does not fit and leaves the buffer undefined; taking
    // exactly length characters turns that into an empty caption.
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &parts);
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

} // namespace

// Each thread builds its two collators on its first call and keeps them, so no lock is needed;
// they stay with the locale they were made in.
int CollateTexts(const QString& left, const QString& right, bool caseSensitive)
{
    thread_local QCollator sensitive = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseSensitive);
        return made;
    }();
    thread_local QCollator insensitive = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return (caseSensitive ? sensitive : insensitive).compare(left, right);
}

// --- ItemDate ------------------------------------------------------------------------------

void ItemDate::SetClock(Clock clock)
{
    std::lock_guard lock(ClockMutex());
    ClockSlot() = std::move(clock);
}

QDateTime ItemDate::Now()
{
    // The clock runs while the mutex is held, so an installed clock must not call Now or SetClock
    // itself.
    std::lock_guard lock(ClockMutex());
    return ClockSlot() ? ClockSlot()() : QDateTime::currentDateTime();
}

ItemDate* ItemDate::CreateObject()
{
    return new ItemDate(Now(), "%Y-%m-%d %H:%M:%S");
}

// The base is initialised before the members, so FormatDate reads the format before it is moved
// into m_format.
ItemDate::ItemDate(const QDateTime& date, std::string format)
    : ReportRecordItem(FormatDate(date, format)), m_date(date), m_format(std::move(format))
{
}

void ItemDate::SetValue(const QDateTime& date)
{
    m_date = date;
    SetCaption(FormatDate(date, m_format));
}

// Invalid dates come before valid ones. A null or a cell of another kind fails the cast and is
// left to the base class.
int ItemDate::Compare(const ReportRecordItem* other) const
{
    const auto* date = dynamic_cast<const ItemDate*>(other);
    if (!date)
        return ReportRecordItem::Compare(other);
    if (m_date.isValid() != date->m_date.isValid())
        return m_date.isValid() ? 1 : -1;
    if (m_date == date->m_date)
        return 0;
    return m_date < date->m_date ? -1 : 1;
}

// The rules run from coarse to fine, each relying on those before it. With now at 15 March 2024,
// 20 January gives 3 - 1 = 2 and reads "This year", 28 February "Last month", 8 March gives 15 - 8
// = 7 and reads "This month", and 9 March shows its own date.
QString ItemDate::GroupCaptionFor(const QDateTime& date, const QDateTime& now)
{
    // A date later than now is tested first: after the month rules it would read as
    // "This month" or "This year".
    if (date.isValid() && date > now)
        return {};
    // An invalid date takes -1 as its year and so lands in the "Older" group.
    const bool valid = date.isValid();
    const int year = valid ? date.date().year() : -1;
    const int month = valid ? date.date().month() : -1;
    const int day = valid ? date.date().day() : -1;
    const QDate today = now.date();
    if (year < today.year())
        return QString::fromStdString(LoadResString(kOlderTextId));
    if (today.month() - month >= 2)
        return QString::fromStdString(LoadResString(kThisYearTextId));
    if (month < today.month())
        return QString::fromStdString(LoadResString(kLastMonthTextId));
    if (today.day() - day >= 7)
        return QString::fromStdString(LoadResString(kThisMonthTextId));
    if (day < today.day())
        return FormatDate(date, "%d %B %Y");
    return QString::fromStdString(LoadResString(kTodayTextId));
}

QString ItemDate::GetGroupCaption() const
{
    return GroupCaptionFor(m_date, Now());
}

int ItemDate::CompareGroupCaption(const ReportRecordItem* other) const
{
    // Groups follow the dates they stand for, not their captions.
    return Compare(other);
}

// --- StatusItem ----------------------------------------------------------------------------

StatusItem::StatusItem(int iconIndex, QString caption, bool online, QString statusText)
    : RecordItemText(std::move(caption)), m_online(online), m_statusText(std::move(statusText))
{
    SetIconIndex(iconIndex);
}

int StatusItem::Compare(const ReportRecordItem* other) const
{
    if (!other)
        return 1;
    // Rows with child records come before every row without; among themselves they are
    // equal, so the comparison stays an order in both directions.
    const ReportRecord* otherRecord = other->GetRecord();
    const ReportRecord* ownRecord = GetRecord();
    const bool otherParent = otherRecord && otherRecord->HasChildren();
    const bool ownParent = ownRecord && ownRecord->HasChildren();
    if (otherParent || ownParent) {
        if (otherParent == ownParent)
            return 0;
        return otherParent ? 1 : -1;
    }
    const auto* status = dynamic_cast<const StatusItem*>(other);
    // Higher icon indexes come first: 5 here against 3 there gives 3 - 5 = -2.
    if (!status)
        return other->GetIconIndex() - GetIconIndex();
    if (m_online != status->m_online)
        return m_online ? 1 : -1;
    const bool ownEmpty = GetCaption().isEmpty();
    const bool otherEmpty = status->GetCaption().isEmpty();
    if (ownEmpty || otherEmpty) {
        if (ownEmpty == otherEmpty)
            return 0;
        return ownEmpty ? 1 : -1;
    }
    return CollateTexts(GetCaption(), status->GetCaption(), false);
}

QString StatusItem::GetGroupCaption() const
{
    return QStringLiteral("Status");
}

// Two StatusItems compare as 0 here and so share one group; a null cell counts as an empty
// caption.
int StatusItem::CompareGroupCaption(const ReportRecordItem* other) const
{
    return CollateTexts(GetGroupCaption(), other ? other->GetGroupCaption() : QString(), false);
}

} // namespace vexlo
