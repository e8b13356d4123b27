/*
 * Answers the file, picture, upload, version and session commands of a TestServer from maps held
 * in memory. Install ties each command to a handler, which notes the request and then reads or
 * changes those maps under the one mutex. A test can cut a download short, hold back its bytes or
 * hold session answers. Held items wait in lists until a release or cut method takes the whole
 * list and acts on the connections. The handlers capture this object, so it must live as long as
 * the server may call them.
 */
#include "testserver/file_backend.h"

#include "core/password_crypto.h"
#include "testserver/sign_on_service.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vexlo::testserver {

namespace {

// Lets handlers read arguments a short command left out: they come back as empty text. The result
// is a reference into fields, or to a static string, so it is valid only while the command lives.
const std::string& FieldAt(const Fields& fields, std::size_t index)
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

Send Line(std::string line)
{
    return Send{Milliseconds(0), std::move(line)};
}

// The trailing true sets these bytes apart from a text line built by Line.
Send Raw(std::string bytes)
{
    return Send{Milliseconds(0), std::move(bytes), true};
}

} // namespace

// Yields 0 when there is no such attribute or its value doesn't start with a number. Parsing stops
// at the first non-digit, so "12" gives 12 and "3.5" gives 3.
int ScanDocumentVersion(const std::string& document)
{
    // The first "version" attribute after the XML declaration's own.
    std::size_t from = 0;
    // Without this skip, <?xml version="1.0"?><doc version="7"> would give 1 instead of 7. A
    // declaration that never closes moves the start to the end of the text, so the result is 0.
    if (document.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = document.find("?>");
        from = end == std::string::npos ? document.size() : end + 2;
    }
    const std::size_t at = document.find("version=\"", from);
    if (at == std::string::npos)
        return 0;
    int version = 0;
    // 9 is the length of version=" including the quote, so parsing starts at the value itself.
    const char* begin = document.data() + at + 9;
    std::from_chars(begin, document.data() + document.size(), version);
    return version;
}

void FileBackend::Install(TestServer& server)
{
    server.Always(When("VAZO0035C").Respond([this](const Received& c) { return OpenSession(c); }));
    // SendFile shortens the bytes of an interrupted file; the follow-up step here then closes the
    // connection, so the client sees the transfer break off below the announced size.
    server.Always(When("VAZO0027C")
                      .Respond([this](const Received& c) { return SendFile(c); })
                      .Then([this](TestServer& s, const Received& c) {
                          std::lock_guard lock(m_mutex);
                          if (m_interrupted.count(FieldAt(c.fields, 1)) != 0)
                              s.Close(c.connection);
                      }));
    server.Always(When("VAZO0013C").Respond([this](const Received& c) { return SendPicture(c); }));
    server.Always(When("VAZO0029C").Then([this](TestServer& s, const Received& c) {
        TakeUpload(s, c, false);
    }));
    server.Always(When("VAZO0030C").Then([this](TestServer& s, const Received& c) {
        TakeUpload(s, c, true);
    }));
    server.Always(
        When("VAZO0028C").Respond([this](const Received& c) { return AnswerVersion(c); }));
}

void FileBackend::SetSignOnService(SignOnService* service)
{
    std::lock_guard lock(m_mutex);
    m_signOn = service;
}

void FileBackend::PutFile(const std::string& name, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_files[name] = std::move(bytes);
}

std::optional<std::string> FileBackend::GetFile(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return std::nullopt;
    return it->second;
}

void FileBackend::PutPicture(const std::string& rizerodId, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_pictures[rizerodId] = std::move(bytes);
}

