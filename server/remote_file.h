#pragma once

// Files that the server keeps for the account (XML documents, logos, pictures) and the
// contacts' pictures travel over connections of their own. Each download or upload is one
// object that is both the line protocol of its connection and the connection itself: it
// connects with the sign-in's parameters (through the HTTP proxy when one is set), opens a
// data session with the operator's credentials, asks for the file or announces it, then
// moves raw bytes between the socket and a local file.
//
// Ownership: the server plug-in's transfer table and, once the transfer's thread has ended,
// the completion record posted to the bus's hidden window share the object. The completion
// service joins the thread on the main thread before the record (and with it the object)
// goes, so an object is never freed while its thread runs, and the table is never waited on
// under its lock.
//
// A download writes into a temporary file beside the target and renames it over the target
// only when every announced byte arrived: a failed or interrupted download leaves the good
// copy as it was. It never writes past the announced size, and an announced size beyond
// the limit of its kind ends the download before anything is written.

#include "core/remote.h"
#include "server/kerberos_client.h"
#include "server/session.h"
#include "server/zentravo_plugin.h"
#include "server/zentravo_protocol.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vexlo {

// What a transfer's thread needs of the main thread's records, copied when it starts: the
// data session's login and password, or the Windows-domain sign-on service to ask for a
// one-time password.
struct DataSessionLogin
{
    std::string login;
    std::string password;
    bool domain = false;
    std::string domainHost;
    std::string domainPort;
    std::string domainService;
};

// Posted with WM_FILE_DOWNLOADED or WM_FILE_UPLOADED (wParam the record, lParam the
// callback or null); the completion service frees it.
struct FileCompletion
{
    std::string name; // the remote name, or for a picture the contact id
    bool ok = false;
    std::shared_ptr<FileTransfer> transfer; // joined and released on the main thread
};

class RemoteFile : public ZentravoProtocol, public Session, public FileTransfer
{
public:
    // The longest answer line a transfer waits for: the answers are a few fields.
    static constexpr std::size_t kMaxAnswerLine = 64 * 1024;

    RemoteFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
               std::string remoteName, DataSessionLogin login);
    ~RemoteFile() override;

    Session& GetTransferSession() override { return *this; }

    // Keeps a share of the object for its completion; set by whoever made it (the plug-in's
    // start operations) before the connection starts.
    void SetSelf(const std::shared_ptr<RemoteFile>& self) { m_self = self; }

    // --- Handler (the transfer's thread) ---------------------------------------------------

    // Opens the data session, or with a tunnel to set up hands the connection to it first.
    bool OnConnected() override;
    bool OnTunnelReady() override;
    // Cuts answer lines; a download in raw mode takes the bytes for its file.
    bool OnData(const char* bytes, std::size_t length) override;

    const std::string& GetRemoteName() const { return m_remoteName; }
    const std::string& GetLocalPath() const { return m_localPath; }
    bool Succeeded() const { return m_success; }

protected:
    // The body of the thread, then the completion.
    void Run() override;
    // A stop (a sign-out ends the transfers and waits for them) also ends a domain sign-on
    // still waiting for its service.
    void OnStopSignalled() override;
    // Ends the transfer with its outcome: the connection is closed after this round.
    void Finish(bool success);
    bool IsFinished() const { return m_finished; }
    // The outcome once the local file is settled (a failed rename undoes a success).
    void SetSucceeded(bool success) { m_success = success; }
    // Bytes that follow an answer line in the same read (download only).
    virtual bool OnRawBytes(const char* bytes, std::size_t length);
    virtual bool InRawMode() const { return false; }
    // The transfer's thread, after the connection ended: close and settle the local file.
    virtual void Conclude() = 0;
    // WM_FILE_DOWNLOADED or WM_FILE_UPLOADED.
    virtual unsigned GetCompletionMessage() const = 0;

    ZentravoPlugin* m_owner;
    IRemote* m_callback;
    std::string m_localPath;
    std::string m_remoteName;

private:
    // Sends the data-session command (after a domain sign-on when asked); false refuses
    // the connection.
    bool SignOn();
    void PostCompletion();

    DataSessionLogin m_login;
    KerberosStop m_domainStop;
    std::string m_lineBuffer; // the transfer's thread
    bool m_success = false;
    bool m_finished = false;
    std::weak_ptr<RemoteFile> m_self;
};

// A file of the server (`avatar` clear) or a contact's picture (remote name the contact id).
class DownloadFile final : public RemoteFile
{
public:
    // The largest contact picture taken: the program uploads pictures under 128 KB (its
    // picture choosers refuse larger ones).
    static constexpr std::uint64_t kMaxPictureBytes = 128 * 1024;
    // The largest server file taken (the account's XML documents and logos): a document is
    // read whole into memory once it is here, and the real ones are far smaller; a few
    // megabytes leave them room without letting an announcement fill the disk.
    static constexpr std::uint64_t kMaxFileBytes = 8 * 1024 * 1024;

    DownloadFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
                 std::string remoteName, DataSessionLogin login, bool avatar,
                 std::string networkId = {});
    ~DownloadFile() override;

    bool OnFields(Fields& fields) override;

    std::uint64_t GetReceived() const { return m_received; }
    std::uint64_t GetTotal() const { return m_total; }

protected:
    bool OnRawBytes(const char* bytes, std::size_t length) override;
    bool InRawMode() const override { return m_rawMode; }
    void Conclude() override;
    unsigned GetCompletionMessage() const override;

private:
    bool CreateLocalFile();
    // The announced size is within the limit (logged when it is not).
    bool AcceptSize(std::uint64_t limit) const;
    // The bytes as far as they belong to the file; false when the write failed.
    bool WriteBytes(const char* bytes, std::size_t length);

    std::FILE* m_file = nullptr;
    std::string m_tempPath;
    std::uint64_t m_received = 0;
    std::uint64_t m_total = 0;
    bool m_avatar;
    bool m_rawMode = false;
    std::string m_networkId; // the contact's own-network id (pictures)
};

// A local file put on the server: an XML document (`xml` set) or a plain file.
class UploadFile final : public RemoteFile
{
public:
    static constexpr std::size_t kBlockSize = 16384;

    UploadFile(ZentravoPlugin* owner, IRemote* callback, std::string localPath,
               std::string remoteName, DataSessionLogin login, bool xml);
    ~UploadFile() override;

    bool OnFields(Fields& fields) override;
    // Streams the next block of the file for each send report.
    bool OnSent(const char* bytes, std::size_t length) override;

protected:
    void Conclude() override;
    unsigned GetCompletionMessage() const override;

private:
    bool QueueNextBlock();

    std::FILE* m_file = nullptr;
    std::uint64_t m_total = 0;
    std::uint64_t m_read = 0; // bytes of the file queued so far
    bool m_xml;
    bool m_sending = false;
};

// The completion callback of a contact's picture: tells the main window that the picture
// is there (WM_AVATAR_READY) and deletes itself.
class AvatarHandler final : public IRemote
{
public:
    explicit AvatarHandler(std::string rizerodId) : m_rizerodId(std::move(rizerodId)) {}

    void OnDownloaded(const std::string& name, bool ok) override;
    void OnUploaded(const std::string&, bool) override {}
    void OnAbandoned() override { delete this; }

    const std::string& GetRizerodId() const { return m_rizerodId; }

private:
    std::string m_rizerodId;
};

// Gives "System/FileDownloded" and "System/FileUploaded" their bodies: on the main thread
// they join the ended transfer, log its outcome and call the requester back.
void RegisterFileTransferServices();

} // namespace vexlo
