/*
 * Moves one file per connection between the server and the local disk, on a thread of its own.
 * Once connected, and through the tunnel and TLS if there is a proxy, SignOn opens the data
 * session; the server's answer codes then drive OnFields, which requests or announces the file.
 * Downloads switch OnData from answer lines to raw bytes, while uploads send a block for each send
 * report. Finish fixes the outcome, Conclude settles the local file, and PostCompletion hands a
 * record to the main thread, where a service joins the thread and calls the requester back.
 */
#include "server/remote_file.h"

#include "core/host_services.h"
#include "core/host_window.h"
#include "core/main_frame_messages.h"
#include "core/password_crypto.h"
#include "core/program_log.h"
#include "core/service_registry.h"
#include "core/text_helpers.h"
#include "server/commands.h"
#include "server/partial_files.h"
#include "server/kerberos_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

namespace vexlo {

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Completions that could not be posted (the bus's window is gone at exit): kept, never
// freed on their own thread, which must not destroy the object it runs in.
std::mutex g_orphansLock;
// Made with new and not deleted, so static destruction at exit does not run the destructors of the
// transfers held here. Callers hold g_orphansLock.
std::vector<std::unique_ptr<FileCompletion>>& Orphans()
{
    static auto* orphans = new std::vector<std::unique_ptr<FileCompletion>>;
    return *orphans;
}

// The level picks the colour, and levels other than 0, 1 and 2 are dropped. The text goes through
// "%s" so that a percent sign in it is not read as a format.
void OnTransferLog(const std::string& text, int level, void*)
{
    if (text.empty())
        return;
    switch (level) {
    case 0:
        LogColor(kLogDarkBlue, "%s", text.c_str());
        break;
    case 1:
        LogColor(kLogCrimson, "%s", text.c_str());
        break;
    case 2:
        LogColor(kLogBlack, "%s", text.c_str());
        break;
    default:
        break;
    }
}

// A size as the server announces it: decimal digits only.
bool ParseSize(const std::string& text, std::uint64_t& size)
{
    size = 0;
    if (text.empty() || text == "$")
        return false;
    // from_chars stops at the first character that is no digit, so "12a" parses 12 but fails the
    // end test. A minus sign or a value beyond 64 bits fails as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size();
}

const std::string& FieldAt(const Fields& fields, std::size_t index)
{
    // A static object, so that the returned reference stays valid; a field the server left out
    // reads as empty text.
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// The MD5 of the file's bytes as 32 lower-case hex digits, "0" when it cannot be read.
std::string FileDigest(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return "0";
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
        bytes.append(buffer, count);
        // A short read means either the end of the file or an error; ferror below tells the two
        // apart.
        if (count < sizeof buffer)
            break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string("0") : Md5Hex(bytes.data(), bytes.size());
}

// The main thread's side of a completion: the transfer's thread has ended (or ends in a
// moment); join it so the object can go with the record.
std::unique_ptr<FileCompletion> TakeCompletion(WPARAM value)
{
    // Takes back ownership of the posted record. The transfer's share goes with it, so the object
    // may be destroyed when the calling service returns, after the join.
    std::unique_ptr<FileCompletion> record = TakeRecord<FileCompletion>(value);
    if (record && record->transfer)
        record->transfer->GetTransferSession().Stop(true);
    return record;
}

LRESULT FileDownloadedService(WPARAM value, LPARAM callbackValue, LPARAM)
{
    const std::unique_ptr<FileCompletion> record = TakeCompletion(value);
    auto* callback = reinterpret_cast<IRemote*>(callbackValue);
    // A download without a callback ends here with no log line, but its thread has been joined and
    // its record is freed.
    if (!record || !callback)
        return 0;
    if (record->ok)
        Log("Successfully downloaded file: %s", record->name.c_str());
    else
        Log("File not downloaded: %s", record->name.c_str());
    callback->OnDownloaded(record->name, record->ok);
    return 0;
}

LRESULT FileUploadedService(WPARAM value, LPARAM callbackValue, LPARAM)
{
    const std::unique_ptr<FileCompletion> record = TakeCompletion(value);
    if (!record)
        return 1;
    Log("%s file: %s", record->ok ? "Successfully uploaded" : "Failed to upload",
        record->name.c_str());
    auto* callback = reinterpret_cast<IRemote*>(callbackValue);
    // Unlike a download, an upload without a callback has been logged by now; the result 1 says
    // that nobody was called back.
    if (!callback)
        return 1;
    callback->OnUploaded(record->name, record->ok);
    return 0;
}

} // namespace

// --- RemoteFile ----------------------------------------------------------------------------

RemoteFile::RemoteFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
                       std::string remoteName, DataSessionLogin login)
    : ZentravoProtocol(this, nullptr), m_owner(owner), m_callback(callback),
      m_localPath(std::move(localPath)), m_remoteName(std::move(remoteName)),
      m_login(std::move(login))
{
    // The protocol's tunnel reports to this object; nothing follows it in the chain.
    SetNext(nullptr, false);
    SetHandler(this, false);
    SetReconnect(false);
    // A long upload gets no answer until its end: what it sends keeps it alive.
    SetSentBytesCountAsActivity(true);
    SetLogCallback(&OnTransferLog, nullptr);
}

RemoteFile::~RemoteFile()
{
    // The thread must end while the derived parts still exist; the completion service has
    // joined it already, this only covers an object that never posted one.
    Stop(true);
}

bool RemoteFile::OnConnected()
{
    // A transfer connection is never opened again.
    SetReconnect(false);
    m_lineBuffer.clear();
    // The base call comes first because the tunnel's state is tested right after it.
    if (!ZentravoProtocol::OnConnected())
        return false;
    // Through a proxy the data session waits until the tunnel and TLS inside it are up.
    if (GetTunnel().IsNegotiating())
        return true;
    return SignOn();
}

bool RemoteFile::OnTunnelReady()
{
    // TLS is started before SignOn, so the login is not sent to the proxy ahead of it.
    if (!StartTls())
        return false;
    return SignOn();
}

// Three cases. A domain sign-on registers a fresh uuid with the Kerberos service and then sends it
// as the password of "LDAP_ID". A plain login sends its own name and password. An empty login
// sends nothing and leaves the connection open.
bool RemoteFile::SignOn()
{
    if (m_login.domain) {
        const std::string uuid = CreateUuidString();
        const int port = ReadPort(m_login.domainPort);
        const bool portOk = port != 0;
        // The tests run left to right, so the exchange is not started without a uuid or a usable
        // port. It gets m_domainStop so that OnStopSignalled can end it from outside.
        if (!uuid.empty() && portOk &&
            KerberosExchange(m_login.domainHost, port, m_login.domainService, uuid, nullptr,
                             &m_domainStop) == 0) {
            Log("User authorized on Kerberos server successfully.");
            return CmdDataSession("LDAP_ID", uuid).Send(this);
        }
        // The transfer was ended meanwhile: nothing failed.
        if (m_domainStop.IsStopped())
            return false;
        LogColor(kLogRed, "Failed to authorize on Kerberos server.");
        return false;
    }
    if (m_login.login.empty())
        return true;
    return CmdDataSession(m_login.login, m_login.password).Send(this);
}

bool RemoteFile::OnData(const char* bytes, std::size_t length)
{
    // While the tunnel is being set up, or after it was refused, the bytes are the proxy's and
    // belong to the base protocol. They must not reach the answer parser or the file.
    const int tunnel = GetTunnel().GetState();
    if (tunnel != ProxyProtocol::kOff && tunnel != ProxyProtocol::kTunnelUp)
        return ZentravoProtocol::OnData(bytes, length);
    if (m_finished)
        return false;
    if (InRawMode())
        return OnRawBytes(bytes, length);

    // Answers are cut here rather than by the line protocol: the bytes after an answer that
    // announces a file, in the same read, are the file's first bytes.
    std::size_t pos = 0;
    while (pos < length) {
        const void* found = std::memchr(bytes + pos, '\n', length - pos);
        if (!found) {
            // An unfinished line waits here for the next read. The length limit keeps a server
            // that sends no newline from growing the buffer without end.
            m_lineBuffer.append(bytes + pos, length - pos);
            if (m_lineBuffer.size() > kMaxAnswerLine) {
                LogColor(kLogRed, "Transfer of %s: answer longer than %zu bytes",
                         m_remoteName.c_str(), kMaxAnswerLine);
                return false;
            }
            return true;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        m_lineBuffer.append(bytes + pos, end - pos);
        pos = end + 1;
        std::string line;
        // The swap also empties m_lineBuffer, so the next line starts clean.
        line.swap(m_lineBuffer);
        // Strips carriage returns at the end and zero bytes at the start, in whatever mix they
        // occur; a line made up of these alone becomes empty and is skipped.
        while (!line.empty() && (line.back() == '\r' || line.front() == '\0')) {
            if (line.back() == '\r')
                line.pop_back();
            else
                line.erase(0, 1);
        }
        if (!line.empty() && !OnLine(line))
            return false;
        // Handling a line can finish the transfer or turn raw mode on, so both are tested before
        // the next line is cut.
        if (m_finished)
            return false;
        // If a read of 1000 bytes begins with a 40-byte announcement, newline included, pos is 40
        // and the other 960 bytes go to the file. Looking for newlines in them would damage binary
        // content.
        if (InRawMode())
            return pos >= length || OnRawBytes(bytes + pos, length - pos);
    }
    return true;
}

bool RemoteFile::OnRawBytes(const char*, std::size_t)
{
    return true;
}

void RemoteFile::Finish(bool success)
{
    // The first outcome stands: a later call cannot turn a failure into a success or the reverse.
    if (m_finished)
        return;
    m_finished = true;
    m_success = success;
    SetReconnect(false);
    // On the transfer's own thread: the loop ends the connection after this round.
    Stop(false);
}

void RemoteFile::OnStopSignalled()
{
    // Signalled before the base class acts, so a thread held in KerberosExchange can come back and
    // see the stop.
    m_domainStop.Stop();
    Session::OnStopSignalled();
}

void RemoteFile::Run()
{
    Session::Run();
    // Conclude must run before the completion is posted: it may turn a success into a failure, and
    // PostCompletion copies m_success into the record.
    Conclude();
    PostCompletion();
}

void RemoteFile::PostCompletion()
{
    auto record = std::make_unique<FileCompletion>();
    record->name = m_remoteName;
    record->ok = m_success;
    // This share is taken before RemoveTransfer gives up the table's. Without it the object could
    // lose its last owner here and be destroyed on its own thread.
    record->transfer = m_self.lock();
    // Out of the table first: once posted, the object may go at any moment.
    if (m_owner && !IsRemoved()) {
        MarkRemoved();
        m_owner->RemoveTransfer(this);
    }
    const platform::HWND window = GetServiceRegistryWindow();
    FileCompletion* raw = record.get();
    const auto address = reinterpret_cast<WPARAM>(raw);
    // A window that goes before it handles the completion frees the record (and with it
    // the transfer, whose thread has ended by then or ends in a moment).
    // Its requester hears that no completion will come.
    auto dropped = [raw, callback = m_callback] {
        std::unique_ptr<FileCompletion> owned(raw);
        if (owned->transfer)
            owned->transfer->GetTransferSession().Stop(true);
        if (callback)
            callback->OnAbandoned();
    };
    if (window && platform::PostMessage(window, GetCompletionMessage(), address,
                                        reinterpret_cast<LPARAM>(m_callback), dropped)) {
        // The posted message owns the record now, so the local pointer lets go. From here on no
        // member may be touched, as the main thread may already be handling the completion.
        record.release();
        return;
    }
    // No window took the message, so the record is still owned here and is parked, together with
    // its share of this object.
    std::lock_guard lock(g_orphansLock);
    Orphans().push_back(std::move(record));
}

// --- DownloadFile --------------------------------------------------------------------------

DownloadFile::DownloadFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
                           std::string remoteName, DataSessionLogin login, bool avatar,
                           std::string networkId)
    : RemoteFile(owner, callback, std::move(localPath), std::move(remoteName), std::move(login)),
      m_avatar(avatar), m_networkId(std::move(networkId))
{
}

DownloadFile::~DownloadFile()
{
    // Stopped here and not just in the base destructor, because the thread uses m_file, m_tempPath
    // and this class's overrides, which are gone by the time the base destructor runs.
    Stop(true);
    if (m_file)
        std::fclose(m_file);
    // The path is still set only if Conclude did not settle the file, so what lies there is an
    // incomplete download.
    if (!m_tempPath.empty()) {
        std::error_code error;
        std::filesystem::remove(m_tempPath, error);
        ForgetPartialFile(m_tempPath);
    }
}

unsigned DownloadFile::GetCompletionMessage() const
{
    return WM_FILE_DOWNLOADED;
}

bool DownloadFile::CreateLocalFile()
{
    if (m_file)
        return true;
    // Beside the target, so that the rename at the end stays on one file system.
    std::string pattern = PartialFilePattern(m_localPath);
    // mkstemp writes the chosen name over the pattern, so it needs a writable buffer that ends in
    // a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) {
        LogColor(kLogRed, "Cannot create the file %s: %s", m_localPath.c_str(),
                 std::strerror(errno));
        return false;
    }
    m_file = ::fdopen(descriptor, "wb");
    if (!m_file) {
        ::close(descriptor);
        ::unlink(name.data());
        return false;
    }
    m_tempPath = name.data();
    // Undone by ForgetPartialFile, in Conclude or else in the destructor.
    RegisterPartialFile(m_tempPath);
    return true;
}

