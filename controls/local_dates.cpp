/*
 * Turns the server's stamps and days into short texts of the default QLocale; a text that does not
 * parse is returned unchanged.
 */
#include "controls/local_dates.h"

#include "core/time_helpers.h"

#include <QDateTime>
#include <QLocale>

#include <cstdint>

namespace vexlo {

QString LocalDateTimeText(const std::string& stamp)
{
    std::int64_t time = 0;
    // The stamp is by the server's clock: made local, as every other server time the
    // operator sees.
    if (!ParseTimestamp(stamp, time, true))
        return QString::fromStdString(stamp);
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(time), QLocale::ShortFormat);
}

QDate ParseServerDate(const std::string& value)
{
    const QString text = QString::fromStdString(value);
    // The length alone picks the format and fromString then checks the digits: "20271345" has 8
    // characters, but there is no month 13, so the result is an invalid date.
    if (value.size() == 8)
        return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    if (value.size() == 10)
        return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return {};
}

QString LocalDateText(const std::string& value)
{
    const QDate date = ParseServerDate(value);
    if (!date.isValid())
        return QString::fromStdString(value);
    return QLocale().toString(date, QLocale::ShortFormat);
}

} // namespace vexlo
