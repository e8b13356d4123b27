#pragma once

// A file sent from one operator to another. The file never travels on the main link: each
// end opens a connection of its own to the service's file proxy, which joins the sending
// and the receiving connection of one transfer id. The only line on such a connection is
// the opening "VAZO0051C" (with the id in field 2 on the sending end, in field 1 on the
// receiving end); once the proxy has answered "VAZO0051R", everything that flows is the
// file's content, in order, exactly as long as the offered size.
//
// TransferHandler is both the line protocol of that connection and the connection itself.
// It runs on its own thread and reaches its progress window only by posting to the
// window's message window (WM_TRANSFER_*); the window reads the byte count, an atomic, from
// the handler it holds. The sending end waits without time limit while the colleague
// decides and chooses where to save; a refusal, Stop or the proxy's close ends it.
//
// Ownership: OperatorTransfers (main thread) keeps every transfer while its thread runs.
// When the thread has ended, it posts itself to the table's window; the main thread joins
// the thread there and only then lets the object go (the progress window may keep a share
// a little longer). No transfer is ever freed on its own thread.

#include "platform/win/message.h"
#include "server/session.h"
#include "server/zentravo_protocol.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {

struct ConnectParams;

// Posted by the transfer's thread to its progress window.
inline constexpr platform::UINT WM_TRANSFER_RECEIVED = platform::WM_USER + 10;
inline constexpr platform::UINT WM_TRANSFER_SENT = platform::WM_USER + 11;
inline constexpr platform::UINT WM_TRANSFER_ENDED = platform::WM_USER + 12;
// The proxy confirmed the session, or the connection could not be made: window work that
// must happen on the main thread, carried there like the three above.
inline constexpr platform::UINT WM_TRANSFER_ESTABLISHED = platform::WM_APP + 40;
inline constexpr platform::UINT WM_TRANSFER_CONNECT_FAILED = platform::WM_APP + 41;

