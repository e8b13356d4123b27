#pragma once

// Message tables of the line protocol. A received line becomes a list of fields whose first
// field is the message code; a table finds the entry of that code, pads the list to the
// number of fields the entry's handler reads and runs the handler.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class ZentravoProtocol;

// The fields of one message, the code first, each unescaped ("$" for an empty one).
using Fields = std::vector<std::string>;

// What reacts to one message code.
class MessageHandler
{
public:
    virtual ~MessageHandler() = default;
    // 0 for failure. protocol is the connection's protocol that received the message.
    virtual int Handle(Fields& fields, ZentravoProtocol* protocol) = 0;
};

// One entry of a table: the code, how many fields after the code the handler reads, the
// handler (owned, may be none) and whether the first field must equal the code.
class Message
{
public:
    Message(std::string code, int minArgs, std::unique_ptr<MessageHandler> handler, bool strict);
    virtual ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    const std::string& GetCode() const { return m_code; }
    int GetMinArgs() const { return m_minArgs; }
    MessageHandler* GetHandler() const { return m_handler.get(); }
    bool IsStrict() const { return m_strict; }

    // 0 when the handler may run, after appending "$" fields until the list holds
    // minArgs + 1 fields; 1 for an empty list or, for a strict entry, another code.
    int PrepareFields(Fields& fields) const;
    // True when there is no handler or PrepareFields refuses; otherwise whether the
    // handler answered non-zero.
    bool Dispatch(Fields& fields, ZentravoProtocol* protocol) const;

private:
    std::string m_code;
    int m_minArgs;
    std::unique_ptr<MessageHandler> m_handler;
    bool m_strict;
};

// A table of entries by code (exact, case-sensitive). Read-only once built, so any thread
// may look codes up.
class Messages
{
public:
    Messages();
    virtual ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Runs the entry of the message's code on the calling thread: 1 when there is no entry,
    // no handler or PrepareFields refuses, else 1 or 0 as the handler answered non-zero or
    // zero. A table that hands messages on elsewhere may take the fields over.
    virtual int Dispatch(Fields& fields, ZentravoProtocol* protocol);
    // Connection's thread, before more received bytes are cut into messages: a table that
    // hands its messages to another thread may hold the caller here until that thread has
    // taken enough of them, or stopRequested answers true. Returns at once by default.
    virtual void WaitForRoom(const std::function<bool()>& stopRequested);

    // Inserts the entry under its code; when the code is present the first entry stays.
    void Add(std::unique_ptr<Message> entry);
    // The entry of the first field's code; none for an empty list.
    const Message* Find(const Fields& fields) const;
    const Message* FindByCode(std::string_view code) const;
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::map<std::string, std::unique_ptr<Message>, std::less<>> m_entries;
};

} // namespace vexlo
