#include "server/transfer_handler.h"

#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/partial_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vexlo {

namespace {

constexpr std::uint32_t kFileEmptyTextId = 34306;
constexpr std::uint32_t kCannotOpenTextId = 34344;
// "The document %1 was not accepted: another file is being received into that same file ..."
constexpr std::uint32_t kSameTargetTextId = 61588;
// "The document %1 cannot be saved in the folder you chose (%2). ..."
constexpr std::uint32_t kCannotSaveTextId = 61589;

// Posted to the table's window by an ending transfer (wParam its serial number).
constexpr platform::UINT kReapMessage = platform::WM_APP + 42;

std::uint64_t NextSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

TransferWindowFactory& InstalledFactory()
{
    static TransferWindowFactory factory;
    return factory;
}

Session::TickSource& InstalledTickSource()
{
    static Session::TickSource tick;
    return tick;
}

// The process's file mode creation mask. Read from /proc rather than by setting the mask and
// putting it back: a file another thread creates between the two calls would get the wrong
// mode.
mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    // Without /proc: the strictest mask for that instant, so that a file made meanwhile is
    // never more open than meant.
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

void OnTransferLog(const std::string& text, int level, void*)
{
    if (text.empty())
        return;
    LogColor(level == 1 ? kLogCrimson : kLogDarkBlue, "%s", text.c_str());
}

} // namespace

void SetTransferWindowFactory(TransferWindowFactory factory)
{
    InstalledFactory() = std::move(factory);
}

void SetTransferTickSource(Session::TickSource tick)
{
    InstalledTickSource() = std::move(tick);
}

// --- TransferHandler -------------------------------------------------------------------------

TransferHandler::TransferHandler() : ZentravoProtocol(this, nullptr), m_serial(NextSerial())
{
    // The protocol's tunnel reports to this object; nothing follows it in the chain.
    SetNext(nullptr, false);
    SetHandler(this, false);
    SetReconnect(false);
    // The sender waits while the colleague decides and picks a folder, which may take
    // minutes; once data flows the proxy's close or Stop end it.
    SetInactivityLimit(0);
    SetSendGoodbye(false);
    SetLogCallback(&OnTransferLog, nullptr);
    if (const Session::TickSource& tick = InstalledTickSource())
        SetTickSource(tick);
}

TransferHandler::~TransferHandler()
{
    Stop(true);
    if (m_file)
        std::fclose(m_file);
    if (!m_tempPath.empty()) {
        std::error_code error;
        std::filesystem::remove(m_tempPath, error);
        ForgetPartialFile(m_tempPath);
    }
}

bool TransferHandler::Open(bool receiving, const std::string& path, const std::string& transferId,
                           std::int64_t size)
{
    m_receiving = receiving;
    // The operator accepted the file: from now on a colleague who never sends, or stops
    // sending, must not keep the window waiting for ever.
    if (receiving)
        SetInactivityLimit(kStallLimitSeconds);
    m_path = path;
    m_transferId = transferId;
    m_size = size;
    if (receiving && size > 0 && !path.empty() &&
        OperatorTransfers::Instance().IsReceivingInto(path)) {
        LogColor(kLogRed, "Not received: %s is being received already", path.c_str());
        ShowMessageBox(
            FormatResString(kSameTargetTextId,
                            IsolateText(std::filesystem::path(path).filename().string())),
            MB_OK, nullptr);
        return false;
    }
    int createError = 0; // why the receiving end could not make its file
    if (size > 0 && !path.empty()) {
        if (receiving) {
            // Beside the target, so that the rename at the end stays on one file system.
            std::string pattern = PartialFilePattern(path);
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            const int descriptor = ::mkstemp(name.data());
            if (descriptor < 0) {
                createError = errno != 0 ? errno : EIO;
            } else {
                // mkstemp makes the file 0600 whatever the mask: the received file gets the
                // mode any new file of the operator gets.
                ::fchmod(descriptor, 0666 & ~CurrentUmask());
                m_file = ::fdopen(descriptor, "wb");
                if (m_file) {
                    m_tempPath = name.data();
                    RegisterPartialFile(m_tempPath);
                } else {
                    createError = errno != 0 ? errno : EIO;
                    ::close(descriptor);
                    ::unlink(name.data());
                }
            }
        } else {
            m_file = std::fopen(path.c_str(), "rb");
            struct stat info
            {
            };
            if (m_file && ::fstat(::fileno(m_file), &info) == 0) {
                m_sourceSize = static_cast<std::int64_t>(info.st_size);
                m_sourceTime = info.st_mtim;
            }
        }
    }
    if (!m_file && createError != 0) {
        // The folder, not the file: the operator learns what keeps the file out of it.
        LogColor(kLogRed, "Cannot create the file %s: %s", path.c_str(),
                 std::strerror(createError));
        ShowMessageBox(
            FormatResString2(kCannotSaveTextId,
                             IsolateText(std::filesystem::path(path).filename().string()),
                             std::system_category().message(createError)),
            MB_OK, nullptr);
        return false;
    }
    if (!m_file) {
        // A size below 0 is a file whose size could not be read.
        if (size != 0)
            LogColor(kLogRed, "Cannot open the file %s: %s", path.c_str(), std::strerror(errno));
        ShowMessageBoxById(size == 0 ? kFileEmptyTextId : kCannotOpenTextId, MB_OK, nullptr);
        return false;
    }
    if (const TransferWindowFactory& factory = InstalledFactory())
        SetWindow(factory(shared_from_this()));
    return true;
}

