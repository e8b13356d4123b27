#pragma once

// The lists that all operators of an account share and the server keeps as small XML
// documents (predefined URLs "url.xml", URL aliases "alias.xml", canned responses
// "mesg.xml"). Each operator keeps a local copy in the account's XML folder, compares its
// version with the server's when the list opens, downloads the server's copy when that one
// is newer, and uploads an edited list with the version raised by one. XMLSerializer is the
// common machinery; each document derives from it and reads and writes its items.
//
// Document: UTF-8 without byte-order mark, the declaration, then "root" with the attribute
// "version" and the items below it.
//
// A version raised for an upload that failed, or could not start, is lowered again and
// written back into the local file, so the next server version is still fetched.
//
// Until Load's document is read into the list, the list holds only what the operator made
// meanwhile: a write then keeps the local copy's items before those rows, so that the file
// never loses what the list was about to show. An import from a file made meanwhile
// replaces the list as the operator chose: the late answer then only tells the server's
// version, and a download still on its way leaves the list and its file as imported. An
// import from the server made meanwhile is the opening's document: it ends the wait when it
// is read, keeping those rows. A publication made meanwhile ends the wait with what it sent,
// and a download then still on its way leaves the list and its file as published. Main
// thread.

#include "core/remote.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class XMLSerializer;

// Writes the UTF-8 text as the file's whole content, through a temporary file renamed over
// it; false on any file error, the old file then as it was.
bool WriteUtf8File(const std::string& path, std::string_view text);
// The file's bytes as UTF-8 text (bad sequences replaced); false, text empty, when it
// cannot be read, is no regular file (a pipe, a device, a folder: refused without waiting
// on it) or is larger than kLargestLocalListBytes.
bool ReadUtf8File(const std::string& path, std::string& text);
// The number in the "version" attribute of the first "root" start tag (quoted either way);
// the version is left as it was when any piece is missing.
void ScanXmlVersion(std::string_view text, int& version);

// The completion of one request of a serializer: a version question, a download or an
// upload. Lives from its request to its one completion; a serializer that goes first
// detaches it. A quiet handler (loads, downloads) shows no message.
class XMLHandler final : public IXMLRemote
{
public:
    XMLHandler(XMLSerializer* serializer, bool quiet);

    void OnDownloaded(const std::string& name, bool ok) override;
    void OnUploaded(const std::string& name, bool ok) override;
    void OnVersion(int version, int second) override;
    void OnAbandoned() override;

    void Detach() { m_serializer = nullptr; }
    // A download's handler: the transfer writes the server's copy into the file beside the
    // local one, which the completion moves over the local file, on the main thread, unless
    // the download was superseded meanwhile.
    void SetDownload(std::string downloadPath, std::string localPath);
    bool IsDownload() const { return m_download; }
    // An upload's handler: until it ends, the upload may still read the local file.
    void SetUpload() { m_upload = true; }
    bool IsUpload() const { return m_upload; }
    // The operator imported a file or published the list after this download started: the
    // copy it brings is no longer the list's and never reaches the local file.
    void Supersede() { m_superseded = true; }
    bool IsSuperseded() const { return m_superseded; }

    // Removes the file the download writes into, if any.
    void DiscardDownload();
    // The downloads into the local path still on their way for other documents of the file
    // (a window closed meanwhile, the main window's own copy of the aliases): the operator's
    // later choice outlasts them as it does the list's own. Such a copy never reaches the
    // file; a document still open reads the file instead when its download ends, also when
    // it failed. Main thread.
    static void OvertakeDownloads(const std::string& localPath, const XMLSerializer* chooser);

    ~XMLHandler() override;

private:
    // Leaves the serializer's pending list and deletes the handler.
    void Done();

    XMLSerializer* m_serializer;
    bool m_quiet;
    bool m_download = false;
    bool m_upload = false;
    bool m_superseded = false;
    bool m_overtaken = false; // by another document's choice
    std::string m_downloadPath;
    std::string m_localPath;
};