// Returns how many files were loaded. A folder that can't be opened sets the error code and ends
// the loop at once, giving 0. PutPicture and PutFile lock the mutex themselves, so it must not be
// held here.
int FileBackend::LoadFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    int count = 0;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        const fs::path relative = fs::relative(it->path(), folder);
        // Only files directly inside "pictures" become pictures, keyed by name without extension:
        // pictures/c1.jpg is stored under c1. Any other file keeps its relative path, so
        // docs/a.xml becomes /docs/a.xml.
        if (relative.parent_path() == "pictures")
            PutPicture(relative.stem().string(), std::move(bytes));
        else
            PutFile("/" + relative.generic_string(), std::move(bytes));
        ++count;
    }
    return count;
}

void FileBackend::SetInterrupted(const std::string& name, std::size_t sent)
{
    std::lock_guard lock(m_mutex);
    m_interrupted[name] = sent;
}

void FileBackend::SetHeld(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_holdNames.push_back(name);
}

// Affects later downloads only; bytes already held stay until ReleaseHeld or CutHeld.
void FileBackend::StopHolding()
{
    std::lock_guard lock(m_mutex);
    m_holdNames.clear();
}

std::size_t FileBackend::GetHeldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

// Swapping the list out under the lock means each held item is sent once, and the server is called
// without the mutex, which the handlers need too. Clearing the names lets later downloads through
// whole.
void FileBackend::ReleaseHeld(TestServer& server)
{
    std::vector<std::pair<int, std::string>> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
        m_holdNames.clear();
    }
    for (auto& [connection, bytes] : held)
        server.PushRaw(std::move(bytes), connection);
}

// The counterpart of ReleaseHeld: the client has had the announced size but none of the bytes when
// its connection closes.
void FileBackend::CutHeld(TestServer& server)
{
    std::vector<std::pair<int, std::string>> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
        m_holdNames.clear();
    }
    for (const auto& [connection, bytes] : held)
        server.Close(connection);
}

// Passing false only stops further holding; sessions already waiting get their answer from
// ReleaseSessions.
void FileBackend::SetSessionsHeld(bool held)
{
    std::lock_guard lock(m_mutex);
    m_holdSessions = held;
}

std::size_t FileBackend::GetHeldSessionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_heldSessions.size();
}

void FileBackend::ReleaseSessions(TestServer& server)
{
    std::vector<int> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_heldSessions);
        m_holdSessions = false;
    }
    for (const int connection : held)
        server.Push("VAZO0035R", connection);
}

void FileBackend::SetAccount(const std::string& account)
{
    std::lock_guard lock(m_mutex);
    m_account = account;
}

void FileBackend::SetRefuseUploads(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseUploads = refuse;
}