void TransferHandler::StopTransfer(bool wait)
{
    Disconnect(wait);
}

void TransferHandler::EndUnstarted()
{
    StopTransfer(true);
    Conclude();
    m_ended.store(true);
    // A thread that could not start has told the window already.
    if (!m_connectFailedTold.exchange(true))
        Post(WM_TRANSFER_CONNECT_FAILED);
    OperatorTransfers::Instance().Reap(m_serial);
}

bool TransferHandler::OnConnected()
{
    // A transfer connection is never opened again.
    SetReconnect(false);
    m_lineBuffer.clear();
    if (!ZentravoProtocol::OnConnected())
        return false;
    // Through a proxy the opening line waits until the tunnel and TLS inside it are up.
    if (GetTunnel().IsNegotiating())
        return true;
    return SendOpening();
}

bool TransferHandler::OnTunnelReady()
{
    if (!StartTls())
        return false;
    return SendOpening();
}

bool TransferHandler::SendOpening()
{
    // The receiving end names the transfer in field 1, the sending end in field 2.
    return CmdCreateProxySession(m_receiving, m_transferId).Send(this);
}

void TransferHandler::OnConnectFailed()
{
    m_connectFailedTold.store(true);
    Post(WM_TRANSFER_CONNECT_FAILED);
}

bool TransferHandler::OnData(const char* bytes, std::size_t length)
{
    const int tunnel = GetTunnel().GetState();
    if (tunnel != ProxyProtocol::kOff && tunnel != ProxyProtocol::kTunnelUp)
        return ZentravoProtocol::OnData(bytes, length);
    if (m_established.load()) {
        // The sending end expects nothing back.
        return !m_receiving || WriteBytes(bytes, length);
    }
    // Lines are cut here rather than by the line protocol: file bytes that follow the
    // proxy's answer in the same read belong to the file.
    std::size_t pos = 0;
    while (pos < length) {
        const void* found = std::memchr(bytes + pos, '\n', length - pos);
        if (!found) {
            m_lineBuffer.append(bytes + pos, length - pos);
            return m_lineBuffer.size() <= kMaxAnswerLine;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        m_lineBuffer.append(bytes + pos, end - pos);
        pos = end + 1;
        std::string line;
        line.swap(m_lineBuffer);
        if (line.size() > kMaxAnswerLine)
            return false;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && !OnLine(line))
            return false;
        if (m_established.load()) {
            if (!m_receiving)
                return QueueNextBlock();
            return pos >= length || WriteBytes(bytes + pos, length - pos);
        }
    }
    return true;
}

