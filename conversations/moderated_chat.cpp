#include "conversations/moderated_chat.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_info_registry.h"
#include "core/line_escape.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "visitors/visitors_manager.h"

#include <algorithm>
#include <string_view>

namespace vexlo {

namespace {

constexpr std::uint32_t kGoodbyeText = 393;
constexpr std::uint32_t kParticipantsText = 34295;
constexpr std::uint32_t kSendFailedText = 513;
constexpr std::uint32_t kTooLongText = 61450;
// "The moderated chat was not ended: you are not connected to the server. ..."
constexpr std::uint32_t kStopNotSentText = 61510;
// "The moderated chat was not stopped: it ended while you were typing the reason, ..."
constexpr std::uint32_t kEndedWhileAskedText = 61738;
// "Older waiting questions left the list: it keeps at most %1 questions of each visitor ..."
constexpr std::uint32_t kQuestionsDroppedText = 61487;
// "The question was not passed on: this moderated chat has ended. ..."
constexpr std::uint32_t kRoomEndedText = 61698;

std::string Escaped(std::string text)
{
    EscapeField(text);
    return text;
}

// A text as the saved chat holds it: every line break of it (a visitor's lone CR among them,
// which the window shows as one) ends its line with CR LF like the file's other lines, and a
// NUL is left out, which would make the file pass for binary with the tools that read it.
void AppendSavedText(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0')
            continue;
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        out += c;
    }
}

bool IsVipVisitor(const std::string& id)
{
    VisitorsManager& visitors = VisitorsManager::Instance();
    if (!visitors.HasVisitor(id))
        return false;
    ResourceRef<Visitor> visitor = visitors.FindVisitor(id, false);
    return visitor && visitor->vip;
}

std::size_t LineBytes(const ModeratedLine& line)
{
    return line.stamp.size() + line.name.size() + line.text.size();
}

} // namespace

ModeratedChat::ModeratedChat(std::string chatId) : m_chatId(std::move(chatId)) {}

ModeratedChat::~ModeratedChat()
{
    if (m_view)
        m_view->RoomDestroyed();
}

bool ModeratedChat::IsModerated() const
{
    return IsModeratedChatId(m_chatId);
}

void ModeratedChat::ReadSettings()
{
    const Preferences& settings = GetSessionContext().settings;
    m_showTimestamps = settings.GetBoolSetting("ChatWindowShowTimestamp");
    m_sounds = settings.GetBoolSetting("ChatWindowSounds");
    m_autoEnter = settings.GetBoolSetting("Autoenter");
}

void ModeratedChat::SetActive(bool active)
{
    m_active = active;
    if (m_view)
        m_view->SetActive(active);
}

void ModeratedChat::End()
{
    SetActive(false);
    SendServerCommand(CmdCloseTalk(m_talkNumber));
    // The closed talk takes no more lines: the next join archives into a new one.
    m_talkNumber = 0;
}

void ModeratedChat::OnWindowClosed()
{
    if (!m_active)
        SetActive(true);
}

void ModeratedChat::OnModeratedMessage(const Chat& chat)
{
    if (chat.kind != Chat::kOffline) {
        if (!IsModerated()) {
            AddLine(chat.time, chat.name, chat.text, true, false);
        } else if (IsVipVisitor(chat.from)) {
            AddLine(chat.time, chat.name, chat.text, true, true);
        } else if (const Operator* profile = GetOperatorStore().GetCurrent();
                   profile && chat.from != profile->GetId()) {
            m_questions.push_back({chat.time, chat.name, chat.group, chat.from, chat.text});
            const std::size_t dropped = DropExcessQuestions(chat.from);
            if (m_view)
                m_view->QuestionsChanged();
            if (dropped > 0) {
                Log("Dropped %zu waiting questions of room %s.", dropped, m_chatId.c_str());
                if (m_view)
                    m_view->ShowStatus(FormatResString2(kQuestionsDroppedText,
                                                        std::to_string(kMaxQuestionsPerVisitor),
                                                        std::to_string(kMaxWaitingQuestions)));
            }
        }
    }
    if (m_view)
        m_view->Alert();
}

