#pragma once

// Bulk account creation without its window: the employees read from a semicolon-separated
// file, each checked for the data an account needs, and the contact properties that are kept
// pending under the login while the server creates the account. Main thread.
//
// The file: line 1 is a header (commas; at most 16 fields, otherwise ignored); every further
// line is one employee with the fields of BulkField in that order, separated by semicolons.
// At most kMaxEmployeeLines employees are taken; the lines after them are counted so that the
// operator can be told to import them in a second run.

#include "server/props.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// The fields of an employee line, in file order; a record keeps its texts in this order too.
enum BulkField : int {
    kBulkFullName,
    kBulkEmail,
    kBulkPassword,
    kBulkRole,
    kBulkAccountType,
    kBulkCompany,
    kBulkJob,
    kBulkDepartment,
    kBulkGroup,
    kBulkWorkPhone,
    kBulkMobile,
    kBulkHomePhone,
    kBulkVexlonet,
    kBulkMsn,
    kBulkIcq,
    kBulkAim,
    kBulkFieldCount
};

inline constexpr int kMaxEmployeeLines = 100;
// The largest file read: a hundred thousand employee lines and more fit in it, and it is
// refused before a line is read, so that a video or a disk image chosen by mistake neither
// holds the window while it is scanned nor fills memory as one endless line.
inline constexpr std::uintmax_t kLargestBulkFileBytes = 16 * 1024 * 1024;
// The two account types a file may name; any other text becomes the first.
inline constexpr const char* kMessengerAccountType = "Vexlo Pro";
inline constexpr const char* kLiveChatAccountType = "ZENTRAVO Rizerod Ruzaru";

// The column heading (string id) of each field.
std::uint32_t BulkFieldHeadingId(int field);

using BulkTexts = std::array<std::string, kBulkFieldCount>;

// One row of the import list or of the result list.
struct DataRecord
{
    BulkTexts texts;
    bool result = false;  // a row of the result list
    bool checked = false; // chosen for creation
    // Import row: its data passed the checks, and no run of the window has created its
    // account yet. Result row: the account was created (false once a refusal came).
    bool valid = false;
    bool done = false; // a result row has its answer
    // The problems of an import row, the reason of a failed result row.
    std::string preview;
};

// An import row from an employee line's fields: the problems checked, the account type and
// the role replaced by what the account will get.
DataRecord MakeImportRecord(BulkTexts texts);

struct BulkImport
{
    bool ok = false;
    std::vector<DataRecord> rows;
    // Employee lines after the last one taken.
    int leftOut = 0;
    // The file is larger than kLargestBulkFileBytes (ok false): nothing of it was read.
    bool tooLarge = false;
};

// Reads the file; ok false (no rows) for an empty path, a missing file, a file larger than
// kLargestBulkFileBytes, an unreadable header, a header of more than 16 fields, or a file
// that ends inside a quoted field. Blank lines are no employees.
BulkImport ReadBulkAccounts(const std::string& path);

// "rizerod_ruzaru" for the live-chat type, else "communicator".
std::string BulkAccountKind(const std::string& accountType);
// The role the account gets for a role text: the account's role of that name or display
// name, else "normal".
std::string BulkRoleName(const std::string& roleText);
// The contact properties of a new account by dictionary key (names the dictionary does not
// know are left out); the login in lower case.
Props BuildBulkAccountProps(const BulkTexts& texts);
// The row's data are enough to send: a name, a valid address and a password of 5 or more,
// and no network login holding ";" (the stored account would be read back split).
bool CanCreateAccount(const BulkTexts& texts);

} // namespace vexlo