// Driven by the answer code in the first field; unknown codes are ignored. It returns true even
// after Finish, since OnData tests m_finished once the line is handled.
bool DownloadFile::OnFields(Fields& fields)
{
    if (fields.empty())
        return true;
    const std::string& code = fields.front();
    if (code == "VAZO0035R") {
        // A picture is requested with the digest of the local copy, and its temporary file waits
        // until a new picture is announced. For a plain file the temporary file must exist before
        // the request goes out.
        if (m_avatar) {
            const std::string digest = FileDigest(m_localPath);
            Log("Picture request: %s(%s), hash:%s", m_networkId.c_str(), m_remoteName.c_str(),
                digest.c_str());
            CmdAvatar(m_remoteName, digest, m_networkId).Send(this);
        } else if (CreateLocalFile()) {
            CmdGetFile(m_remoteName).Send(this);
        } else {
            Finish(false);
        }
        return true;
    }
    if (code == "VAZO0013R" && m_avatar) {
        if (FieldAt(fields, 2) == "0" || FieldAt(fields, 2) == "$") {
            // The cached picture is current.
            Finish(false);
            return true;
        }
        m_rawMode = true;
        // The order matters: the size is parsed, then held against the limit, and only then is a
        // file created, so a refused picture leaves nothing on disk.
        if (!ParseSize(FieldAt(fields, 3), m_total) || m_total == 0 ||
            !AcceptSize(kMaxPictureBytes) || !CreateLocalFile())
            Finish(false);
        return true;
    }
    if (code == "VAZO0027R" && !m_avatar) {
        m_rawMode = true;
        // A missing m_file means that the announcement came without the request that creates it.
        if (!ParseSize(FieldAt(fields, 1), m_total) || m_total == 0 || !AcceptSize(kMaxFileBytes) ||
            !m_file)
            Finish(false);
        return true;
    }
    return true;
}

