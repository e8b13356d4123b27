#pragma once

// Dates the server sends, shown as the operator's locale writes them. The server writes
// time stamps as "20261201101500" and days as "20270611" or "2027-06-11"; an operator reads
// neither at a glance. A value that is no such date is shown as it came.

#include <QDate>
#include <QString>

#include <string>

namespace vexlo {

// "20261201101500" (by the server's clock) made local time with the session's time
// difference, as a short date and time of the locale.
QString LocalDateTimeText(const std::string& stamp);

// "20270611" or "2027-06-11"; an invalid date for anything else.
QDate ParseServerDate(const std::string& value);

// That day as a short date of the locale.
QString LocalDateText(const std::string& value);

} // namespace vexlo