std::size_t ModeratedChat::DropExcessQuestions(const std::string& senderId)
{
    std::size_t dropped = 0;
    // A visitor who floods the room pushes out the own older questions, not the others'.
    std::size_t own = static_cast<std::size_t>(
        std::count_if(m_questions.begin(), m_questions.end(),
                      [&senderId](const ModeratedQuestion& q) { return q.senderId == senderId; }));
    for (auto it = m_questions.begin(); own > kMaxQuestionsPerVisitor && it != m_questions.end();) {
        if (it->senderId == senderId) {
            it = m_questions.erase(it);
            --own;
            ++dropped;
        } else {
            ++it;
        }
    }
    std::size_t bytes = 0;
    for (const ModeratedQuestion& question : m_questions)
        bytes += question.text.size() + question.name.size();
    // Many visitors: the room's oldest go; the newest question stays whatever its size.
    std::size_t first = 0;
    while (m_questions.size() - first > 1 && (m_questions.size() - first > kMaxWaitingQuestions ||
                                              bytes > kMaxWaitingQuestionBytes)) {
        bytes -= m_questions[first].text.size() + m_questions[first].name.size();
        ++first;
    }
    m_questions.erase(m_questions.begin(),
                      m_questions.begin() + static_cast<std::ptrdiff_t>(first));
    return dropped + first;
}

bool ModeratedChat::AddLine(std::int64_t time, const std::string& name, const std::string& text,
                            bool incoming, bool vip)
{
    if (!GetOperatorStore().GetCurrent() || text.empty())
        return false;
    const bool moderated = IsModerated();
    ModeratedLine line;
    // The name comes from the visitor: a line break in it would show (and be saved) as a
    // line of somebody else's.
    line.name = TextOnOneLine(name);
    line.text = text;
    line.incoming = incoming;
    line.vip = vip;
    line.textColour = kBlack;
    if (!incoming)
        line.senderColour = moderated ? kBlue : kRed;
    else if (!moderated)
        line.senderColour = kBlue;
    else
        line.senderColour = vip ? kRed : kBlack;
    if (m_showTimestamps && time >= 0)
        line.stamp = FormatLocalTime(time, "%H:%M") + " ";
    m_lines.push_back(line);
    m_lineBytes += LineBytes(line);
    if (m_view)
        m_view->AppendLine(line);
    // The newest line stays whatever its size.
    std::size_t dropped = 0;
    while (m_lines.size() - dropped > 1 &&
           (m_lines.size() - dropped > kMaxRoomLines || m_lineBytes > kMaxRoomLineBytes)) {
        m_lineBytes -= LineBytes(m_lines[dropped]);
        ++dropped;
    }
    if (dropped > 0) {
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(dropped));
        if (m_view)
            m_view->DropOldestLines(dropped);
    }
    if (moderated)
        Archive(name, text);
    return true;
}

void ModeratedChat::Archive(const std::string& name, const std::string& text)
{
    if (m_talkNumber != 0) {
        SendServerCommand(CmdAddTalk(m_talkNumber, Escaped(name), Escaped(text)));
        return;
    }
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile)
        return;
    m_talkNumber = ++profile->m_talkCounter;
    const std::string ownId = GetCurrentOperatorId();
    // The talk is kept as "<time>-<name>-<text>-" entries: a name is escaped for it like the
    // text, or a "-" in it would split its entry.
    const std::string escapedName = Escaped(name);
    const std::string escapedText = Escaped(text);
    const std::string time = FormatLocalTime(ChatDlg::Now(), "%Y%m%d%H%M%S");
    const std::string operators = ownId + ";";
    const std::string hosts = GetRizerodStore().GetRizerodProperty(ownId, "host") + ";";
    const std::string participants = LoadResString(kParticipantsText);
    const bool sent = SendServerCommand(CmdCreateTalk(
        m_talkNumber,
        {escapedName, escapedText, time, operators, hosts, participants, " ", " ", "ZENTRAVO"},
        false));
    // A talk the server never opened must not take the later lines: the next line opens
    // it again, so the room's archive survives a link drop.
    if (!sent)
        m_talkNumber = 0;
}