// The largest file an import takes: the server hands no document above this size to the
// other operators, and a real list is a small fraction of it. A larger file (a video or a
// disk image chosen by mistake) is refused before it is read whole into memory.
inline constexpr std::uintmax_t kLargestXmlImportBytes = 8 * 1024 * 1024;

// The largest local copy of a list that is read. Far above any real list (the server keeps
// none above kLargestXmlImportBytes), so a copy that grew is still read; a file larger than
// this is no list, and reading it whole would only fill memory.
inline constexpr std::uintmax_t kLargestLocalListBytes = 256 * 1024 * 1024;

// The choices of the "Import data" window: a file, or the server's copy (empty name). The
// administration windows install the real dialog; without one an import is cancelled.
class XmlImportChooser
{
public:
    virtual ~XmlImportChooser() = default;
    // False for Cancel; otherwise fileName is the chosen file, empty for the server.
    virtual bool ChooseImport(void* parent, std::string& fileName) = 0;
    // False for Cancel; otherwise the file to export to.
    virtual bool ChooseExport(void* parent, std::string& fileName) = 0;
};
// Borrowed; null removes it.
void SetXmlImportChooser(XmlImportChooser* chooser);

// While one lives (a lost link ending the version questions of every list waiting for one),
// the lists that show their local copy for it are told so in one box, when it ends: one loss
// is one message, not one per window. Main thread.
class LocalCopyNotices final
{
public:
    LocalCopyNotices();
    ~LocalCopyNotices();
    LocalCopyNotices(const LocalCopyNotices&) = delete;
    LocalCopyNotices& operator=(const LocalCopyNotices&) = delete;
};

// Told around the reading of the document that Load asked for. Its answer may come late,
// after the operator made rows in the list: those are the listener's to keep, as the read
// replaces the list.
class XmlLoadListener
{
public:
    virtual ~XmlLoadListener() = default;
    virtual void BeforeLoadRead() = 0;
    virtual void AfterLoadRead() = 0;
    // After every reading of the document into the list, whatever asked for it (Load's answer,
    // an import, a download): the list's own view of its rows, such as a filter, is then
    // applied to the rows read.
    virtual void AfterItemsRead() {}
};

class XMLSerializer
{
public:
    XMLSerializer() = default;
    // Detaches every pending handler: a later completion changes nothing here.
    virtual ~XMLSerializer();
    XMLSerializer(const XMLSerializer&) = delete;
    XMLSerializer& operator=(const XMLSerializer&) = delete;

    // The document's file name; the local path is the account's XML folder with it, the
    // server path the account's XML path.
    void SetFileName(const std::string& fileName);
    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetLocalPath() const { return m_localPath; }
    const std::string& GetServerPath() const { return m_serverPath; }
    int GetVersion() const { return m_version; }
    // The version the server last said it holds; -1 before it answered.
    int GetServerVersion() const { return m_serverVersion; }