class TransferHandler final : public ZentravoProtocol,
                              public Session,
                              public std::enable_shared_from_this<TransferHandler>
{
public:
    static constexpr std::size_t kBlockSize = 16384;
    // The proxy's answer is one short line; anything longer before it ends the connection.
    static constexpr std::size_t kMaxAnswerLine = 4096;
    // An accepted transfer (the receiving end from its start, the sending end once the
    // proxy joined both) ends when no byte moves for this long.
    static constexpr std::uint32_t kStallLimitSeconds = 60;

    TransferHandler();
    ~TransferHandler() override;

    // Main thread. Keeps the four values and opens the local file: the receiving end writes
    // into a temporary file beside `path` that replaces it once every byte has arrived; the
    // sending end reads `path`. With a file and a size above 0, the progress window (made by
    // the installed factory) appears and the answer is true. Otherwise the operator is told
    // why ("Unable to send the file. File is empty.", "Unable to open the file. ...", or for
    // a receive the system's reason why its file cannot be made in the chosen folder) and
    // the answer is false. A receive into a file that another running receive saves into
    // does not open either: the one that ended last would replace the other's file unasked.
    // The object must be owned by a std::shared_ptr.
    bool Open(bool receiving, const std::string& path, const std::string& transferId,
              std::int64_t size);

    // --- Handler (the transfer's thread) ---------------------------------------------------

    bool OnConnected() override;
    bool OnTunnelReady() override;
    void OnConnectFailed() override;
    bool OnData(const char* bytes, std::size_t length) override;
    bool OnSent(const char* bytes, std::size_t length) override;
    bool OnFields(Fields& fields) override;
    void OnTimeout() override;

    // --- any thread ------------------------------------------------------------------------

    bool IsReceiving() const { return m_receiving; }
    const std::string& GetLocalPath() const { return m_path; }
    const std::string& GetTransferId() const { return m_transferId; }
    std::int64_t GetSize() const { return m_size; }
    // File bytes written (receiving) or handed to the socket (sending).
    std::int64_t GetBytesDone() const { return m_done.load(); }
    bool IsEstablished() const { return m_established.load(); }
    // Every byte arrived and the received file took the target's place (receiving), or
    // every byte was handed over (sending).
    bool IsComplete() const { return m_complete.load(); }
    // The transfer ended because nothing moved for kStallLimitSeconds.
    bool IsStalled() const { return m_stalled.load(); }
    // The receiving end: the error number of the write, close or rename that kept the
    // received file from its place (the transfer ended because of it); 0 when none did.
    int GetSaveError() const { return m_saveError.load(); }
    // The sending end: the file was changed on disk after it was offered (saved again,
    // cut short); the send ended rather than deliver parts of two versions as one file.
    bool IsSourceChanged() const { return m_sourceChanged.load(); }
    // The sending end was ended by the colleague's answer (a refusal) or by their sign-out
    // before answering; the operator learns that in a box of its own.
    bool IsEndedByPeer() const { return m_endedByPeer.load(); }
    // The transfer's thread has done its work (it may not have been joined yet), or the
    // transfer ended without one.
    bool HasEnded() const { return m_ended.load(); }

    // The message window the thread posts its progress to; null: none (the window let go).
    void SetWindow(platform::HWND window) { m_window.store(window); }
    platform::HWND GetWindow() const { return m_window.load(); }

    // Ends the connection; with wait, until its thread has ended (main thread).
    void StopTransfer(bool wait);
    // Its connection's thread never started, so nothing else would report the end: the
    // transfer ends here, its window learns that the connection failed, a half-made received
    // file goes, and it leaves OperatorTransfers (main thread).
    void EndUnstarted();

    // The colleague's user id: the one the file is offered to (the sending end), or the one
    // who offered it (the receiving end, once the operator accepted). Main thread.
    void SetPeer(std::string peer) { m_peer = std::move(peer); }
    const std::string& GetPeer() const { return m_peer; }

protected:
    // The thread body, then the notices of its end.
    void Run() override;

private:
    bool SendOpening();
    // The sending end: the file still has the size and modification time it had when it
    // was opened; a time only cut to a coarser grain counts as the same.
    bool SourceUnchanged();
    // The sending end: the next block of the file, never past the offered size.
    bool QueueNextBlock();
    // The receiving end: the bytes as far as they belong to the file; false ends the
    // connection (a write failed, or the file is complete).
    bool WriteBytes(const char* bytes, std::size_t length);
    // The thread, after the connection: the received file replaces the target or goes.
    void Conclude();
    void Post(platform::UINT message);
    friend class OperatorTransfers;

    bool m_receiving = false;
    std::string m_path;
    std::string m_tempPath;
    std::string m_transferId;
    std::int64_t m_size = 0;
    std::FILE* m_file = nullptr;
    std::int64_t m_queued = 0;         // sending: file bytes read and queued (the thread)
    std::int64_t m_sourceSize = -1;    // sending: the file's size when opened
    struct timespec m_sourceTime = {}; // sending: its modification time then
    std::atomic<std::int64_t> m_done{0};
    std::atomic<bool> m_established{false};
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_saveError{0};
    std::atomic<bool> m_endedByPeer{false};
    std::atomic<bool> m_sourceChanged{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_connectFailedTold{false};
    std::atomic<platform::HWND> m_window{nullptr};
    std::string m_lineBuffer; // before the answer (the thread)
    // Names the transfer in its posted end: an address may be taken again by then.
    const std::uint64_t m_serial;
    std::string m_peer; // main thread
};

// Makes the progress window of a transfer that was just opened and answers its message
// window (null: no window). The conversations' window installs it; without one a transfer
// runs without a window.
using TransferWindowFactory =
    std::function<platform::HWND(const std::shared_ptr<TransferHandler>& transfer)>;
void SetTransferWindowFactory(TransferWindowFactory factory);

// The dialogs of the transfers, installed by the conversations' window; a dialog that is
// not installed answers as cancelled.
struct TransferFileDialogs
{
    // An existing file to send; empty when cancelled.
    std::function<std::string()> chooseFileToSend;
    // Where to save an offered file, proposing the name (the dialog asks before replacing a
    // file); empty when cancelled.
    std::function<std::string(const std::string& proposedName)> chooseSaveTarget;
    // The colleague a file handed over by the desktop goes to: true with the contact id
    // after the operator picked one, false when cancelled.
    std::function<bool(const std::string& path, std::string& rizerodId)> chooseOperatorForFile;
};
TransferFileDialogs& GetTransferFileDialogs();

// Every transfer between operators while its thread runs. Main thread, except Count.
class OperatorTransfers final
{
public:
    static OperatorTransfers& Instance();

    // Keeps the transfer until its thread has ended (and was joined).
    void Add(std::shared_ptr<TransferHandler> transfer);
    // The running transfer of that id and direction; null when none.
    std::shared_ptr<TransferHandler> Find(const std::string& transferId, bool receiving) const;
    // A running receive saves into that file (the same file however the path is spelt). A
    // receive whose file is already in place, or that has ended, no longer does.
    bool IsReceivingInto(const std::string& path) const;
    // A transfer of that id is kept, either way and until it is let go. The colleague picks
    // the id of what they offer: a second transfer under an id in use would be found in the
    // first one's place, so that stopping the one would end the other.
    bool IsIdInUse(const std::string& transferId) const;
    // A file of that id is being received from that colleague (the login compared without
    // regard to case), or from a colleague not recorded: their offer of it again is a repeat.
    // Another colleague's offer under the id is no repeat; their end knows the id by their
    // own send alone.
    bool IsReceivingFrom(const std::string& transferId, const std::string& sender) const;
    // The colleague refused: the sending transfer of that id ends (without waiting). True
    // when one was running.
    bool StopSending(const std::string& transferId);
    // The colleague signed out: the offers still waiting for their answer end (without
    // waiting), since no answer can come. The login is compared without regard to case. The
    // local paths of the files that were offered.
    std::vector<std::string> StopOffersTo(const std::string& peer);
    // The link to the server was lost: the offers still waiting for an answer end (without
    // waiting), since an answer relayed meanwhile is lost with the link and the colleague's
    // sign-out goes unheard. The colleague and the local path of each file offered.
    std::vector<std::pair<std::string, std::string>> StopUnansweredOffers();
    // Ends every transfer and waits for each, outside the table's lock.
    void StopAll();
    std::size_t Count() const;

private:
    OperatorTransfers() = default;
    // Ends the sends still waiting for an answer that pick chooses (without waiting);
    // each is marked as told in a box of its own. Those it ended.
    std::vector<std::shared_ptr<TransferHandler>>
    StopWaitingOffers(const std::function<bool(const TransferHandler&)>& pick);
    // The transfer's thread has ended: join it and let it go.
    void Reap(std::uint64_t serial);
    friend class TransferHandler;
    // The window the ending threads post to (made on the main thread with the first
    // transfer).
    platform::HWND GetReaperWindow() const { return m_window.load(); }

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<TransferHandler>> m_transfers; // m_lock
    std::atomic<platform::HWND> m_window{nullptr};
};

// Where transfers made from now on read their millisecond tick (a test's clock); null: the
// system's. Main thread.
void SetTransferTickSource(Session::TickSource tick);

// The link to the server was lost: the offers still waiting for a colleague's answer end and
// the operator is told of each (main thread).
void EndOffersAtLinkLoss();

// The file proxy of the login reply ("host:port", 443 when the port is missing or empty).
struct FileProxyAddress
{
    std::string host;
    int port = 443;
};
FileProxyAddress ParseFileProxy(const std::string& text);

// The name the receiver is offered to save under: only the last path component of the
// sender's name (either kind of slash), without control characters, valid UTF-8 (bytes
// that are not, C1 controls and the marks that reorder text become '_'), at most 243 bytes
// so that the temporary name of the receiving end still fits, never starting with a dot;
// "." and ".." and an empty name become "file".
std::string SafeOfferedFileName(const std::string& offered);

} // namespace vexlo
