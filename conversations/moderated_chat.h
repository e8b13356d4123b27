#pragma once

// One moderated (or public) chat room as the moderator sees it: the lines shown and
// archived, the questions of visitors waiting for the moderator, the room's talk on the
// server archive and whether the room still runs. Rooms of chat id 1023 and less are
// moderated: their visitors' questions wait here, their lines are archived and the
// moderator may stop them; rooms of 1024 and more are public. The chat info registry keeps
// one room per chat id for the whole process; its window (ModeratedChatView) is made by the
// windows' side and shows what the room holds. Without a window (the base tests) the room
// works the same and only nobody sees it. Main thread.

#include "conversations/chat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace vexlo {

// The questions waiting in a room are bounded, so that a visitor who floods the room cannot
// bury the others' questions nor fill the memory: a visitor keeps the newest
// kMaxQuestionsPerVisitor, the room the newest kMaxWaitingQuestions with at most
// kMaxWaitingQuestionBytes of text in all; older ones leave and the window says so.
inline constexpr std::size_t kMaxQuestionsPerVisitor = 20;
inline constexpr std::size_t kMaxWaitingQuestions = 500;
inline constexpr std::size_t kMaxWaitingQuestionBytes = 16 * 1024 * 1024;
// The lines a room keeps (and its window shows, and Save Chat writes) are bounded the same
// way, for a room whose visitors speak without end: the newest kMaxRoomLines with at most
// kMaxRoomLineBytes of text in all.
inline constexpr std::size_t kMaxRoomLines = 5000;
inline constexpr std::size_t kMaxRoomLineBytes = 32 * 1024 * 1024;

// A question of a visitor, waiting for the moderator.
struct ModeratedQuestion
{
    std::int64_t time = 0;
    std::string name;
    std::string group;
    std::string senderId;
    std::string text;
};

// A line shown in the room's view. Colours have red in the lowest byte.
struct ModeratedLine
{
    std::string stamp; // "%H:%M " or empty when no time is shown
    std::string name;
    std::string text;
    std::uint32_t senderColour = 0;
    std::uint32_t textColour = 0;
    bool incoming = true;
    bool vip = false;
};

class ModeratedChat;

// The room's window as the room drives it.
class ModeratedChatView
{
public:
    virtual ~ModeratedChatView() = default;
    virtual void AppendLine(const ModeratedLine& line) = 0;
    // The oldest lines shown leave (the room keeps no more of them).
    virtual void DropOldestLines(std::size_t count) = 0;
    virtual void QuestionsChanged() = 0;
    virtual void AddParticipant(const std::string& memberId) = 0;
    virtual void RemoveParticipant(const std::string& memberId) = 0;
    // Input and "Send" follow the active flag; the status text is cleared.
    virtual void SetActive(bool active) = 0;
    virtual void ShowAndRaise() = 0;
    // The window is on screen, not closed (hidden) by the operator.
    virtual bool IsShown() const = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // A line or question arrived: the sound (when on) and the flashing.
    virtual void Alert() = 0;
    // A note for the operator in the window's status line (cleared by SetActive).
    virtual void ShowStatus(const std::string& text) = 0;
    // Asks for the reason of a stop; false when cancelled.
    virtual bool AskStopReason(std::string& reason) = 0;
    // Menus, pane texts and lists again (the language changed).
    virtual void Refresh() = 0;
    // The room is going away (the process ends): the window forgets it.
    virtual void RoomDestroyed() = 0;
    // The "SSL connection" indicator shows while the server link is signed in.
    virtual void ShowSecurePane(bool /*show*/) {}
    // The window itself: the boxes about the room's sends and stops open over it, where the
    // moderator acted.
    virtual QWidget* GetWindow() = 0;
};

class ModeratedChat final
{
public:
    static constexpr std::uint32_t kBlue = 0xFF0000;
    static constexpr std::uint32_t kRed = 0x0000FF;
    static constexpr std::uint32_t kBlack = 0;

    explicit ModeratedChat(std::string chatId);
    ~ModeratedChat();
    ModeratedChat(const ModeratedChat&) = delete;
    ModeratedChat& operator=(const ModeratedChat&) = delete;

    const std::string& GetChatId() const { return m_chatId; }
    // Chat ids of 1023 and less.
    bool IsModerated() const;