bool ModeratedChat::SendText(const std::string& input)
{
    if (m_chatId.empty())
        return false;
    std::string text = input;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (text.empty())
        return false;
    // The text stays in the input either way; the operator reads why it did not go.
    if (platform::CountCharacters(text) > kMaxMessageCharacters) {
        Log("Failed to send too big message to room %s.", m_chatId.c_str());
        ShowMessageBox(FormatResString(kTooLongText, std::to_string(kMaxMessageCharacters)), MB_OK,
                       BoxParent(), kInformationHeadingId, true);
        return false;
    }
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin || !plugin->SendMessage("$", text, m_chatId, false)) {
        Log("Failed to send message to room %s.", m_chatId.c_str());
        ShowMessageBoxById(kSendFailedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    AddLine(ChatDlg::Now(), GetRizerodStore().GetDisplayName({}), text, false, false);
    return true;
}

void* ModeratedChat::BoxParent() const
{
    // Without a window (none made yet) the box goes over the main window.
    return m_view ? static_cast<void*>(m_view->GetWindow()) : nullptr;
}

std::string ModeratedChat::GetTranscript() const
{
    std::string out;
    for (const ModeratedLine& line : m_lines) {
        out += line.stamp;
        AppendSavedText(out, line.name);
        out += ":\r\n";
        AppendSavedText(out, line.text);
        out += "\r\n";
    }
    return out;
}

bool ModeratedChat::AcceptQuestion(std::size_t index)
{
    if (index >= m_questions.size())
        return false;
    // The server closed the room and its talk: a question passed on now reaches nobody, and
    // its line would open a talk of its own. It stays in the list, and the operator reads why.
    if (!m_active) {
        Log("Did not pass a question on to ended room %s.", m_chatId.c_str());
        ShowMessageBoxById(kRoomEndedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    const ModeratedQuestion question = m_questions[index];
    // Passed on first: a question the room never got stays in the list for another try
    // instead of showing as passed on.
    if (!SendServerCommand(CmdPassToGroup(question.senderId, question.group, question.text))) {
        Log("Failed to pass a question on to room %s.", m_chatId.c_str());
        ShowMessageBoxById(kSendFailedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    m_questions.erase(m_questions.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_view)
        m_view->QuestionsChanged();
    AddLine(question.time, question.name, question.text, true, false);
    return true;
}

bool ModeratedChat::RemoveQuestion(std::size_t index)
{
    if (index >= m_questions.size())
        return false;
    m_questions.erase(m_questions.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_view)
        m_view->QuestionsChanged();
    return true;
}

bool ModeratedChat::StopChat()
{
    if (!IsModerated() || !ChatInfoRegistry::Instance().Find(m_chatId))
        return false;
    // A stop that does not go out leaves the room running: the operator is told, and the
    // reason is not asked for nothing.
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin || !plugin->IsConnected()) {
        ShowMessageBoxById(kStopNotSentText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    std::string reason = LoadResString(kGoodbyeText);
    if (!m_view || !m_view->AskStopReason(reason))
        return false;
    // The room may have ended while the reason was typed: a stop now would end its next run,
    // which nobody here asked for.
    if (!m_active) {
        Log("The moderated chat was not stopped: it ended while the reason was asked for.");
        ShowMessageBoxById(kEndedWhileAskedText, MB_OK, BoxParent(), kInformationHeadingId, true);
        return false;
    }
    if (SendStop(reason))
        return true;
    ShowMessageBoxById(kStopNotSentText, MB_OK, BoxParent(), kInformationHeadingId, true);
    return false;
}

bool ModeratedChat::SendStop(const std::string& reason)
{
    if (!IsModerated() || !ChatInfoRegistry::Instance().Find(m_chatId))
        return false;
    const std::string text = reason.empty() ? LoadResString(kGoodbyeText) : reason;
    return SendServerCommand(CmdStopModeratedChat(m_chatId, Escaped(text)));
}

bool ModeratedChat::ToggleVip(const std::string& visitorId)
{
    if (!VisitorsManager::Instance().HasVisitor(visitorId))
        return false;
    return SendServerCommand(CmdSetUserRights(visitorId, !IsVipVisitor(visitorId)));
}

} // namespace vexlo