    // Reads the local copy's version and asks the server for its own; the list is filled
    // when the answer arrives (from the local copy, or from a download of a newer one; when
    // that one does not come, from the local copy, the operator told). False without a local
    // path.
    bool Load();
    // Downloads the server's copy over the local one and reads it when it arrived.
    bool Download();
    // Reads the local file into the list; false when it cannot be read.
    bool LoadLocalFile();
    // Writes the list into the local file; false when the write failed.
    bool Save();
    // Saves and uploads with the version one above both the list's and the server's last
    // known one, so that the others fetch it even after an older file was imported. A
    // failed save uploads nothing; then, and when the upload cannot start or fails, the
    // version goes back to what it was (and into the local file). Nothing is saved or sent
    // while the version cannot be raised. Once the upload started, a download asked for
    // before it no longer changes the list or its file, and a list still waiting for
    // Load's document shows what was sent.
    bool Upload();
    // Whether the list holds what could be read of a damaged local copy while the server's
    // copy was not read (nor was it known that there is none): published, those rows would
    // take the place of the server's whole list. Upload refuses then.
    bool HoldsDamagedCopyOnly() const;
    // Whether an upload can raise the version above both the list's and the server's.
    bool CanRaiseVersion() const;
    // A file's copy (written over the local file and read, nothing uploaded) or the
    // server's (Download; a server's copy that cannot come is told, the list left as it
    // is; while an upload of the list is on its way the server's copy is not asked for,
    // the operator told). False for Cancel, for a file that cannot be read, is larger
    // than kLargestXmlImportBytes or holds no "root" document, for a "root" whose elements
    // are none of the document's items (another list's file), and when the local file cannot
    // be written (the operator is told; the list and the local file stay).
    bool Import(void* parent);
    // The list into a file the operator chooses; false for Cancel or a failed write (the
    // operator is told; a file of that name stays as it was).
    bool Export(void* parent);
    // Reads a document's text: its version and its items (an empty list for a text that is
    // no document).
    void Parse(const std::string& text);
    // The document's text.
    std::string Write();

    // Borrowed; null removes it.
    void SetLoadListener(XmlLoadListener* listener) { m_loadListener = listener; }
    // Load's document is not read into the list yet: the answer is awaited, or never came.
    bool IsLoadAwaited() const { return m_loadAwaited; }

    // Requests not answered yet (newest first).
    const std::vector<XMLHandler*>& GetPendingHandlers() const { return m_pending; }

protected:
    virtual void ReadItems(pugi::xml_node root) = 0;
    virtual void WriteItems(pugi::xml_node root) = 0;
    // Whether the element is one of the document's items; the default takes any.
    virtual bool IsItemElement(const pugi::xml_node& element) const
    {
        (void)element;
        return true;
    }

private:
    friend class XMLHandler;

    XMLHandler* AddHandler(bool quiet);
    void RemoveHandler(XMLHandler* handler);
    // The server's answers.
    void OnServerVersion(int version);
    // The version question will not be answered: Load's list shows the local copy.
    void OnVersionUnanswered(const XMLHandler* handler);
    // imported: the operator asked for the server's copy, and is told when it did not come.
    // superseded: a file was imported or the list published since; the local file was left
    // as it was.
    void OnDownloadDone(bool ok, bool imported, bool superseded = false);
    // A download whose copy is still to be read into the list.
    bool IsDownloadAwaited() const;
    // A quiet download's failure is told only when it leaves the opening's list unread.
    bool StartDownload(bool quiet);
    void OnUploadDone(bool ok);
    // Puts back the version raised for an upload that did not happen and writes it.
    void UndoVersionRaise();
    // Reads Load's document through the read, the listener told around it.
    template <typename Read> void ReadLoadAnswer(Read read);
    // Reads the local copy Load read into the list (the server's copy is not newer, or did
    // not come: serverCopyUnread).
    void ReadLocalCopy(bool serverCopyUnread);

    std::string m_fileName;
    std::string m_localPath;
    std::string m_serverPath;
    std::string m_text; // the local copy read by Load, until parsed
    // Load's local copy was damaged: what could be read of it is shown, but as no copy.
    bool m_localCopyDamaged = false;
    // The list shows those rows, and the server's copy was not read.
    bool m_damagedRowsShown = false;
    bool m_loadAwaited = false;
    XmlLoadListener* m_loadListener = nullptr;
    int m_version = 0;
    int m_serverVersion = -1;
    int m_versionBeforeUpload = 0;
    std::vector<XMLHandler*> m_pending;
};

// One row of a list kept as nested "node" elements.
struct XmlTreeRow
{
    std::string title;
    std::string content;
    bool folder = false;
    std::vector<XmlTreeRow> children;
};

// Where the tree reader puts the rows it finds.
class XmlTreeSink
{
public:
    using Row = void*; // null: the top level

