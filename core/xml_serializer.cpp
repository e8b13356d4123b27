#include "core/xml_serializer.h"

#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/session_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace vexlo {

namespace {

constexpr std::uint32_t kUploadHeadingId = 487;
constexpr std::uint32_t kExportedTextId = 465;
constexpr std::uint32_t kExportFailedTextId = 466;
constexpr std::uint32_t kImportRefusedTextId = 61400;
constexpr std::uint32_t kImportTooLargeTextId = 61579;
// "The file could not be imported: it holds none of this list's entries ..."
constexpr std::uint32_t kImportOtherListTextId = 61628;
// "The newest copy of this list could not be fetched from the server, so the list shows ..."
constexpr std::uint32_t kLocalCopyShownTextId = 61558;
// "The server's copy of this list could not be fetched, so the list is unchanged. ..."
constexpr std::uint32_t kServerCopyNotImportedTextId = 61559;
// "The server's copy of this list was not imported: your publication ..."
constexpr std::uint32_t kServerCopyDuringUploadTextId = 61583;

std::mutex g_chooserLock;

// The LocalCopyNotices alive now, and whether a list showed its local copy under them.
int g_localCopyBatches = 0;
bool g_localCopyToTell = false;
// The box saying so waits for the operator: the other lists of the same loss (a download
// ended with the link, the version questions dropped after it) reach here while it is open,
// and a second box would only repeat it.
bool g_localCopyBoxOpen = false;

void TellLocalCopyShown()
{
    if (g_localCopyBatches > 0) {
        g_localCopyToTell = true;
        return;
    }
    if (g_localCopyBoxOpen)
        return;
    g_localCopyBoxOpen = true;
    ShowMessageBoxById(kLocalCopyShownTextId, MB_OK, nullptr, kInformationHeadingId, true);
    g_localCopyBoxOpen = false;
}
XmlImportChooser* g_chooser = nullptr;

XmlImportChooser* Chooser()
{
    std::lock_guard lock(g_chooserLock);
    return g_chooser;
}

bool NameIs(const pugi::xml_node& node, const char* name)
{
    return EqualsIgnoringAsciiCase(node.name(), name);
}

// The text of an element's first child, unescaped.
std::string FirstChildText(const pugi::xml_node& element)
{
    std::string text = element.first_child().value();
    UnescapeField(text);
    return text;
}

pugi::xml_node FindRoot(const pugi::xml_document& document)
{
    return document.find_node(
        [](const pugi::xml_node& node) { return std::string_view(node.name()) == "root"; });
}

// Whether the text is a list's document read to its end: blanks alone are an empty file.
bool IsWholeListDocument(const std::string& text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    pugi::xml_document document;
    return document.load_buffer(text.data(), text.size()).status == pugi::status_ok &&
           FindRoot(document);
}

// Whether the two files hold the same bytes; false when either cannot be read.
bool SameBytes(const std::string& a, const std::string& b)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(a, error);
    if (error || std::filesystem::file_size(b, error) != size || error)
        return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

struct DamagedCopyAside
{
    std::string path; // empty when the copy is neither kept nor moved
    bool earlier = false;
};

// Moves the file to a free name "<file>.damaged<n>" beside it. A copy with the same bytes
// kept before (the server's own copy is the damaged one, fetched at every opening) is not
// kept once more: the file stays for the fetch to replace.
DamagedCopyAside KeepDamagedCopyAside(const std::string& path)
{
    constexpr int kMaxCopiesAside = 1000;
    for (int n = 1; n <= kMaxCopiesAside; ++n) {
        std::string aside = path + ".damaged" + std::to_string(n);
        std::error_code error;
        if (std::filesystem::exists(aside, error) || error) {
            if (!error && SameBytes(path, aside))
                return {std::move(aside), true};
            continue;
        }
        std::filesystem::rename(path, aside, error);
        if (error)
            return {};
        return {std::move(aside), false};
    }
    return {};
}

// A new empty file beside the local one for a download to land in; empty when none can be
// made. Each download has its own: two on their way at once never share one.
std::string ReserveDownloadPath(const std::string& localPath)
{
    std::string pattern = localPath + ".download-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        LogColor(kLogRed, "Cannot create a file beside %s", localPath.c_str());
        return {};
    }
    ::close(descriptor);
    // Listed until it is placed or removed: one that a killed run leaves is removed at the
    // next start instead of staying beside the document for ever.
    GetSessionServices().RegisterPartialFile(pattern);
    return pattern;
}