bool TransferHandler::OnFields(Fields& fields)
{
    // Anything before the proxy's answer is ignored.
    if (!fields.empty() && fields.front() == "VAZO0051R" && !m_established.load()) {
        // Both ends are joined: the data must flow now. A sender's bytes that the colleague
        // takes count as progress.
        SetSentBytesCountAsActivity(true);
        SetInactivityLimit(kStallLimitSeconds);
        m_established.store(true);
        Post(WM_TRANSFER_ESTABLISHED);
    }
    return true;
}

void TransferHandler::OnTimeout()
{
    LogColor(kLogRed, "The transfer of %s stopped: no data for %u seconds", m_path.c_str(),
             static_cast<unsigned>(kStallLimitSeconds));
    m_stalled.store(true);
}

bool TransferHandler::OnSent(const char*, std::size_t length)
{
    // Before the answer only the opening line (or the tunnel's request) goes out.
    if (!m_established.load() || m_receiving)
        return true;
    const std::int64_t done = m_done.load() + static_cast<std::int64_t>(length);
    m_done.store(std::min(done, m_size));
    Post(WM_TRANSFER_SENT);
    if (m_done.load() >= m_size) {
        m_complete.store(true);
        return false;
    }
    // Once everything read is out, the next block goes; a block still in the buffer
    // reports its own bytes first.
    if (m_queued > m_done.load())
        return true;
    return QueueNextBlock();
}

bool TransferHandler::QueueNextBlock()
{
    if (!m_file || m_queued >= m_size)
        return false;
    char block[kBlockSize];
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, m_size - m_queued));
    const std::size_t count = std::fread(block, 1, wanted, m_file);
    // Blocks are read one by one while the file is sent: one saved again meanwhile would
    // reach the colleague as the old start and the new rest, complete to all appearances.
    if (!SourceUnchanged()) {
        LogColor(kLogRed, "The file %s was changed while it was being sent", m_path.c_str());
        m_sourceChanged.store(true);
        return false;
    }
    if (count == 0) {
        LogColor(kLogRed, "Cannot read the file %s", m_path.c_str());
        return false;
    }
    m_queued += static_cast<std::int64_t>(count);
    SendRaw(static_cast<int>(count), block);
    return true;
}

bool TransferHandler::SourceUnchanged()
{
    struct stat info
    {
    };
    if (m_sourceSize < 0 || ::fstat(::fileno(m_file), &info) != 0)
        return true;
    // A save stamps the time it happened, later than the one seen at the opening. A program
    // that only read the file and put its access time back with whole seconds or
    // microseconds (a backup that keeps access times) writes the modification time back cut
    // to that grain: earlier within the same second, and the file is the same.
    return static_cast<std::int64_t>(info.st_size) == m_sourceSize &&
           info.st_mtim.tv_sec == m_sourceTime.tv_sec &&
           info.st_mtim.tv_nsec <= m_sourceTime.tv_nsec;
}

bool TransferHandler::WriteBytes(const char* bytes, std::size_t length)
{
    const std::int64_t done = m_done.load();
    const auto take = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(length), m_size - done));
    if (take == 0 || !m_file)
        return false;
    errno = 0;
    const std::size_t written = std::fwrite(bytes, 1, take, m_file);
    const int writeError = errno;
    m_done.store(done + static_cast<std::int64_t>(written));
    Post(WM_TRANSFER_RECEIVED);
    if (written != take) {
        m_saveError.store(writeError != 0 ? writeError : EIO);
        LogColor(kLogRed, "Cannot write the file %s: %s", m_path.c_str(),
                 std::strerror(m_saveError.load()));
        return false;
    }
    // The connection ends as soon as the file is complete, whatever comes after.
    return m_done.load() < m_size;
}

void TransferHandler::Run()
{
    Session::Run();
    Conclude();
    m_ended.store(true);
    Post(WM_TRANSFER_ENDED);
    if (platform::HWND reaper = OperatorTransfers::Instance().GetReaperWindow())
        platform::PostMessage(reaper, kReapMessage, static_cast<platform::WPARAM>(m_serial), 0);
}

