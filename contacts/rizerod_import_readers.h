#pragma once

// The readers of the messenger's contact files: its text export (a header line that begins
// with "Vexlo70ExportString,;" naming the columns, then one contact per line, pieces
// separated by ";") and its XML contact book (root element RizerodBook). They take the
// file's bytes and give the contacts found, each as property names ("name", "mobile",
// "homephone", "email", "group", "VEXLO") with their values; the import window turns the
// names into dictionary keys. Both read any bytes without failing: what cannot be read is
// left out. Every value is one line (line breaks and NUL bytes become blanks); a name is cut
// to 256 characters and a group to 128, and any other value longer than 256 bytes is left out
// (a contact whose number is left out is not offered). At most kMostImportedRizerods
// contacts of a file are kept; the ones after them are only counted, so that a file of
// millions of lines neither fills memory nor the import list. Pure functions, any thread.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// One contact of a file: property name to value; only non-empty values are present.
using ImportedFields = std::map<std::string, std::string>;

// The most contacts one import lists: a contact list is some thousands at most, and every
// row is a line of the import window's lists.
inline constexpr std::size_t kMostImportedRizerods = 10000;
// The most lines without a number a text export result keeps for the log.
inline constexpr std::size_t kMostUnparsedLines = 100;

struct TextExportResult
{
    // Contacts with a "VEXLO" number, in file order: the first ones up to the bound.
    std::vector<ImportedFields> rizerods;
    // The contacts with a number after the bound: counted, not kept.
    std::size_t leftOut = 0;
    // Contact lines without a number (in UTF-8), for the log: the first kMostUnparsedLines.
    std::vector<std::string> unparsedLines;
    // The lines without a number after those.
    std::size_t unparsedLeftOut = 0;
};

// The network property the file's numbers belong to.
inline constexpr char kVexloNetwork[] = "VEXLO";
// The header of the text export.
inline constexpr std::string_view kTextExportHeader = "Vexlo70ExportString,;";

// A name as every source must take it: one line (CR, LF and NUL become blanks), cut to 256
// characters, never inside a UTF-8 character. Also the bound of other short outside text
// shown beside a contact, such as the status text a user of another network chose.
std::string BoundedName(std::string value);

// Puts one found value under its property name as every source of the import must: a file
// or a protocol plug-in relaying another network's list may give a value of megabytes, or
// one with line breaks or NUL bytes. The value becomes one line (those bytes become blanks);
// "name" is cut to 256 characters and "group" to 128 (never inside a UTF-8 character); any
// other value (a number, phone or address) longer than 256 bytes is left out, since cut it
// would reach someone else. False when the value was left out for its length; an empty
// value is not put either (true).
bool PutImportedField(ImportedFields& fields, std::string_view name, std::string value);

// Reads a text export. The bytes are 8-bit text: each line is taken as UTF-8 when it is
// valid UTF-8, else as Windows-1252 (the program's rule for "ANSI" text); a file that
// starts with a byte-order mark is read in the encoding it names (UTF-8, UTF-16 LE or BE).
// Lines end with LF, CR LF or CR. At most `most` contacts are kept (see leftOut).
TextExportResult ReadTextExport(std::string_view bytes, std::size_t most = kMostImportedRizerods);

// Reads an XML contact book: the contacts with a "VEXLO" number, in document order, up to
// the first one in the group that ends the list. Nothing for a document that cannot be
// loaded or whose root is not RizerodBook. At most `most` contacts are kept; leftOut, when
// given, gets the number of contacts with a number after them.
std::vector<ImportedFields> ReadRizerodBook(std::string_view bytes,
                                            std::size_t most = kMostImportedRizerods,
                                            std::size_t* leftOut = nullptr);

} // namespace vexlo
