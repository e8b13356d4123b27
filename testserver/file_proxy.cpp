/*
 * Joins two connections that name the same transfer id and passes the sender's bytes on to the
 * receiver. Join files each connection under its id in m_pairs; an id with a stored offer is
 * answered from that offer, otherwise Connect answers both ends once the second one arrives. From
 * then on OnSenderBytes forwards what the sender writes, and OnEnd closes the other end when one
 * goes. The state shared by these handlers is read and changed under m_mutex, but calls on the
 * server are made after the lock is released, from copies taken under it.
 */
#include "testserver/file_proxy.h"

namespace vexlo::testserver {

namespace {

constexpr const char* kAnswer = "VAZO0051R";

// A "$" stands for an empty field, so it counts as missing, as does a field beyond the end of a
// short command.
bool HasValue(const Fields& fields, std::size_t index)
{
    return index < fields.size() && !fields[index].empty() && fields[index] != "$";
}

} // namespace

void FileProxy::Install(TestServer& server)
{
    server.Always(When("VAZO0051C").Then([this](TestServer& target, const Received& command) {
        Join(target, command);
    }));
}

void FileProxy::SetAnswerWithData(bool withData)
{
    std::lock_guard lock(m_mutex);
    m_answerWithData = withData;
}

void FileProxy::Offer(const std::string& transferId, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_offers[transferId] = std::move(bytes);
}

void FileProxy::OfferAndStall(const std::string& transferId, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_offers[transferId] = std::move(bytes);
    m_stalling.insert(transferId);
}

std::vector<std::string> FileProxy::GetEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::string FileProxy::GetPiped(const std::string& transferId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pairs.find(transferId);
    return found == m_pairs.end() ? std::string() : found->second.piped;
}

std::vector<std::size_t> FileProxy::GetChunkSizes(const std::string& transferId) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pairs.find(transferId);
    return found == m_pairs.end() ? std::vector<std::size_t>() : found->second.chunks;
}

// The caller must already hold m_mutex; std::mutex is not recursive, so locking here would hang or
// worse.
void FileProxy::Note(std::string event)
{
    m_events.push_back(std::move(event));
}

void FileProxy::Join(TestServer& server, const Received& command)
{
    const bool receiving = HasValue(command.fields, 1);
    // Field 1 decides the role: with "$" there and "A1" in field 2 the connection sends A1, with
    // "A1" in field 1 it receives A1. Without either there is nothing to pair, and the connection
    // is closed.
    const std::string id =
        receiving ? command.fields[1] : (HasValue(command.fields, 2) ? command.fields[2] : "");
    if (id.empty()) {
        server.Close(command.connection);
        return;
    }
    const int connection = command.connection;
    bool offered = false;
    bool stall = false;
    std::string offer;
    bool complete = false;
    {
        std::lock_guard lock(m_mutex);
        Note((receiving ? "receive " : "send ") + id);
        // Created by whichever end comes first. The entry outlives its connections, so GetPiped
        // and GetChunkSizes still answer after a transfer has ended.
        Pair& pair = m_pairs[id];
        (receiving ? pair.receiver : pair.sender) = connection;
        const auto found = m_offers.find(id);
        // An offer is not used up: a later receiver of the same id gets the same bytes again.
        if (receiving && found != m_offers.end()) {
            offered = true;
            offer = found->second;
            stall = m_stalling.count(id) != 0;
            pair.piped = offer;
            Note("join " + id);
        } else {
            // Connection number 0 means that this end is not there, so the first end to arrive
            // only waits.
            complete = pair.sender > 0 && pair.receiver > 0;
        }
    }
    // Bytes from a receiving end are not expected; they are taken and dropped.
    server.PipeReceived(connection,
                        [this, id, receiving](TestServer& target, int, std::string bytes) {
                            if (!receiving)
                                OnSenderBytes(target, id, bytes);
                        });
    server.OnClosed(connection,
                    [this, id](TestServer& target, int ended) { OnEnd(target, id, ended); });
    if (offered) {
        server.PushRaw(std::string(kAnswer) + "\n" + offer, connection);
        if (!stall)
            server.Close(connection);
        return;
    }
    if (complete)
        Connect(server, id);
}

void FileProxy::Connect(TestServer& server, const std::string& id)
{
    int sender = 0;
    int receiver = 0;
    bool withData = false;
    {
        std::lock_guard lock(m_mutex);
        Pair& pair = m_pairs[id];
        sender = pair.sender;
        receiver = pair.receiver;
        withData = m_answerWithData;
        if (!withData)
            pair.receiverAnswered = true;
        Note("join " + id);
    }
    // The receiver's answer goes first: the sender's bytes follow it on that connection.
    if (!withData)
        server.Push(kAnswer, receiver);
    server.Push(kAnswer, sender);
}

void FileProxy::OnSenderBytes(TestServer& server, const std::string& id, const std::string& bytes)
{
    int receiver = 0;
    bool answer = false;
    {
        std::lock_guard lock(m_mutex);
        Pair& pair = m_pairs[id];
        receiver = pair.receiver;
        pair.piped += bytes;
        pair.chunks.push_back(bytes.size());
        // True only for the first bytes when Connect left the receiver unanswered: "abc" then goes
        // out as "VAZO0051R\nabc", and a following "def" as it is.
        answer = !pair.receiverAnswered;
        pair.receiverAnswered = true;
    }
    if (receiver <= 0)
        return;
    server.PushRaw(answer ? std::string(kAnswer) + "\n" + bytes : bytes, receiver);
}

void FileProxy::OnEnd(TestServer& server, const std::string& id, int connection)
{
    int partner = 0;
    {
        std::lock_guard lock(m_mutex);
        Note("closed " + id);
        auto found = m_pairs.find(id);
        if (found == m_pairs.end())
            return;
        Pair& pair = found->second;
        // The slot of the ended connection is cleared, so when the partner's own end is reported
        // it finds 0 here and closes nothing further. A connection that is in neither slot leaves
        // the partner at 0 too.
        if (pair.sender == connection) {
            partner = pair.receiver;
            pair.sender = 0;
        } else if (pair.receiver == connection) {
            partner = pair.sender;
            pair.receiver = 0;
        }
    }
    // Closed after what is queued for it went out.
    if (partner > 0)
        server.Close(partner);
}

} // namespace vexlo::testserver