void AppendEscapedCdata(pugi::xml_node element, const std::string& text)
{
    if (text.empty())
        return;
    // Read back with UnescapeField, which still takes the old "%5E;" for "^": a literal one
    // must be written so that it comes back as typed.
    std::string escaped = text;
    EscapeStoredField(escaped);
    element.append_child(pugi::node_cdata).set_value(escaped.c_str());
}

} // namespace

// --- files ---------------------------------------------------------------------------------

bool WriteUtf8File(const std::string& path, std::string_view text)
{
    // Never rewritten in place: a full disk must not leave the list empty, and an upload
    // still reading the file must not send half of the new one.
    return WriteFileDurably(path, text, kSharedFileMode);
}

bool ReadUtf8File(const std::string& path, std::string& text)
{
    text.clear();
    // The list's name may stand for a pipe (whose opening would wait for a writer), a device
    // (read without end) or a file far larger than any list: none holds a list, and each is
    // refused before it can hold the opening or fill memory.
    std::string bytes;
    if (ReadChosenFile(path, kLargestLocalListBytes, bytes) != ChosenFileRead::kRead)
        return false;
    text = platform::IsValidUtf8(bytes) ? std::move(bytes) : platform::MakeValidUtf8(bytes);
    return true;
}

void ScanXmlVersion(std::string_view text, int& version)
{
    // Only the root's own start tag is read, attribute by attribute: the word "version" in a
    // title of a list whose root has no such attribute, followed anywhere later by a quoted
    // number ("type=\"4\""), or an attribute whose name merely ends in it, is no version.
    // Taken for one, it could pass the server's newer copy over at the opening.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = text.find("<root");
    while (at != std::string_view::npos && at + 5 < text.size() && !isSpace(text[at + 5]) &&
           text[at + 5] != '>' && text[at + 5] != '/')
        at = text.find("<root", at + 5);
    if (at == std::string_view::npos)
        return;
    at += 5;
    for (;;) {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size() || text[at] == '>' || text[at] == '/')
            return;
        const std::size_t nameStart = at;
        while (at < text.size() && !isSpace(text[at]) && text[at] != '=' && text[at] != '>' &&
               text[at] != '/')
            ++at;
        const std::string_view name = text.substr(nameStart, at - nameStart);
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size() || text[at] != '=')
            return;
        ++at;
        while (at < text.size() && isSpace(text[at]))
            ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return;
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos)
            return;
        if (name == "version") {
            int value = 0;
            if (std::from_chars(text.data() + at + 1, text.data() + close, value).ec == std::errc())
                version = value;
            return;
        }
        at = close + 1;
    }
}

void SetXmlImportChooser(XmlImportChooser* chooser)
{
    std::lock_guard lock(g_chooserLock);
    g_chooser = chooser;
}

// --- XMLHandler ----------------------------------------------------------------------------

XMLHandler::XMLHandler(XMLSerializer* serializer, bool quiet)
    : m_serializer(serializer), m_quiet(quiet)
{
}

namespace {

// Every download handler alive, its window's or one whose window closed. Main thread.
std::vector<XMLHandler*>& DownloadHandlers()
{
    static std::vector<XMLHandler*> handlers;
    return handlers;
}

} // namespace

XMLHandler::~XMLHandler()
{
    std::erase(DownloadHandlers(), this);
}

void XMLHandler::OvertakeDownloads(const std::string& localPath, const XMLSerializer* chooser)
{
    for (XMLHandler* handler : DownloadHandlers()) {
        if (handler->m_serializer != chooser && handler->m_localPath == localPath)
            handler->m_overtaken = true;
    }
}