void TransferHandler::Conclude()
{
    if (!m_receiving) {
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        return;
    }
    bool ok = m_done.load() == m_size;
    if (m_file) {
        errno = 0;
        if (std::fclose(m_file) != 0) {
            // Buffered bytes that could not be written (a full disk) show only here.
            if (m_saveError.load() == 0)
                m_saveError.store(errno != 0 ? errno : EIO);
            ok = false;
        }
        m_file = nullptr;
    }
    if (m_tempPath.empty())
        return;
    std::error_code error;
    if (ok) {
        std::filesystem::rename(m_tempPath, m_path, error);
        if (error) {
            LogColor(kLogRed, "Cannot replace the file %s: %s", m_path.c_str(),
                     error.message().c_str());
            m_saveError.store(error.value() != 0 ? error.value() : EIO);
            ok = false;
        }
    }
    if (!ok)
        std::filesystem::remove(m_tempPath, error);
    ForgetPartialFile(m_tempPath);
    m_tempPath.clear();
    m_complete.store(ok);
}

void TransferHandler::Post(platform::UINT message)
{
    if (platform::HWND window = m_window.load())
        platform::PostMessage(window, message, 0, 0);
}

// --- OperatorTransfers -----------------------------------------------------------------------

OperatorTransfers& OperatorTransfers::Instance()
{
    // Kept for the life of the process: threads that end late still find it.
    static auto* table = new OperatorTransfers;
    return *table;
}

void OperatorTransfers::Add(std::shared_ptr<TransferHandler> transfer)
{
    if (!transfer)
        return;
    if (!m_window.load()) {
        m_window.store(platform::CreateMessageWindow(
            [this](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                if (message == kReapMessage) {
                    Reap(static_cast<std::uint64_t>(wParam));
                    return 0;
                }
                return platform::DefWindowProc(hwnd, message, wParam, lParam);
            },
            "OperatorTransfers"));
    }
    std::lock_guard lock(m_lock);
    m_transfers.push_back(std::move(transfer));
}

std::shared_ptr<TransferHandler> OperatorTransfers::Find(const std::string& transferId,
                                                         bool receiving) const
{
    std::lock_guard lock(m_lock);
    for (const auto& transfer : m_transfers) {
        if (transfer->GetTransferId() == transferId && transfer->IsReceiving() == receiving)
            return transfer;
    }
    return nullptr;
}

bool OperatorTransfers::IsReceivingInto(const std::string& path) const
{
    std::vector<std::string> receiving;
    {
        std::lock_guard lock(m_lock);
        // One that has put its file in place, or ended without, is only waiting to be let go.
        for (const auto& transfer : m_transfers)
            if (transfer->IsReceiving() && !transfer->IsComplete() && !transfer->HasEnded())
                receiving.push_back(transfer->GetLocalPath());
    }
    // The file system is asked outside the lock.
    const std::filesystem::path key = ResolvedPath(path);
    return std::any_of(receiving.begin(), receiving.end(),
                       [&](const std::string& other) { return ResolvedPath(other) == key; });
}

bool OperatorTransfers::IsIdInUse(const std::string& transferId) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_transfers.begin(), m_transfers.end(), [&](const auto& transfer) {
        return transfer->GetTransferId() == transferId;
    });
}

bool OperatorTransfers::IsReceivingFrom(const std::string& transferId,
                                        const std::string& sender) const
{
    const std::shared_ptr<TransferHandler> receive = Find(transferId, true);
    return receive &&
           (receive->GetPeer().empty() || EqualsIgnoringAsciiCase(receive->GetPeer(), sender));
}

bool OperatorTransfers::StopSending(const std::string& transferId)
{
    const std::shared_ptr<TransferHandler> transfer = Find(transferId, false);
    if (!transfer)
        return false;
    transfer->m_endedByPeer.store(true);
    // Without waiting: the thread ends by itself and is joined when it posts its end.
    transfer->StopTransfer(false);
    return true;
}

std::vector<std::shared_ptr<TransferHandler>>
OperatorTransfers::StopWaitingOffers(const std::function<bool(const TransferHandler&)>& pick)
{
    std::vector<std::shared_ptr<TransferHandler>> waiting;
    {
        std::lock_guard lock(m_lock);
        for (const auto& transfer : m_transfers)
            if (!transfer->IsReceiving() && !transfer->IsEstablished() && pick(*transfer))
                waiting.push_back(transfer);
    }
    for (const auto& transfer : waiting) {
        transfer->m_endedByPeer.store(true);
        transfer->StopTransfer(false);
    }
    return waiting;
}