bool DownloadFile::AcceptSize(std::uint64_t limit) const
{
    // The limit itself is allowed: a picture of 131072 bytes passes, one of 131073 is refused.
    if (m_total <= limit)
        return true;
    LogColor(kLogRed, "Transfer of %s refused: %llu bytes announced, %llu at most",
             m_remoteName.c_str(), static_cast<unsigned long long>(m_total),
             static_cast<unsigned long long>(limit));
    return false;
}

bool DownloadFile::OnRawBytes(const char* bytes, std::size_t length)
{
    if (IsFinished())
        return false;
    if (!WriteBytes(bytes, length)) {
        Finish(false);
        return false;
    }
    // The announced size alone marks the end of a download; the server sends no closing answer
    // that is waited for here.
    if (m_received >= m_total)
        Finish(true);
    return true;
}

bool DownloadFile::WriteBytes(const char* bytes, std::size_t length)
{
    if (!m_file)
        return false;
    // Bytes beyond the announced size are not the file's.
    const std::uint64_t room = m_total - m_received;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
    if (count == 0)
        return length == 0 || room == 0;
    if (std::fwrite(bytes, 1, count, m_file) != count) {
        LogColor(kLogRed, "Cannot write the file %s: %s", m_localPath.c_str(),
                 std::strerror(errno));
        return false;
    }
    m_received += count;
    return true;
}