void XMLHandler::SetDownload(std::string downloadPath, std::string localPath)
{
    if (!m_download)
        DownloadHandlers().push_back(this);
    m_download = true;
    m_downloadPath = std::move(downloadPath);
    m_localPath = std::move(localPath);
}

void XMLHandler::OnDownloaded(const std::string&, bool ok)
{
    // The copy replaces the local file only now, and only while it is still the list's: a
    // transfer that renamed it there itself would put the server's older copy under an
    // upload reading the file meanwhile, and under a file imported before, once its window
    // closed. A window closed without such a later choice still gets the newer copy.
    bool placed = false;
    if (ok && !m_superseded && !m_overtaken) {
        std::error_code error;
        std::filesystem::rename(m_downloadPath, m_localPath, error);
        if (error) {
            LogColor(kLogRed, "Cannot replace the file %s: %s", m_localPath.c_str(),
                     error.message().c_str());
        } else {
            placed = true;
            GetSessionServices().ForgetPartialFile(m_downloadPath);
        }
    }
    if (!placed)
        DiscardDownload();
    // Overtaken, the copy was to be dropped whether or not it came: the list reads the file
    // the other window's choice left, not the copy read when it opened.
    if (m_serializer)
        m_serializer->OnDownloadDone(m_superseded ? ok : m_overtaken || placed, !m_quiet,
                                     m_superseded);
    Done();
}

void XMLHandler::DiscardDownload()
{
    if (m_downloadPath.empty())
        return;
    std::error_code error;
    std::filesystem::remove(m_downloadPath, error);
    if (!std::filesystem::exists(m_downloadPath, error))
        GetSessionServices().ForgetPartialFile(m_downloadPath);
}

void XMLHandler::OnUploaded(const std::string&, bool ok)
{
    if (m_serializer)
        m_serializer->OnUploadDone(ok);
    if (!m_quiet)
        ShowMessageBoxById(ok ? kExportedTextId : kExportFailedTextId, MB_OK, nullptr,
                           kUploadHeadingId, !ok);
    Done();
}

void XMLHandler::OnVersion(int version, int)
{
    if (m_serializer)
        m_serializer->OnServerVersion(version);
    Done();
}

void XMLHandler::OnAbandoned()
{
    DiscardDownload();
    // A version question that no answer will reach (the link ended) would leave the
    // opening's list empty for good.
    if (m_serializer && !m_download)
        m_serializer->OnVersionUnanswered(this);
    Done();
}

void XMLHandler::Done()
{
    if (m_serializer)
        m_serializer->RemoveHandler(this);
    delete this;
}

// --- LocalCopyNotices ----------------------------------------------------------------------

LocalCopyNotices::LocalCopyNotices()
{
    ++g_localCopyBatches;
}

LocalCopyNotices::~LocalCopyNotices()
{
    if (--g_localCopyBatches > 0 || !g_localCopyToTell)
        return;
    g_localCopyToTell = false;
    TellLocalCopyShown();
}

// --- XMLSerializer -------------------------------------------------------------------------

XMLSerializer::~XMLSerializer()
{
    for (XMLHandler* handler : m_pending)
        handler->Detach();
    m_pending.clear();
}

void XMLSerializer::SetFileName(const std::string& fileName)
{
    m_fileName = fileName;
    std::string folder = GetProgramFolder(kAccountXmlFolder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    m_localPath = folder + fileName;
    m_serverPath = GetServerXmlPath(fileName);
}

XMLHandler* XMLSerializer::AddHandler(bool quiet)
{
    auto* handler = new XMLHandler(this, quiet);
    m_pending.insert(m_pending.begin(), handler);
    return handler;
}

void XMLSerializer::RemoveHandler(XMLHandler* handler)
{
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), handler), m_pending.end());
}