    ModeratedChatView* GetView() const { return m_view; }
    // The window shows the room (null: none); the window detaches itself when it goes.
    void SetView(ModeratedChatView* view) { m_view = view; }

    // --- state -------------------------------------------------------------------------

    bool IsActive() const { return m_active; }
    void SetActive(bool active);
    // The server ended the room: inactive, its talk closed ("VAZO0034C" with the talk
    // number, 0 when none), and the talk number back to 0 so that a later join opens a new
    // talk.
    void End();
    // The window was closed: an ended room runs again for the next join.
    void OnWindowClosed();
    std::int32_t GetTalkNumber() const { return m_talkNumber; }

    bool ShowsTimestamps() const { return m_showTimestamps; }
    void SetShowTimestamps(bool on) { m_showTimestamps = on; }
    // The flags of the settings "ChatWindowShowTimestamp", "ChatWindowSounds", "Autoenter".
    void ReadSettings();
    bool SoundsOn() const { return m_sounds; }
    void SetSounds(bool on) { m_sounds = on; }
    bool SendsOnEnter() const { return m_autoEnter; }
    void SetSendOnEnter(bool on) { m_autoEnter = on; }

    // --- lines -------------------------------------------------------------------------

    // A line of the room from the server: a VIP visitor's line (and every line of a public
    // room) is shown at once, another visitor's becomes a question (the oldest waiting ones
    // leave beyond the bounds above); the own lines and offline records add nothing. The
    // window is alerted in every case.
    void OnModeratedMessage(const Chat& chat);
    // Shows a line (the name on one line, its line breaks as blanks) and, in a moderated
    // room, archives it ("VAZO0032C" for the first line of a talk, "VAZO0033C" after); the
    // oldest lines leave beyond the bounds above. False when nothing was shown (no current
    // login profile, no text).
    bool AddLine(std::int64_t time, const std::string& name, const std::string& text, bool incoming,
                 bool vip);
    // The moderator speaks: "VAZO0010C" to the room; the line is shown only once sent. A
    // text longer than the server takes, or one the link cannot carry, is not sent and a box
    // tells the operator why.
    bool SendText(const std::string& input);
    const std::vector<ModeratedLine>& GetLines() const { return m_lines; }
    // The view's text, for saving: each line break ends its line with CR LF; no NUL.
    std::string GetTranscript() const;
    void ClearLines()
    {
        m_lines.clear();
        m_lineBytes = 0;
    }

    // --- questions ---------------------------------------------------------------------

    const std::vector<ModeratedQuestion>& GetQuestions() const { return m_questions; }
    // Passes the question on ("VAZO0010C" with the asking visitor's id) and shows it in the
    // room; false for an index out of range, and when it could not be sent or the room has
    // ended (it then stays, and a box tells the operator).
    bool AcceptQuestion(std::size_t index);
    // Drops the question; nothing is sent.
    bool RemoveQuestion(std::size_t index);

    // --- the moderator's actions -------------------------------------------------------

    // Asks the window for a reason and sends the stop; false when nothing was sent (a stop
    // that could not go out, or the link down before, is told in a box).
    bool StopChat();
    // "VAZO0067C" with the reason (an empty one becomes the usual goodbye text); only for a
    // moderated room the registry knows.
    bool SendStop(const std::string& reason);
    // "VAZO0060C": grants VIP rights to a visitor without them and takes them from one
    // with them; false for anyone the visitors store does not know.
    bool ToggleVip(const std::string& visitorId);

private:
    // The window the boxes about the room open over: the room's own.
    void* BoxParent() const;
    void Archive(const std::string& name, const std::string& text);
    // Drops the oldest waiting questions beyond the bounds, the asking visitor's first; how
    // many went.
    std::size_t DropExcessQuestions(const std::string& senderId);

    std::string m_chatId;
    ModeratedChatView* m_view = nullptr;
    std::vector<ModeratedLine> m_lines;
    std::size_t m_lineBytes = 0; // the text of m_lines
    std::vector<ModeratedQuestion> m_questions;
    std::int32_t m_talkNumber = 0;
    bool m_active = true;
    bool m_showTimestamps = true;
    bool m_sounds = true;
    bool m_autoEnter = true;
};

} // namespace vexlo
