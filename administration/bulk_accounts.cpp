#include "administration/bulk_accounts.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/csv_file.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeadingIds[kBulkFieldCount] = {34087, 526,   34996, 34624, 34337, 33216,
                                                        339,   34616, 34331, 337,   333,   34374,
                                                        34603, 35194, 35195, 35196};
constexpr std::uint32_t kMissingDataId = 35155;
constexpr std::uint32_t kInvalidAddressId = 32973;
constexpr std::uint32_t kTooShortId = 32974;
// "The value of "%1" cannot contain ";": the account would not be read back as it was typed."
constexpr std::uint32_t kSeparatorTextId = 35990;
constexpr std::size_t kMinPassword = 5;

// The network keys of the four instant-messaging ids, in field order.
constexpr std::pair<int, const char*> kNetworks[] = {
    {kBulkVexlonet, "VEXLO"}, {kBulkMsn, "MSN"}, {kBulkIcq, "ICQ"}, {kBulkAim, "proxyim_4_AIM"}};

// Only the columns the record filled: after one line of a million separators, every later
// line must not look through a million empty columns.
bool IsBlankRecord(const COXCsvFile& file)
{
    const std::vector<CsvColumn>& columns = file.GetColumns();
    const auto end = columns.begin() +
                     static_cast<std::ptrdiff_t>(std::min(file.GetFilledColumns(), columns.size()));
    return std::all_of(columns.begin(), end,
                       [](const CsvColumn& column) { return column.data.empty(); });
}

// The network accounts are stored as "flags;login;password": a login from the file holding
// ";" would be read back split, its rest taken for the password.
bool HoldsSeparator(const BulkTexts& texts, int field)
{
    return texts[field].find(';') != std::string::npos;
}

} // namespace

std::uint32_t BulkFieldHeadingId(int field)
{
    return field >= 0 && field < kBulkFieldCount ? kHeadingIds[field] : 0;
}

std::string BulkAccountKind(const std::string& accountType)
{
    return accountType == kLiveChatAccountType ? "rizerod_ruzaru" : "communicator";
}

std::string BulkRoleName(const std::string& roleText)
{
    const std::string name = GetRightsManager().FindRoleName(roleText);
    return name.empty() ? std::string("normal") : name;
}

bool CanCreateAccount(const BulkTexts& texts)
{
    return !texts[kBulkFullName].empty() && !texts[kBulkEmail].empty() &&
           IsValidEmailAddress(texts[kBulkEmail]) && texts[kBulkPassword].size() >= kMinPassword &&
           std::none_of(std::begin(kNetworks), std::end(kNetworks),
                        [&](const auto& network) { return HoldsSeparator(texts, network.first); });
}

DataRecord MakeImportRecord(BulkTexts texts)
{
    DataRecord record;
    std::string missing;
    for (int field : {kBulkFullName, kBulkEmail, kBulkPassword}) {
        if (texts[field].empty())
            missing += LoadResString(kHeadingIds[field]) + ", ";
    }
    const bool badAddress = !texts[kBulkEmail].empty() && !IsValidEmailAddress(texts[kBulkEmail]);
    const bool shortPassword =
        !texts[kBulkPassword].empty() && texts[kBulkPassword].size() < kMinPassword;
    std::string separators;
    for (const auto& [field, network] : kNetworks) {
        if (HoldsSeparator(texts, field))
            separators +=
                FormatResString(kSeparatorTextId, LoadResString(kHeadingIds[field])) + " ";
    }
    record.valid = missing.empty() && !badAddress && !shortPassword && separators.empty();
    record.checked = record.valid;
    if (texts[kBulkAccountType] != kMessengerAccountType &&
        texts[kBulkAccountType] != kLiveChatAccountType)
        texts[kBulkAccountType] = kMessengerAccountType;
    if (GetRightsManager().FindRoleName(texts[kBulkRole]).empty())
        texts[kBulkRole] = GetRoleDisplayName("normal");
    if (!missing.empty())
        record.preview += LoadResString(kMissingDataId) + ": " + missing;
    if (badAddress)
        record.preview += LoadResString(kInvalidAddressId) + " ";
    if (shortPassword)
        record.preview += LoadResString(kTooShortId) + " ";
    record.preview += separators;
    record.texts = std::move(texts);
    return record;
}

BulkImport ReadBulkAccounts(const std::string& path)
{
    BulkImport import;
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return import;
    if (const std::uintmax_t size = std::filesystem::file_size(path, error);
        error || size > kLargestBulkFileBytes) {
        import.tooLarge = !error;
        return import;
    }
    COXCsvFile file(path);
    if (!file.IsOpen() || !file.ReadHeader())
        return import;
    file.SetSeparator(u';');
    file.SetQuote(u'"');
    for (;;) {
        // A line of more than sixteen fields still fills the sixteen; a file that ends
        // inside a quote is not one the operator meant.
        if (!file.ReadLine() && file.GetLastError() != COXCsvFile::kErrorTooManyFields) {
            if (file.GetLastError() != COXCsvFile::kErrorNone)
                return {};
            break;
        }
        const std::vector<CsvColumn>& columns = file.GetColumns();
        if (IsBlankRecord(file))
            continue;
        if (static_cast<int>(import.rows.size()) >= kMaxEmployeeLines) {
            ++import.leftOut;
            continue;
        }
        BulkTexts texts;
        for (int i = 0; i < kBulkFieldCount && i < static_cast<int>(columns.size()); ++i)
            texts[i] = columns[i].data;
        import.rows.push_back(MakeImportRecord(std::move(texts)));
    }
    import.ok = true;
    return import;
}

Props BuildBulkAccountProps(const BulkTexts& texts)
{
    RizerodStore& store = GetRizerodStore();
    Props properties;
    const auto set = [&](const std::string& name, const std::string& value) {
        Property field;
        if (store.FindPropertyByName(&field, name))
            properties[field.key] = value;
    };
    // Addresses are ASCII (IsValidEmailAddress refuses anything else).
    const std::string email = LowerAsciiText(texts[kBulkEmail]);
    // A quoted field of the file may run over several lines: every list and chat shows the
    // account's values as one line each, where a line break would start a line of another
    // operator's.
    const std::string name = TextOnOneLine(texts[kBulkFullName]);
    set("ZENTRAVO", email);
    set("name", name);
    set("nick", name);
    set("acl", BulkRoleName(texts[kBulkRole]));
    set("account_type", BulkAccountKind(texts[kBulkAccountType]));
    set("list", "1");
    set("active", "1");
    set("email", email);
    set("licence", GetSessionContext().GetAccountNumber());
    set("timezone", store.GetMyProperty("timezone"));
    const std::pair<int, const char*> optional[] = {
        {kBulkCompany, "company"},     {kBulkJob, "job"},
        {kBulkGroup, "group"},         {kBulkDepartment, "department"},
        {kBulkWorkPhone, "workphone"}, {kBulkMobile, "mobile"},
        {kBulkHomePhone, "homephone"}};
    for (const auto& [field, property] : optional) {
        if (!texts[field].empty())
            set(property, TextOnOneLine(texts[field]));
    }
    for (const auto& [field, network] : kNetworks) {
        if (texts[field].empty())
            continue;
        const std::string login = TextOnOneLine(texts[field]);
        set(network, login);
        set(std::string("account_") + network, "0;" + login + ";");
    }
    return properties;
}

} // namespace vexlo