std::vector<std::string> FileBackend::GetRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Locks the mutex, which is not recursive, so handlers must call this before taking the lock
// themselves.
void FileBackend::Note(std::string request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

std::vector<Send> FileBackend::OpenSession(const Received& command)
{
    const std::string& login = FieldAt(command.fields, 1);
    Note("session " + login);
    SignOnService* signOn;
    {
        std::lock_guard lock(m_mutex);
        signOn = m_signOn;
    }
    // Only the login LDAP_ID is checked: the sign-on service must accept the second argument, and
    // with no service set the session fails. This comes before the holding step, so a refused
    // session is answered at once and never held.
    if (login == "LDAP_ID" && (!signOn || !signOn->TakeVerified(FieldAt(command.fields, 2))))
        return {Line(FailureLine("VAZO5001F"))};
    {
        std::lock_guard lock(m_mutex);
        if (m_holdSessions) {
            m_heldSessions.push_back(command.connection);
            // An empty result sends nothing; the client waits until ReleaseSessions pushes the
            // answer.
            return {};
        }
    }
    return {Line("VAZO0035R")};
}

std::vector<Send> FileBackend::SendFile(const Received& command)
{
    const std::string& name = FieldAt(command.fields, 1);
    Note("get " + name);
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(name);
    if (it == m_files.end())
        return {Line("VAZO0027R^0")};
    std::string bytes = it->second;
    // Taken before the cut, so the client is told the full size: a 1000-byte file interrupted at
    // 300 announces 1000 and sends 300. The cut works on a copy and leaves the stored file whole.
    const std::string announced = std::to_string(bytes.size());
    if (const auto cut = m_interrupted.find(name); cut != m_interrupted.end())
        bytes.resize(std::min(bytes.size(), cut->second));
    std::vector<Send> sends{Line("VAZO0027R^" + announced)};
    // The size line still goes out now, and only the bytes wait. With no bytes to send, nothing is
    // held, so GetHeldCount doesn't count an empty file.
    if (!bytes.empty() &&
        std::find(m_holdNames.begin(), m_holdNames.end(), name) != m_holdNames.end()) {
        m_held.emplace_back(command.connection, std::move(bytes));
        return sends;
    }
    if (!bytes.empty())
        sends.push_back(Raw(std::move(bytes)));
    return sends;
}

std::vector<Send> FileBackend::SendPicture(const Received& command)
{
    const std::string& id = FieldAt(command.fields, 1);
    const std::string& digest = FieldAt(command.fields, 2);
    Note("picture " + id + " " + digest + " " + FieldAt(command.fields, 3));
    std::lock_guard lock(m_mutex);
    const auto it = m_pictures.find(id);
    // An unknown picture and one whose MD5 matches the client's digest get the same answer, with
    // no bytes. Otherwise the size precedes the raw bytes: 2048 bytes are announced as "1",
    // "2048".
    if (it == m_pictures.end() || Md5Hex(it->second.data(), it->second.size()) == digest)
        return {Line(ServerLine("VAZO0013R", {id, "0", "0"}))};
    return {Line(ServerLine("VAZO0013R", {id, "1", std::to_string(it->second.size())})),
            Raw(it->second)};
}

void FileBackend::TakeUpload(TestServer& server, const Received& command, bool xml)
{
    const std::string& sizeText = FieldAt(command.fields, 1);
    const std::string name = FieldAt(command.fields, 2);
    Note(std::string(xml ? "xmlput " : "put ") + name + " " + sizeText);
    std::size_t size = 0;
    const auto [end, error] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    // Without a readable size there is no telling how many raw bytes follow, so the upload is
    // turned down before any are awaited. An empty size field ends here too.
    if (error != std::errc()) {
        server.Push(ServerLine("VAZO0029R", {name, "0"}), command.connection);
        return;
    }
    std::string stored = name;
    // A bare name from the XML command goes into the account's folder: with account a1, list.xml
    // is stored as /licence/a1/xml/list.xml. A name containing a slash is kept as sent. The
    // account is read now, not when the bytes arrive.
    if (xml && name.find('/') == std::string::npos) {
        std::lock_guard lock(m_mutex);
        stored = "/licence/" + m_account + "/xml/" + name;
    }
    // The callback runs later, so it captures copies of both names. Refusal is looked up only
    // then, so a SetRefuseUploads call made during the transfer still counts. A refused upload
    // leaves any earlier file in place, and the reply carries the name the client sent, not the
    // stored path.
    server.ReceiveRaw(command.connection, size,
                      [this, name, stored](TestServer& s, int connection, std::string bytes) {
                          bool refuse;
                          {
                              std::lock_guard lock(m_mutex);
                              refuse = m_refuseUploads;
                              if (!refuse)
                                  m_files[stored] = std::move(bytes);
                          }
                          s.Push(ServerLine("VAZO0029R", {name, refuse ? "0" : "1"}), connection);
                      });
}

std::vector<Send> FileBackend::AnswerVersion(const Received& command)
{
    const std::string& name = FieldAt(command.fields, 1);
    Note("version " + name);
    int version = 0;
    {
        std::lock_guard lock(m_mutex);
        // A file that isn't stored reports version 0, the same as a document without a version
        // attribute.
        if (const auto it = m_files.find(name); it != m_files.end())
            version = ScanDocumentVersion(it->second);
    }
    return {Line(ServerLine("VAZO0028R", {name, std::to_string(version), "0"}))};
}

} // namespace vexlo::testserver