std::vector<std::string> OperatorTransfers::StopOffersTo(const std::string& peer)
{
    // A login is the same whatever its letters' case: the server may spell the colleague
    // otherwise than the contact the offer went to, and the offer must still end.
    std::vector<std::string> paths;
    for (const auto& transfer : StopWaitingOffers([&](const TransferHandler& transfer) {
             return !peer.empty() && EqualsIgnoringAsciiCase(transfer.GetPeer(), peer);
         }))
        paths.push_back(transfer->GetLocalPath());
    return paths;
}

std::vector<std::pair<std::string, std::string>> OperatorTransfers::StopUnansweredOffers()
{
    std::vector<std::pair<std::string, std::string>> offers;
    for (const auto& transfer : StopWaitingOffers([](const TransferHandler&) { return true; }))
        offers.emplace_back(transfer->GetPeer(), transfer->GetLocalPath());
    return offers;
}

void OperatorTransfers::StopAll()
{
    std::vector<std::shared_ptr<TransferHandler>> transfers;
    {
        std::lock_guard lock(m_lock);
        transfers.swap(m_transfers);
    }
    for (const auto& transfer : transfers)
        transfer->StopTransfer(true);
}

std::size_t OperatorTransfers::Count() const
{
    std::lock_guard lock(m_lock);
    return m_transfers.size();
}

void OperatorTransfers::Reap(std::uint64_t serial)
{
    std::shared_ptr<TransferHandler> transfer;
    {
        std::lock_guard lock(m_lock);
        const auto found = std::find_if(m_transfers.begin(), m_transfers.end(),
                                        [&](const auto& kept) { return kept->m_serial == serial; });
        if (found == m_transfers.end())
            return;
        transfer = std::move(*found);
        m_transfers.erase(found);
    }
    // Joined outside the lock, and only then let go.
    transfer->Stop(true);
}

// --- helpers ---------------------------------------------------------------------------------

FileProxyAddress ParseFileProxy(const std::string& text)
{
    FileProxyAddress address;
    const std::size_t colon = text.rfind(':');
    address.host = text.substr(0, colon);
    if (colon == std::string::npos)
        return address;
    if (const int port = ReadPort(std::string_view(text).substr(colon + 1)))
        address.port = port;
    return address;
}

std::string SafeOfferedFileName(const std::string& offered)
{
    const std::size_t slash = offered.find_last_of("/\\");
    const std::string_view last = slash == std::string::npos
                                      ? std::string_view(offered)
                                      : std::string_view(offered).substr(slash + 1);
    // Character by character: controls go; bytes that are no UTF-8 (decoded as U+FFFD), C1
    // controls and the marks that reorder text on screen ("invoice<RLO>fdp.sh" reads as
    // "invoicehs.pdf") become '_', so the name reads as what it is and stays valid UTF-8.
    std::u32string kept;
    for (const char32_t c : platform::Utf8ToCodePoints(last)) {
        if (c < 0x20 || c == 0x7F)
            continue;
        const bool masked = c == 0xFFFD || (c >= 0x80 && c <= 0x9F) ||
                            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        kept.push_back(masked ? U'_' : c);
    }
    std::string name = platform::CodePointsToUtf8(kept);
    // Trailing blanks and dots hide the real extension from a reader ("run.desktop ").
    const auto dropTrailing = [&name] {
        while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
            name.pop_back();
    };
    dropTrailing();
    // File systems take 255 bytes, and the file is first received under this name plus
    // ".part-XXXXXX": cut the stem, keep the extension, and never cut inside a character.
    constexpr std::size_t kLongestName = 255 - std::string_view(".part-XXXXXX").size();
    if (name.size() > kLongestName) {
        const std::size_t dot = name.rfind('.');
        std::string extension =
            dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
        name = std::string(platform::CutUtf8(name, kLongestName - extension.size())) + extension;
        dropTrailing();
    }
    // A leading dot would make a hidden file.
    name.erase(0, name.find_first_not_of('.'));
    if (name.empty())
        return "file";
    return name;
}

} // namespace vexlo