bool XMLSerializer::Load()
{
    if (m_localPath.empty())
        return false;
    m_version = 0;
    m_text.clear();
    m_localCopyDamaged = false;
    m_damagedRowsShown = false;
    if (ReadUtf8File(m_localPath, m_text) && !m_text.empty()) {
        if (IsWholeListDocument(m_text)) {
            ScanXmlVersion(m_text, m_version);
        } else {
            // A copy cut short or overwritten (a crash, a full disk, another program) keeps
            // the version of the whole list it was: taken at its word, the rows it lost would
            // be gone from the server too with the next change. It counts as no copy, so the
            // server's is fetched, and it goes aside rather than under the next save.
            m_localCopyDamaged = true;
            const DamagedCopyAside aside = KeepDamagedCopyAside(m_localPath);
            if (aside.path.empty())
                LogColor(kLogRed, "%s is damaged and could not be kept aside", m_localPath.c_str());
            else if (aside.earlier)
                LogColor(kLogRed, "%s is damaged: already kept as %s", m_localPath.c_str(),
                         aside.path.c_str());
            else
                LogColor(kLogRed, "%s is damaged: kept as %s", m_localPath.c_str(),
                         aside.path.c_str());
        }
    }
    // Also when nothing will answer: the list stays without the local copy, which a write
    // must then keep.
    m_loadAwaited = true;
    XMLHandler* handler = AddHandler(true);
    if (!GetSessionServices().RequestXmlVersion(m_serverPath, handler)) {
        // Nothing will answer this one.
        RemoveHandler(handler);
        delete handler;
    }
    return true;
}

bool XMLSerializer::Download()
{
    return StartDownload(true);
}

bool XMLSerializer::StartDownload(bool quiet)
{
    std::string downloadPath = ReserveDownloadPath(m_localPath);
    if (downloadPath.empty())
        return false;
    XMLHandler* handler = AddHandler(quiet);
    handler->SetDownload(downloadPath, m_localPath);
    if (GetSessionServices().StartDownload(downloadPath, m_serverPath, handler))
        return true;
    RemoveHandler(handler);
    handler->DiscardDownload();
    delete handler;
    return false;
}

bool XMLSerializer::LoadLocalFile()
{
    if (m_localPath.empty())
        return false;
    m_version = 0;
    std::string text;
    if (!ReadUtf8File(m_localPath, text))
        return false;
    Parse(text);
    return true;
}

bool XMLSerializer::Save()
{
    if (m_localPath.empty())
        return false;
    if (WriteUtf8File(m_localPath, Write()))
        return true;
    LogColor(kLogRed, "Cannot write %s", m_localPath.c_str());
    return false;
}

bool XMLSerializer::CanRaiseVersion() const
{
    // A version at the top of the range cannot be raised: a wrapped one would sit below every
    // copy there is, and no colleague would ever fetch what was reported as published. The
    // server's number is whatever it sent.
    return std::max(m_version, m_serverVersion) < std::numeric_limits<int>::max();
}

bool XMLSerializer::HoldsDamagedCopyOnly() const
{
    return m_damagedRowsShown || (m_loadAwaited && m_localCopyDamaged);
}

bool XMLSerializer::Upload()
{
    if (HoldsDamagedCopyOnly()) {
        LogColor(kLogRed, "%s not uploaded: the list holds a damaged copy's rows only",
                 m_fileName.c_str());
        return false;
    }
    if (!CanRaiseVersion()) {
        LogColor(kLogRed, "%s not uploaded: its version cannot be raised", m_fileName.c_str());
        return false;
    }
    // An imported older file must still reach the others: they fetch only a version above
    // the one the server holds.
    m_versionBeforeUpload = m_version;
    m_version = std::max(m_version, m_serverVersion) + 1;
    if (!Save()) {
        // Nothing was written: nothing goes to the server either.
        m_version = m_versionBeforeUpload;
        return false;
    }
    XMLHandler* handler = AddHandler(false);
    handler->SetUpload();
    if (!GetSessionServices().StartUpload(m_localPath, m_fileName, handler, true)) {
        RemoveHandler(handler);
        delete handler;
        UndoVersionRaise();
        return false;
    }
    // What goes to the server now is the newest copy there is: a download asked for before
    // (the opening's older server copy, an import from the server) would move the copy it
    // brings over the local file and read it, the version going back down. Its copy is
    // dropped instead.
    for (XMLHandler* pending : m_pending) {
        if (pending->IsDownload())
            pending->Supersede();
    }
    XMLHandler::OvertakeDownloads(m_localPath, this);
    if (m_loadAwaited) {
        // The wait ends with what was sent: the local copy's items, then the rows made
        // meanwhile, under the version just raised.
        const std::string text = m_text;
        const int published = m_version;
        ReadLoadAnswer([&] {
            Parse(text);
            m_version = published;
        });
    }
    return true;
}