void DownloadFile::Conclude()
{
    bool ok = Succeeded();
    if (m_file) {
        // fclose writes out what is still buffered, so a full disk may show only here. That has to
        // count as a failure before the rename replaces the good copy.
        if (std::fclose(m_file) != 0)
            ok = false;
        m_file = nullptr;
    }
    // No temporary file was made, so there is nothing to rename or remove.
    if (m_tempPath.empty())
        return;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(m_tempPath, m_localPath, error);
        if (error) {
            LogColor(kLogRed, "Cannot replace the file %s: %s", m_localPath.c_str(),
                     error.message().c_str());
            ok = false;
        }
    }
    // Reached after a failed transfer and after a failed rename alike, so the temporary file does
    // not stay behind.
    if (!ok)
        std::filesystem::remove(m_tempPath, error);
    ForgetPartialFile(m_tempPath);
    // Cleared so that the destructor does not remove the path a second time.
    m_tempPath.clear();
    if (!ok)
        SetSucceeded(false);
}

// --- UploadFile ----------------------------------------------------------------------------

UploadFile::UploadFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
                       std::string remoteName, DataSessionLogin login, bool xml)
    : RemoteFile(owner, callback, std::move(localPath), std::move(remoteName), std::move(login)),
      m_xml(xml)
{
}