    virtual ~XmlTreeSink() = default;
    // A folder row below the parent; the new row (the parent of what follows inside it).
    virtual Row AddTreeFolder(const std::string& title, const std::string& content, Row parent) = 0;
    // Any other row below the parent.
    virtual void AddTreeItem(const std::string& title, const std::string& content, Row parent) = 0;
};

// Nesting of "node" elements the tree reader follows at most.
inline constexpr int kXmlTreeMaxDepth = 64;

// Reads the "node" elements below the element into the sink: type 0, 1 and 2 (or none) are
// folders, any other an item; "title" and "content" (element text or CDATA, unescaped)
// give the row, which is made when the title was met, before the first child "node" or
// at the end; an element without a title gives its children to its parent. Nodes deeper
// than kXmlTreeMaxDepth are skipped and counted in skipped, and so are rows that would stand
// more than kXmlTreeMaxDepth levels below the parent (a title after a child node makes a
// row below the element's row before it).
XmlTreeSink::Row ReadXmlTreeNode(pugi::xml_node element, XmlTreeSink& sink, XmlTreeSink::Row parent,
                                 int depth, int& skipped);

// What mesg.xml's owner (the canned-response window) offers its document.
class AnswersOwner
{
public:
    using Row = void*; // null: the top level

    virtual ~AnswersOwner() = default;
    virtual void RemoveAllRows() = 0;
    // A group row (bold, expanded) below the parent; the new row.
    virtual Row AddGroupRow(const std::string& name, const std::string& text, Row parent) = 0;
    // A response row below the parent (which is expanded).
    virtual void AddResponseRow(Row parent, const std::string& name, const std::string& text) = 0;
    // The rows as they stand, groups flagged as folders.
    virtual std::vector<XmlTreeRow> GetRows() const = 0;
};

// mesg.xml; also the node writer of url.xml.
class AnswersSerializer final : public XMLSerializer
{
public:
    explicit AnswersSerializer(AnswersOwner* owner);

    // Appends a "node" with the type ("0" for a folder, empty or not, "4" for any other
    // row), a "title" (the escaped text as one CDATA section; none for an empty text), a
    // "content" when not empty, then the rows below it in order.
    static void WriteNode(pugi::xml_node parent, const XmlTreeRow& row);

protected:
    void ReadItems(pugi::xml_node root) override;
    void WriteItems(pugi::xml_node root) override;
    bool IsItemElement(const pugi::xml_node& element) const override;

private:
    AnswersOwner::Row ReadNode(pugi::xml_node element, AnswersOwner::Row parent, int depth);

    AnswersOwner* m_owner;
    int m_skipped = 0;
};

// What url.xml's owner (the predefined-URL window) offers its document.
class UrlsOwner
{
public:
    using Row = void*; // null: the top level

    virtual ~UrlsOwner() = default;
    // Empties the list.
    virtual void RemoveAllRows() = 0;
    // A folder row with title and content below the parent (expanded); the new row.
    virtual Row AddFolderRow(const std::string& title, const std::string& content, Row parent) = 0;
    // A link row below the parent.
    virtual void AddUrlRow(const std::string& url, const std::string& title, Row parent) = 0;
    // The rows as they stand, with their folder flag.
    virtual std::vector<XmlTreeRow> GetRows() const = 0;
};

// url.xml.
class UrlsSerializer final : public XMLSerializer
{
public:
    // Nesting read at most; deeper nodes are skipped (and logged).
    static constexpr int kMaxDepth = kXmlTreeMaxDepth;

    explicit UrlsSerializer(UrlsOwner* owner);

protected:
    void ReadItems(pugi::xml_node root) override;
    void WriteItems(pugi::xml_node root) override;
    bool IsItemElement(const pugi::xml_node& element) const override;

private:
    UrlsOwner::Row ReadNode(pugi::xml_node element, UrlsOwner::Row parent, int depth);

    UrlsOwner* m_owner;
    int m_skipped = 0;
};

} // namespace vexlo
