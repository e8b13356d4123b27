#include "contacts/rizerod_import_readers.h"

#include "platform/text/text.h"

#include <pugixml.hpp>

#include <unordered_set>

namespace vexlo {

namespace {

// The contact book's group of contacts that are no longer listed: reading stops at the
// first contact in it.
constexpr std::string_view kStopGroupId = "00000000-0000-0000-0000-000000000001";
// The contact book's "no group".
constexpr std::string_view kNoGroupId = "00000000-0000-0000-0000-000000000000";

// Cuts at every ";", keeping empty pieces (an empty text gives one empty piece).
std::vector<std::string> SplitPieces(std::string_view line, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(line.substr(start));
            return pieces;
        }
        pieces.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// The lines of the bytes, without their LF, CR LF or CR ends.
std::vector<std::string_view> SplitLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// Every value becomes one line of at most a name's length before it is listed and stored.
// Names and groups are cut there (the group to what the group box takes); a number, phone or
// address that long is no number at all, and cut it would reach someone else: it is left out.
constexpr std::size_t kLongestName = 256;
constexpr std::size_t kLongestGroup = 128;
constexpr std::size_t kLongestNumber = 256;

// The start of a UTF-8 text of at most that many characters.
std::string_view FirstCharacters(std::string_view text, std::size_t characters)
{
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && count++ == characters)
            break;
    }
    return text.substr(0, at);
}

// The names of the header's columns: a contact line's piece that is one of them is passed
// over. Looked up once per piece, so a file naming many columns reads in linear time.
using HeaderNames = std::unordered_set<std::string>;

// One contact line; false when it is no contact line at all (too short, or an "i" line).
bool ReadContactLine(const std::string& line, const HeaderNames& headerNames,
                     ImportedFields& fields)
{
    const std::vector<std::string> pieces = SplitPieces(line, ';');
    if (pieces.size() < 6 || (pieces.size() == 7 && pieces[0] == "i"))
        return false;
    std::string name = pieces[3];
    if (name.empty()) {
        name = pieces[0];
        if (!pieces[0].empty())
            name += ' ';
        name += pieces[1];
        if (name.empty())
            name = pieces[2];
    }
    PutImportedField(fields, "name", std::move(name));
    PutImportedField(fields, "mobile", pieces[4]);
    if (!pieces[5].empty())
        PutImportedField(fields, "group", pieces[5].substr(0, pieces[5].find(',')));
    for (std::size_t at = 6; at < pieces.size(); ++at) {
        if (headerNames.contains(pieces[at]))
            continue;
        PutImportedField(fields, kVexloNetwork, pieces[at].empty() ? pieces[at - 1] : pieces[at]);
        if (at + 1 < pieces.size())
            PutImportedField(fields, "email", pieces[at + 1]);
        break;
    }
    return true;
}

// A value of the book; bytes that are no UTF-8 (a book saved in a code page without saying
// so) are read by the ANSI rule, like the text export.
std::string ChildText(const pugi::xml_node& node, const char* name)
{
    return platform::AnsiToUtf8(node.child(name).text().as_string());
}

// The text of a file that starts with a byte-order mark, in UTF-8 without the mark: an
// export saved as "Unicode" or "UTF-8" by a Windows editor starts with one, and read as
// 8-bit text its header would go unseen (every line then taking a column name for its
// number) and UTF-16 would give names and numbers full of NUL bytes. Without a mark the
// bytes stay as they are.
std::string WithoutByteOrderMark(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF"))
        return std::string(bytes);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // A last odd byte is half a character: it is left out.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto low = static_cast<unsigned char>(bytes[little ? at : at + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
        units.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    return platform::Utf16ToUtf8(units);
}

// Line breaks and NUL bytes become blanks.
void MakeOneLine(std::string& value)
{
    for (char& c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
}

} // namespace

std::string BoundedName(std::string value)
{
    MakeOneLine(value);
    return std::string(FirstCharacters(value, kLongestName));
}

bool PutImportedField(ImportedFields& fields, std::string_view name, std::string value)
{
    MakeOneLine(value);
    if (name == "name")
        value = std::string(FirstCharacters(value, kLongestName));
    else if (name == "group")
        value = std::string(FirstCharacters(value, kLongestGroup));
    else if (value.size() > kLongestNumber)
        return false;
    if (!value.empty())
        fields[std::string(name)] = std::move(value);
    return true;
}

TextExportResult ReadTextExport(std::string_view bytes, std::size_t most)
{
    TextExportResult result;
    HeaderNames headerNames;
    bool first = true;
    const std::string text = WithoutByteOrderMark(bytes);
    for (const std::string_view raw : SplitLines(text)) {
        const std::string line = platform::AnsiToUtf8(raw);
        if (first && line.starts_with(kTextExportHeader)) {
            first = false;
            const std::vector<std::string> pieces = SplitPieces(line, ';');
            for (std::size_t at = 1; at < pieces.size(); ++at) {
                // Each name ends with a "," of its own; an empty piece names nothing.
                if (!pieces[at].empty())
                    headerNames.insert(pieces[at].substr(0, pieces[at].size() - 1));
            }
            continue;
        }
        first = false;
        ImportedFields fields;
        if (!ReadContactLine(line, headerNames, fields))
            continue;
        if (!fields.contains(kVexloNetwork)) {
            if (result.unparsedLines.size() < kMostUnparsedLines)
                result.unparsedLines.push_back(line);
            else
                ++result.unparsedLeftOut;
        } else if (result.rizerods.size() < most) {
            result.rizerods.push_back(std::move(fields));
        } else {
            ++result.leftOut;
        }
    }
    return result;
}

std::vector<ImportedFields> ReadRizerodBook(std::string_view bytes, std::size_t most,
                                            std::size_t* leftOut)
{
    std::vector<ImportedFields> rizerods;
    if (leftOut)
        *leftOut = 0;
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size()))
        return rizerods;
    const pugi::xml_node book = document.child("RizerodBook");
    if (!book)
        return rizerods;
    std::map<std::string, std::string> groups;
    for (const pugi::xml_node group : book.child("Groups").children("Group")) {
        std::string id = ChildText(group, "Id");
        std::string name = ChildText(group, "Name");
        if (!id.empty() && !name.empty())
            groups.emplace(std::move(id), std::move(name));
    }
    for (const pugi::xml_node rizerod : book.child("Rizerods").children("Rizerod")) {
        const std::string groupId = ChildText(rizerod.child("Groups"), "GroupId");
        if (groupId == kStopGroupId)
            break;
        ImportedFields fields;
        std::string name = ChildText(rizerod, "ShowName");
        if (name.empty()) {
            name = ChildText(rizerod, "FirstName");
            if (!name.empty())
                name += ' ';
            name += ChildText(rizerod, "LastName");
        }
        PutImportedField(fields, "name", std::move(name));
        PutImportedField(fields, kVexloNetwork, ChildText(rizerod, "VexloNumber"));
        PutImportedField(fields, "mobile", ChildText(rizerod, "MobilePhone"));
        PutImportedField(fields, "homephone", ChildText(rizerod, "HomePhone"));
        PutImportedField(fields, "email", ChildText(rizerod, "Email"));
        if (!groupId.empty() && groupId != kNoGroupId) {
            if (const auto found = groups.find(groupId); found != groups.end())
                PutImportedField(fields, "group", found->second);
        }
        if (!fields.contains(kVexloNetwork))
            continue;
        if (rizerods.size() < most)
            rizerods.push_back(std::move(fields));
        else if (leftOut)
            ++*leftOut;
    }
    return rizerods;
}

} // namespace vexlo
