#pragma once

// Comma-separated files read record by record into an array of columns (the bulk
// creation of user accounts reads its input with it). The file is read in the ANSI mode
// of UnicodeFile, in text mode.

#include "core/unicode_file.h"

#include <string>
#include <vector>

namespace vexlo {

struct CsvColumn
{
    std::string name;
    std::string data;
};

class COXCsvFile final : public UnicodeFile
{
public:
    // Values of GetLastError.
    static constexpr int kErrorNone = 0;
    static constexpr int kErrorOpenQuote = 5;     // the file ended inside a quoted field
    static constexpr int kErrorTooManyFields = 6; // more fields than the column count
    static constexpr int kHeaderColumns = 16;
    // The most fields of a record that are kept: later ones are counted (for the column
    // count and the error) but not stored, so that one endless line of separators neither
    // fills memory with empty columns nor makes every later record clear them all.
    static constexpr std::size_t kMaxStoredColumns = 1024;

    // Opens the file for reading (IsOpen tells whether that worked); separator ",", quote
    // the double quote, no columns, column count 0, error 0.
    explicit COXCsvFile(const std::string& path);

    // Reads the first line as the column names (there are 16 columns afterwards, more when
    // the line had more fields); true when it had at most 16 fields.
    bool ReadHeader();

    // Reads one record (one line, or several when a quoted field spans lines) into the
    // columns' data. Unquoted fields lose their leading and trailing blanks; quoted fields
    // keep everything between their quotes, a doubled quote giving one. True when a record
    // was read without error; false at the end of the file (error 0) or with the error set.
    // A record with more fields than the column count still fills the columns it adds (up
    // to kMaxStoredColumns).
    bool ReadLine();

    int GetLastError() const { return m_lastError; }
    // True when the last record held no separator.
    bool HasNoSeparator() const { return m_noSeparator; }
    int GetColumnCount() const { return m_columnCount; }
    // The fields of the last record that are stored: the columns after them are empty.
    std::size_t GetFilledColumns() const { return m_filled; }
    // -1 makes the next record set the count.
    void SetColumnCount(int count) { m_columnCount = count; }
    const std::vector<CsvColumn>& GetColumns() const { return m_columns; }
    // The separator and the quote may change between records.
    void SetSeparator(char16_t separator) { m_separator = separator; }
    void SetQuote(char16_t quote) { m_quote = quote; }

private:
    void StoreField(std::size_t index, const std::u16string& field);

    int m_columnCount = 0;
    std::vector<CsvColumn> m_columns;
    std::size_t m_filled = 0;
    int m_lastError = kErrorNone;
    bool m_noSeparator = false;
    char16_t m_separator = u',';
    char16_t m_quote = u'"';
};

} // namespace vexlo
