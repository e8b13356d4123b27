/*
 * Parses separated text records into columns of UTF-8 text. ReadLine walks one record as UTF-16,
 * going on over further lines while a quoted part stays open, and hands each finished field to
 * StoreField, which grows the columns and the expected count. ReadHeader runs the same parser,
 * then moves the data into the column names; it resets the columns, so it belongs before the data
 * records. Each ReadLine clears the data of the record before it.
 */
#include "core/csv_file.h"

#include "platform/text/text.h"

#include <algorithm>
#include <climits>
#include <locale.h>
#include <wctype.h>

namespace vexlo {
namespace {

// A carriage return counts too, so one left before the line feed goes with the trailing blanks.
bool IsBlank(char16_t c)
{
    // White space of every script, not only ASCII; the process locale may be "C".
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (locale)
        return iswspace_l(static_cast<wint_t>(c), locale) != 0;
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

} // namespace

COXCsvFile::COXCsvFile(const std::string& path)
{
    Open(path, Mode::Read, true);
}

bool COXCsvFile::ReadHeader()
{
    m_columns.assign(kHeaderColumns, CsvColumn{});
    m_columnCount = kHeaderColumns;
    // Extra fields do not stop the names from being taken over, but the count they raise makes the
    // result false. Missing ones leave the count alone: a shorter header still gives true, with
    // empty names at the end.
    if (!ReadLine() && m_lastError != kErrorTooManyFields)
        return false;
    if (static_cast<int>(m_columns.size()) > m_columnCount)
        m_columnCount = static_cast<int>(m_columns.size());
    for (CsvColumn& column : m_columns) {
        column.name = std::move(column.data);
        column.data.clear();
    }
    return m_columnCount == kHeaderColumns;
}

void COXCsvFile::StoreField(std::size_t index, const std::u16string& field)
{
    // Tested before the count is raised below: with three columns and a count of 3, index 3 sets
    // the error, then the count becomes 4, so a next record of four fields passes.
    if (static_cast<long long>(index) == m_columnCount && m_lastError == kErrorNone)
        m_lastError = kErrorTooManyFields;
    if (index >= m_columns.size()) {
        // A count of -1 waits for the end of the record.
        if (m_columnCount >= 0 && index < static_cast<std::size_t>(INT_MAX))
            m_columnCount = static_cast<int>(index + 1);
        // Fields past the cap are counted but not kept.
        if (index >= kMaxStoredColumns)
            return;
        m_columns.resize(index + 1);
    }
    m_columns[index].data = platform::Utf16ToUtf8(field);
    m_filled = std::max(m_filled, index + 1);
}

bool COXCsvFile::ReadLine()
{
    m_lastError = kErrorNone;
    m_noSeparator = true;
    // Only what the last record filled: the columns after it are empty already.
    for (std::size_t i = 0; i < m_filled && i < m_columns.size(); ++i)
        m_columns[i].data.clear();
    m_filled = 0;

    std::string raw;
    if (!ReadString(raw))
        return false;
    // The added line feed makes the last field end in the same branch as the others.
    std::u16string line = platform::Utf8ToUtf16(raw) + u'\n';

    std::size_t d = 0;
    std::u16string field;
    std::u16string pending; // blanks held back until the field goes on
    bool endedInQuote = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == m_quote) {
            // A quoted part may start inside a field, and the blanks before it then count: ab "c,
            // d" gives ab c, d.
            field += pending;
            pending.clear();
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    // The line, line feed included, went into the quoted part: go on with
                    // the next line of the file.
                    if (!ReadString(raw)) {
                        m_lastError = kErrorOpenQuote;
                        endedInQuote = true;
                        break;
                    }
                    line = platform::Utf8ToUtf16(raw) + u'\n';
                    i = 0;
                    continue;
                }
                if (line[i] == m_quote) {
                    if (i + 1 < line.size() && line[i + 1] == m_quote) {
                        field += m_quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (endedInQuote)
                break;
            continue;
        }
        // Tested before the blanks, so that a tab can be the separator.
        if (c == m_separator || c == u'\n') {
            StoreField(d, field);
            if (c == m_separator)
                m_noSeparator = false;
            else
                m_noSeparator = d == 0;
            ++d;
            field.clear();
            pending.clear();
            if (c == u'\n' && c != m_separator)
                break;
            ++i;
            continue;
        }
        if (IsBlank(c)) {
            if (!field.empty())
                pending += c;
            ++i;
            continue;
        }
        field += pending;
        pending.clear();
        field += c;
        ++i;
    }
    if (endedInQuote) {
        // The unfinished field is kept, though the call returns false.
        StoreField(d, field);
        m_noSeparator = false;
        ++d;
    }
    // The first record settles an open count: a,b,c makes it 3.
    if (m_columnCount == -1) {
        m_columnCount = static_cast<int>(std::min<std::size_t>(d, INT_MAX));
        if (m_lastError == kErrorTooManyFields)
            m_lastError = kErrorNone;
    }
    return m_lastError == kErrorNone;
}

} // namespace vexlo