UploadFile::~UploadFile()
{
    // The thread reads m_file, so it has to end before the file is closed.
    Stop(true);
    if (m_file)
        std::fclose(m_file);
}

unsigned UploadFile::GetCompletionMessage() const
{
    return WM_FILE_UPLOADED;
}

bool UploadFile::OnFields(Fields& fields)
{
    if (fields.empty())
        return true;
    const std::string& code = fields.front();
    if (code == "VAZO0035R") {
        // A repeated answer must not reopen the file or announce it again in the middle of the
        // upload.
        if (m_sending)
            return true;
        m_file = std::fopen(m_localPath.c_str(), "rb");
        std::error_code error;
        const std::uintmax_t size =
            m_file ? std::filesystem::file_size(m_localPath, error) : std::uintmax_t(0);
        if (!m_file || error || size == 0) {
            LogColor(kLogRed, "Nothing to upload from %s", m_localPath.c_str());
            Finish(false);
            return true;
        }
        // The command carries the size as a signed 32-bit number, so 2147483647 bytes is the most
        // that can be announced.
        if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) {
            LogColor(kLogRed, "The file %s is too large to upload", m_localPath.c_str());
            Finish(false);
            return true;
        }
        // Set before the command is sent: OnSent ignores reports until m_sending is true, and the
        // report for this command can start the first block.
        m_total = size;
        m_read = 0;
        m_sending = true;
        const auto announced = static_cast<std::int32_t>(size);
        if (m_xml)
            CmdPutXmlFile(m_remoteName, announced).Send(this);
        else
            CmdPutFile(m_remoteName, announced).Send(this);
        return true;
    }
    if (code == "VAZO0029R") {
        // Stored only when the server says so and every byte went out.
        Finish(FieldAt(fields, 2) == "1" && m_read >= m_total && m_sending);
        return true;
    }
    return true;
}

bool UploadFile::OnSent(const char* bytes, std::size_t length)
{
    if (!RemoteFile::OnSent(bytes, length))
        return false;
    // Each send report queues one block, whose own report brings the next, so the file is not
    // loaded whole. A file of 40000 bytes goes out as 16384, 16384 and 7232; after that the
    // transfer waits for the server's verdict.
    if (!m_sending || IsFinished() || m_read >= m_total)
        return true;
    return QueueNextBlock();
}

bool UploadFile::QueueNextBlock()
{
    char block[kBlockSize] = {};
    // Capped at what is left of the announced size, so a file that grows during the upload does
    // not send more than was promised.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, m_total - m_read));
    const std::size_t count = std::fread(block, 1, wanted, m_file);
    if (count == 0) {
        // The file shrank under us: the server would wait for bytes that never come.
        LogColor(kLogRed, "Cannot read the file %s", m_localPath.c_str());
        Finish(false);
        return false;
    }
    // A short read is no failure: m_read moves on by what was read, and the next report fetches
    // the rest.
    m_read += count;
    SendRaw(static_cast<int>(count), block);
    return true;
}

void UploadFile::Conclude()
{
    if (m_file) {
        std::fclose(m_file);
        // Nulled so that the destructor does not close the file twice.
        m_file = nullptr;
    }
}

// --- AvatarHandler ---------------------------------------------------------------------------

void AvatarHandler::OnDownloaded(const std::string&, bool ok)
{
    // The id is copied into the record because this object is gone before the message is handled.
    // A cached picture that is still current arrives as not ok, so no message is posted for it.
    if (ok)
        PostRecord(GetMainWindow(), WM_AVATAR_READY, 0, std::make_unique<std::string>(m_rizerodId),
                   true);
    // The object must come from new, and nothing may use it after this call.
    delete this;
}

// --- services --------------------------------------------------------------------------------

void RegisterFileTransferServices()
{
    SetHostServiceBody(u"System/FileDownloded", FileDownloadedService);
    SetHostServiceBody(u"System/FileUploaded", FileUploadedService);
}

} // namespace vexlo