void XMLSerializer::UndoVersionRaise()
{
    m_version = m_versionBeforeUpload;
    Save();
}

bool XMLSerializer::Import(void* parent)
{
    XmlImportChooser* chooser = Chooser();
    std::string fileName;
    if (!chooser || !chooser->ChooseImport(parent, fileName))
        return false;
    if (fileName.empty()) {
        // The opening's download of the server's copy is on its way and will be read.
        if (m_loadAwaited && IsDownloadAwaited())
            return true;
        // A publication still on its way may not have read the local file yet: the server's
        // copy, still the older one, would be moved over it first and sent back to the server
        // in place of what was published.
        if (std::any_of(m_pending.begin(), m_pending.end(),
                        [](const XMLHandler* handler) { return handler->IsUpload(); })) {
            ShowMessageBoxById(kServerCopyDuringUploadTextId, MB_OK, parent, kInformationHeadingId,
                               true);
            return false;
        }
        // Without the link nothing comes: the list stays as it is, and the operator hears why.
        if (!StartDownload(false)) {
            ShowMessageBoxById(kServerCopyNotImportedTextId, MB_OK, parent, kInformationHeadingId,
                               true);
            return false;
        }
        // The list may still wait for the opening's document: it keeps waiting, so that
        // rows made meanwhile keep the local copy's items in the file and stay beside the
        // server's copy when it is read. That read ends the wait, and a late answer to the
        // opening then reads nothing over it.
        return true;
    }
    // A pipe or a device is refused unread: its size cannot be known before, and reading it
    // could hold the window or fill memory.
    std::string text;
    const ChosenFileRead read = ReadChosenFile(fileName, kLargestXmlImportBytes, text);
    if (read == ChosenFileRead::kTooLarge) {
        LogColor(kLogRed, "Import of %s refused: larger than %ju bytes", fileName.c_str(),
                 kLargestXmlImportBytes);
        ShowMessageBoxById(kImportTooLargeTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    if (read == ChosenFileRead::kRead && !platform::IsValidUtf8(text))
        text = platform::MakeValidUtf8(text);
    pugi::xml_document document;
    if (read != ChosenFileRead::kRead || !document.load_buffer(text.data(), text.size()) ||
        !FindRoot(document)) {
        // A wrong file must not empty the list and its local copy.
        LogColor(kLogRed, "Import of %s refused: no XML document with \"root\"", fileName.c_str());
        ShowMessageBoxById(kImportRefusedTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    // Another list's file (the aliases chosen for the canned responses) is a "root" document
    // too, but the list would read none of it: it would be emptied, its local copy with it,
    // and the import pass for done. A "root" without elements is an empty list's file.
    bool foreign = false;
    for (const pugi::xml_node& element : FindRoot(document).children()) {
        if (element.type() != pugi::node_element)
            continue;
        if (IsItemElement(element)) {
            foreign = false;
            break;
        }
        foreign = true;
    }
    if (foreign) {
        LogColor(kLogRed, "Import of %s refused: none of the list's items in it", fileName.c_str());
        ShowMessageBoxById(kImportOtherListTextId, MB_OK, parent, kInformationHeadingId, true);
        return false;
    }
    // The list shows what its local copy holds: an import the copy cannot take (a full or
    // read-only disk) would be gone at the next start without a word.
    if (!WriteUtf8File(m_localPath, text)) {
        ShowFileNotWritten(m_localPath, parent);
        return false;
    }
    m_loadAwaited = false;
    m_text.clear();
    // A download still on its way (the opening's newer server copy, or an earlier import
    // from the server) would move its copy over the local file when it ends: the operator's
    // choice is the later one, and the copy is dropped.
    for (XMLHandler* handler : m_pending) {
        if (handler->IsDownload())
            handler->Supersede();
    }
    XMLHandler::OvertakeDownloads(m_localPath, this);
    Parse(text);
    return true;
}

bool XMLSerializer::Export(void* parent)
{
    XmlImportChooser* chooser = Chooser();
    std::string fileName;
    if (!chooser || !chooser->ChooseExport(parent, fileName))
        return false;
    if (WriteUtf8File(fileName, Write()))
        return true;
    ShowFileNotWritten(fileName, parent);
    return false;
}

void XMLSerializer::Parse(const std::string& text)
{
    pugi::xml_document document;
    document.load_buffer(text.data(), text.size());
    pugi::xml_node root = FindRoot(document);
    const int version = root ? root.attribute("version").as_int(0) : 0;
    pugi::xml_document empty;
    ReadItems(root ? root : empty.append_child("root"));
    m_version = version;
    m_damagedRowsShown = false;
    if (m_loadListener)
        m_loadListener->AfterItemsRead();
}

std::string XMLSerializer::Write()
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child("root");
    root.append_attribute("version") = std::to_string(m_version).c_str();
    if (m_loadAwaited && !m_text.empty()) {
        // The list does not show the local copy yet: its items stay, the rows made since
        // follow them.
        pugi::xml_document local;
        local.load_buffer(m_text.data(), m_text.size());
        if (const pugi::xml_node localRoot = FindRoot(local)) {
            for (pugi::xml_node item : localRoot.children())
                root.append_copy(item);
        }
    }
    WriteItems(root);
    std::ostringstream out;
    document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

template <typename Read> void XMLSerializer::ReadLoadAnswer(Read read)
{
    // Cleared first: from here on the list shows the document, and the writes made after
    // the read (keeping the operator's rows) take the list alone.
    m_loadAwaited = false;
    m_text.clear();
    if (m_loadListener)
        m_loadListener->BeforeLoadRead();
    read();
    if (m_loadListener)
        m_loadListener->AfterLoadRead();
}

void XMLSerializer::ReadLocalCopy(bool serverCopyUnread)
{
    const std::string text = m_text;
    // A damaged copy's root still names the version of the whole list it was: kept with its
    // rows, the next save would make it current at every later opening, and the rows it lost
    // would not come back from the server.
    const bool damaged = m_localCopyDamaged;
    ReadLoadAnswer([&] {
        Parse(text);
        if (damaged)
            m_version = 0;
    });
    m_damagedRowsShown = damaged && serverCopyUnread;
}

void XMLSerializer::OnServerVersion(int version)
{
    m_serverVersion = version;
    if (!m_loadAwaited)
        return;
    // An import from the server already on its way brings that copy and ends the wait, also
    // when the server's copy is not newer: read now, the local copy would end it, and the
    // import would then replace the rows kept with it. A second download would move its
    // copy over the rows kept after that read.
    if (IsDownloadAwaited())
        return;
    if (version > m_version) {
        if (!Download())
            OnDownloadDone(false, false);
        return;
    }
    // A damaged copy counts as version 0: it is read here only when the server has no copy,
    // which its rows then take nothing from.
    ReadLocalCopy(false);
}

void XMLSerializer::OnVersionUnanswered(const XMLHandler* handler)
{
    // A later Load's question still has its answer to come.
    const bool otherQuestion =
        std::any_of(m_pending.begin(), m_pending.end(), [&](const XMLHandler* pending) {
            return pending != handler && !pending->IsDownload();
        });
    if (!m_loadAwaited || otherQuestion || IsDownloadAwaited())
        return;
    // The list shows the local copy. The operator hears why when the link is gone and a
    // window shows the list (the main window's own aliases have no one to tell); a newer
    // question of the same document on a live link is not a failure of this one.
    const bool shown = m_loadListener != nullptr;
    ReadLocalCopy(true);
    if (shown && !GetSessionServices().IsSignedIn())
        TellLocalCopyShown();
}

bool XMLSerializer::IsDownloadAwaited() const
{
    return std::any_of(m_pending.begin(), m_pending.end(), [](const XMLHandler* handler) {
        return handler->IsDownload() && !handler->IsSuperseded();
    });
}

void XMLSerializer::OnDownloadDone(bool ok, bool imported, bool superseded)
{
    // The list and its file hold the operator's later choice; the copy was dropped.
    if (superseded)
        return;
    if (!ok) {
        // The file stays as it was. A list still waiting for the opening's document would
        // otherwise stay empty for good: it shows the local copy, and the next opening asks
        // again.
        if (m_loadAwaited) {
            ReadLocalCopy(true);
            TellLocalCopyShown();
        } else if (imported) {
            ShowMessageBoxById(kServerCopyNotImportedTextId, MB_OK, nullptr, kInformationHeadingId,
                               true);
        }
        return;
    }
    if (m_loadAwaited)
        ReadLoadAnswer([&] { LoadLocalFile(); });
    else
        LoadLocalFile();
}

void XMLSerializer::OnUploadDone(bool ok)
{
    if (!ok)
        UndoVersionRaise();
    else
        m_serverVersion = m_version;
}

// --- the tree reader ------------------------------------------------------------------------

namespace {

// rowDepth: the levels of folder rows this element's rows stand below the parent the reader
// started with. A folder row made here holds what follows it in the element, one level
// deeper: an element of many titles, each before a child node, nests its rows as deep as
// many nested nodes would. Rows are cut at kXmlTreeMaxDepth levels as the nodes are, so what
// is read is written back within the depth every reader follows, and no row is lost on the
// next read (nor nests deep enough to exhaust the stack of the writer and the list).
XmlTreeSink::Row ReadTreeElement(pugi::xml_node element, XmlTreeSink& sink, XmlTreeSink::Row parent,
                                 int depth, int rowDepth, int& skipped)
{
    const pugi::xml_attribute type = element.attribute("type");
    const int kind = type ? type.as_int(0) : 0;
    const bool folder = kind == 0 || kind == 1 || kind == 2;
    std::string title;
    std::string content;
    bool haveTitle = false;
    auto addRow = [&] {
        if (rowDepth >= kXmlTreeMaxDepth) {
            ++skipped;
        } else if (folder) {
            parent = sink.AddTreeFolder(title, content, parent);
            ++rowDepth;
        } else {
            sink.AddTreeItem(title, content, parent);
        }
        haveTitle = false;
        title.clear();
    };
    // Siblings are walked in a loop; only nesting recurses, and only kXmlTreeMaxDepth deep.
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child, "content")) {
            content = FirstChildText(child);
        } else if (NameIs(child, "title")) {
            title = FirstChildText(child);
            haveTitle = true;
        } else if (NameIs(child, "node")) {
            if (haveTitle)
                addRow();
            if (depth >= kXmlTreeMaxDepth || rowDepth >= kXmlTreeMaxDepth) {
                ++skipped;
                continue;
            }
            ReadTreeElement(child, sink, parent, depth + 1, rowDepth, skipped);
        }
    }
    if (haveTitle)
        addRow();
    return parent;
}

} // namespace

XmlTreeSink::Row ReadXmlTreeNode(pugi::xml_node element, XmlTreeSink& sink, XmlTreeSink::Row parent,
                                 int depth, int& skipped)
{
    return ReadTreeElement(element, sink, parent, depth, 0, skipped);
}

namespace {

void LogSkipped(const std::string& fileName, int skipped)
{
    if (skipped > 0)
        LogColor(kLogRed, "%s: %d nodes nested deeper than %d levels skipped", fileName.c_str(),
                 skipped, kXmlTreeMaxDepth);
}

class AnswersSink final : public XmlTreeSink
{
public:
    explicit AnswersSink(AnswersOwner& owner) : m_owner(owner) {}
    Row AddTreeFolder(const std::string& title, const std::string& content, Row parent) override
    {
        return m_owner.AddGroupRow(title, content, parent);
    }
    void AddTreeItem(const std::string& title, const std::string& content, Row parent) override
    {
        m_owner.AddResponseRow(parent, title, content);
    }

private:
    AnswersOwner& m_owner;
};

class UrlsSink final : public XmlTreeSink
{
public:
    explicit UrlsSink(UrlsOwner& owner) : m_owner(owner) {}
    Row AddTreeFolder(const std::string& title, const std::string& content, Row parent) override
    {
        return m_owner.AddFolderRow(title, content, parent);
    }
    void AddTreeItem(const std::string& title, const std::string& content, Row parent) override
    {
        m_owner.AddUrlRow(content, title, parent);
    }

private:
    UrlsOwner& m_owner;
};

} // namespace

// --- AnswersSerializer ---------------------------------------------------------------------

AnswersSerializer::AnswersSerializer(AnswersOwner* owner) : m_owner(owner)
{
    SetFileName("mesg.xml");
}

void AnswersSerializer::WriteNode(pugi::xml_node parent, const XmlTreeRow& row)
{
    pugi::xml_node node = parent.append_child("node");
    node.append_attribute("type") = row.folder ? "0" : "4";
    AppendEscapedCdata(node.append_child("title"), row.title);
    if (!row.content.empty())
        AppendEscapedCdata(node.append_child("content"), row.content);
    for (const XmlTreeRow& child : row.children)
        WriteNode(node, child);
}

void AnswersSerializer::ReadItems(pugi::xml_node root)
{
    if (!m_owner)
        return;
    m_owner->RemoveAllRows();
    m_skipped = 0;
    ReadNode(root, nullptr, 0);
    LogSkipped(GetFileName(), m_skipped);
}

void AnswersSerializer::WriteItems(pugi::xml_node root)
{
    if (!m_owner)
        return;
    for (const XmlTreeRow& row : m_owner->GetRows())
        WriteNode(root, row);
}

bool AnswersSerializer::IsItemElement(const pugi::xml_node& element) const
{
    return NameIs(element, "node");
}

AnswersOwner::Row AnswersSerializer::ReadNode(pugi::xml_node element, AnswersOwner::Row parent,
                                              int depth)
{
    AnswersSink sink(*m_owner);
    return ReadXmlTreeNode(element, sink, parent, depth, m_skipped);
}

// --- UrlsSerializer ------------------------------------------------------------------------

UrlsSerializer::UrlsSerializer(UrlsOwner* owner) : m_owner(owner)
{
    SetFileName("url.xml");
}

void UrlsSerializer::ReadItems(pugi::xml_node root)
{
    if (!m_owner)
        return;
    m_owner->RemoveAllRows();
    m_skipped = 0;
    ReadNode(root, nullptr, 0);
    LogSkipped(GetFileName(), m_skipped);
}

void UrlsSerializer::WriteItems(pugi::xml_node root)
{
    if (!m_owner)
        return;
    for (const XmlTreeRow& row : m_owner->GetRows())
        AnswersSerializer::WriteNode(root, row);
}

bool UrlsSerializer::IsItemElement(const pugi::xml_node& element) const
{
    return NameIs(element, "node");
}

UrlsOwner::Row UrlsSerializer::ReadNode(pugi::xml_node element, UrlsOwner::Row parent, int depth)
{
    UrlsSink sink(*m_owner);
    return ReadXmlTreeNode(element, sink, parent, depth, m_skipped);
}

} // namespace vexlo
