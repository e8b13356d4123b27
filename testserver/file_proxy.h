#pragma once

// The service's file proxy for the TestServer: files between operators. A connection that
// opens with "VAZO0051C^$^<id>" is a sending end, one with "VAZO0051C^<id>^$" a receiving
// end. Once both ends of an id are there, each gets "VAZO0051R" and from then on every byte
// of one end goes to the other as it came; when one end closes, the other is closed after
// what it still has to receive. An end without partner waits, without time limit.
//
//     FileProxy proxy;
//     proxy.Install(server);
//     proxy.Offer("0123...", "bytes of the file"); // the proxy plays the sending colleague
//
// Test tooling: never part of the program. Any thread.

#include "testserver/test_server.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vexlo::testserver {

class FileProxy final
{
public:
    FileProxy() = default;
    FileProxy(const FileProxy&) = delete;
    FileProxy& operator=(const FileProxy&) = delete;

    // A standing rule for "VAZO0051C"; the proxy must outlive the connections.
    void Install(TestServer& server);

    // The receiver's "VAZO0051R" waits for the sender's first bytes and goes out with them
    // in one write, so that the receiver reads the answer and file bytes together.
    void SetAnswerWithData(bool withData);
    // Every receiving end of this id gets "VAZO0051R" and the bytes at once, and is then
    // closed: the proxy plays the colleague who sends the file.
    void Offer(const std::string& transferId, std::string bytes);
    // The same, but the connection then stays open and silent: a colleague whose end hangs
    // half-way.
    void OfferAndStall(const std::string& transferId, std::string bytes);

    // What happened, in order: "send <id>", "receive <id>", "join <id>", "closed <id>".
    std::vector<std::string> GetEvents() const;
    // The bytes that went from the sending to the receiving end of the id so far.
    std::string GetPiped(const std::string& transferId) const;
    // The sizes of the reads in which the sending end's bytes arrived.
    std::vector<std::size_t> GetChunkSizes(const std::string& transferId) const;

private:
    struct Pair
    {
        int sender = 0;
        int receiver = 0;
        bool receiverAnswered = false;
        std::string piped;
        std::vector<std::size_t> chunks;
    };

    void Join(TestServer& server, const Received& command);
    void Connect(TestServer& server, const std::string& id);
    void OnSenderBytes(TestServer& server, const std::string& id, const std::string& bytes);
    void OnEnd(TestServer& server, const std::string& id, int connection);
    void Note(std::string event);

    mutable std::mutex m_mutex; // guards everything below
    bool m_answerWithData = false;
    std::map<std::string, Pair> m_pairs;
    std::map<std::string, std::string> m_offers;
    std::set<std::string> m_stalling; // offers whose connection stays open
    std::vector<std::string> m_events;
};

} // namespace vexlo::testserver
