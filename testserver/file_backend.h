#pragma once

// The server's file store for data sessions, for the TestServer: a connection that signs in
// with "VAZO0035C" gets "VAZO0035R"; "VAZO0027C" (name) is answered with "VAZO0027R" (size)
// followed by the file's raw bytes; "VAZO0013C" (contact id, digest, network id) with
// "VAZO0013R" (id, changed, size) and the picture when the digest differs; "VAZO0029C" and
// "VAZO0030C" (size, name) take that many raw bytes and answer "VAZO0029R" (name, "1"
// stored). "VAZO0028C" (document name) is answered with "VAZO0028R" (name, version, 0), the
// version attribute of the stored document (0 when none is stored).
//
//     FileBackend files;
//     files.PutFile("/licence/7/xml/url.xml", "<urls version=\"3\"/>");
//     files.Install(server);
//
// With a sign-on service, a data session as "LDAP_ID" is accepted only with a UUID the
// service verified, each once. Test tooling: never part of the program. Any thread.

#include "testserver/test_server.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::testserver {

class SignOnService;

class FileBackend final
{
public:
    FileBackend() = default;
    FileBackend(const FileBackend&) = delete;
    FileBackend& operator=(const FileBackend&) = delete;

    // Standing rules for the data-session commands; the backend must outlive the
    // connections.
    void Install(TestServer& server);
    // Data sessions as "LDAP_ID" are checked with the service (borrowed).
    void SetSignOnService(SignOnService* service);

    // A server file by name (as "VAZO0027C" and the puts name it).
    void PutFile(const std::string& name, std::string bytes);
    std::optional<std::string> GetFile(const std::string& name) const;
    // A contact's picture.
    void PutPicture(const std::string& rizerodId, std::string bytes);
    // Every file below the folder: "pictures/<contact id>.<ext>" as a contact's picture,
    // any other as the server file "/<relative path>". The number of files taken.
    int LoadFolder(const std::string& folder);

    // Faults: a download of this name announces its whole size but sends only `sent` bytes
    // before the connection is closed.
    void SetInterrupted(const std::string& name, std::size_t sent);
    // Faults: a download of this name announces its size and then holds its bytes until
    // ReleaseHeld sends them (on that server), so that a client acts while it is on its way.
    void SetHeld(const std::string& name);
    // Later downloads are sent whole; those holding their bytes keep holding them.
    void StopHolding();
    // The downloads holding their bytes now.
    std::size_t GetHeldCount() const;
    // Sends every held download's bytes; later downloads of those names are sent whole.
    void ReleaseHeld(TestServer& server);
    // Closes every held download's connection without its bytes: those downloads fail.
    void CutHeld(TestServer& server);
    // Faults: while set, a data session's opening is taken but not answered until
    // ReleaseSessions, so that a client waits before it reads or sends its file.
    void SetSessionsHeld(bool held);
    // The data sessions waiting for their answer now.
    std::size_t GetHeldSessionCount() const;
    // Answers every waiting data session; later ones are answered at once.
    void ReleaseSessions(TestServer& server);
    // Uploads are taken but answered as not stored.
    void SetRefuseUploads(bool refuse);
    // The account whose XML folder takes an XML document put under a plain name
    // ("url.xml" is kept as "/licence/<account>/xml/url.xml"); "1001" unless set.
    void SetAccount(const std::string& account);

    // What the clients did, in order: "session <login>", "get <name>", "picture <id>
    // <digest> <network id>", "put <name> <size>", "xmlput <name> <size>", "version <name>".
    std::vector<std::string> GetRequests() const;

private:
    std::vector<Send> OpenSession(const Received& command);
    std::vector<Send> SendFile(const Received& command);
    std::vector<Send> SendPicture(const Received& command);
    void TakeUpload(TestServer& server, const Received& command, bool xml);
    std::vector<Send> AnswerVersion(const Received& command);
    void Note(std::string request);

    mutable std::mutex m_mutex; // guards everything below
    SignOnService* m_signOn = nullptr;
    std::map<std::string, std::string> m_files;
    std::map<std::string, std::string> m_pictures;
    std::map<std::string, std::size_t> m_interrupted;
    std::vector<std::string> m_holdNames;
    std::vector<std::pair<int, std::string>> m_held; // connection, bytes
    bool m_holdSessions = false;
    std::vector<int> m_heldSessions; // connections
    bool m_refuseUploads = false;
    std::string m_account = "1001";
    std::vector<std::string> m_requests;
};

// The value of the root element's "version" attribute of an XML document; 0 when missing.
int ScanDocumentVersion(const std::string& document);

} // namespace vexlo::testserver
