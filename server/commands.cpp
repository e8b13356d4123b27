/*
 * Builds the lines the program sends to the server: each constructor fills the field list
 * inherited from Command, and the order of its Add calls is the wire format. Arguments are copied
 * into that list as they are added, so the views passed in need to live only until the constructor
 * returns. Plain commands add their code and fields directly. Relayed ones first build a local
 * nested Command, which is packed into the last field of the outer one. Nothing is sent or checked
 * here; Command::GetLine and Send later join the fields and refuse a line that is not valid UTF-8.
 */
#include "server/commands.h"

#include <string>

namespace vexlo {

namespace {

// Gives truth values one spelling on the wire. The results are string literals, so a view made
// from them stays valid for the life of the process.
const char* Flag(bool value)
{
    return value ? "1" : "0";
}

// The relay for one target ("VAZO0001P" an operator, "VAZO0002P" a group) with the nested
// command as its last field.
void AddRelay(Command& relay, const char* code, std::string_view target, const Command& nested)
{
    // Appends to whatever the relay already holds, so it must be called on a command without
    // fields: the code has to come first in the line.
    relay.AddField(code);
    relay.AddField(target);
    // Packing copies the nested fields, so callers can pass a local Command. For CmdIsTyping with
    // group "g1", own id "u7" and typing true, the packed text is "ZTOP0003S-u7-1" before its last
    // escape, and the outer line has three fields.
    relay.AddCommand(nested);
}

} // namespace

// Results lie between 0 and 5, and the mapping cannot be undone because all unlisted statuses
// share 2. Convert exactly once: status 5 gives 0, but converting that 0 again gives 2.
int GetWireStatus(int status)
{
    switch (status) {
    case 5:
        return 0;
    case 7:
        return 1;
    case 10:
        return 3;
    case 11:
        return 4;
    case 12:
        return 5;
    default:
        // Also catches unknown values, so a new status travels as 2 until it gets a case of its
        // own.
        return 2;
    }
}

// Always ten fields. The constant ones keep the others in place: the local address is the seventh
// field and the status the eighth, so none can be dropped without moving those after it.
CmdLogin::CmdLogin(int status, std::string_view login, std::string_view password,
                   std::string_view clientVersion, std::string_view localAddress)
{
    AddField("VAZO0001C");
    AddField(login);
    AddField(password);
    AddField(clientVersion);
    AddField("$");
    AddField("1");
    AddField(localAddress);
    // Takes the program's own status and converts it here, unlike CmdUpdateOperatorInfo, whose
    // caller has already converted it.
    AddNumber(GetWireStatus(status));
    AddField("$");
    AddNumber(2);
}

CmdInviteVisitor::CmdInviteVisitor(std::string_view visitorId, std::string_view message)
{
    AddField("VAZO0003C");
    AddField(visitorId);
    AddField("$");
    AddField(message);
}

CmdStopChat::CmdStopChat(std::string_view visitorId, std::string_view message)
{
    AddField("VAZO0004C");
    AddField(visitorId);
    AddField(message);
}

// Expects a code from GetWireStatus and sends it unchanged. Passing the operator status 5
// (available) by mistake would send 5, which is the wire code of status 12 (invisible).
CmdUpdateOperatorInfo::CmdUpdateOperatorInfo(int wireStatus, std::string_view description,
                                             bool callbackRight, bool callbackAvailable)
{
    AddField("VAZO0009C");
    AddField("$");
    AddNumber(wireStatus);
    AddField(description);
    AddField(Flag(callbackRight));
    AddField(Flag(callbackAvailable));
}

// Gives the same line as CmdPassToGroup would with "$" as its first text; both use one code and
// one five-field layout, so a change to the layout concerns both.
CmdSayToGroup::CmdSayToGroup(std::string_view group, std::string_view text)
{
    AddField("VAZO0010C");
    AddField("$");
    AddField(group);
    AddField(text);
    AddField("0");
}

CmdPassToGroup::CmdPassToGroup(std::string_view first, std::string_view second,
                               std::string_view third)
{
    AddField("VAZO0010C");
    AddField(first);
    AddField(second);
    AddField(third);
    AddField("0");
}

CmdTransfer::CmdTransfer(std::string_view firstId, std::string_view secondId)
{
    AddField("VAZO0011C");
    AddField("$");
    AddField(firstId);
    AddField(secondId);
}

CmdSendMsgOperator::CmdSendMsgOperator(std::string_view recipient, std::string_view text, bool flag)
{
    AddField("VAZO0012C");
    AddField(recipient);
    AddField(text);
    AddField(Flag(flag));
}

CmdAvatar::CmdAvatar(std::string_view contactId, std::string_view digest,
                     std::string_view networkId)
{
    AddField("VAZO0013C");
    AddField(contactId);
    AddField(digest);
    AddField(networkId);
}

// The joined ids travel as a single field, which is neither split nor checked here. The "$" after
// them keeps the flag in fifth place.
CmdAttachToGroup::CmdAttachToGroup(std::string_view group, std::string_view members, bool flag)
{
    AddField("VAZO0015C");
    AddField(group);
    AddField(members);
    AddField("$");
    AddField(Flag(flag));
}

CmdDetachFromGrop::CmdDetachFromGrop(std::string_view group, std::string_view member)
{
    AddField("VAZO0016C");
    AddField(group);
    AddField(member);
}

CmdBan::CmdBan(std::string_view visitorId, std::string_view value)
{
    AddField("VAZO0023C");
    AddField(visitorId);
    AddField(value);
}

CmdCreateGroup::CmdCreateGroup(std::string_view name)
{
    AddField("VAZO0025C");
    AddField(name);
}

CmdGetFile::CmdGetFile(std::string_view fileId)
{
    AddField("VAZO0027C");
    AddField(fileId);
}

CmdReqXmlVersion::CmdReqXmlVersion(std::string_view fileName)
{
    AddField("VAZO0028C");
    AddField(fileName);
}

// The size goes before the name, the reverse of the parameter order. A size of -1, which
// GetFileSize returns on failure, would be written as it is, so the caller has to rule it out
// before announcing the upload.
CmdPutFile::CmdPutFile(std::string_view name, std::int32_t size)
{
    AddField("VAZO0029C");
    AddNumber(size);
    AddField(name);
}

// Same layout as CmdPutFile, size before name; only the code differs.
CmdPutXmlFile::CmdPutXmlFile(std::string_view name, std::int32_t size)
{
    AddField("VAZO0030C");
    AddNumber(size);
    AddField(name);
}

CmdAddOperator::CmdAddOperator(std::string_view first, std::string_view second,
                               std::string_view third, std::string_view fourth)
{
    AddField("VAZO0031C");
    AddField(first);
    AddField(second);
    AddField(third);
    AddField(fourth);
}

// The array type fixes the count at nine texts, so the line has twelve fields. An empty text still
// adds an empty field, which keeps the protocol name eleventh and the flag last.
CmdCreateTalk::CmdCreateTalk(std::int32_t talkNumber, const std::array<std::string_view, 9>& texts,
                             bool flag)
{
    AddField("VAZO0032C");
    AddNumber(talkNumber);
    for (std::string_view text : texts)
        AddField(text);
    AddField(Flag(flag));
}

CmdAddTalk::CmdAddTalk(std::int32_t talkNumber, std::string_view first, std::string_view second)
{
    AddField("VAZO0033C");
    AddNumber(talkNumber);
    AddField(first);
    AddField(second);
}

CmdCloseTalk::CmdCloseTalk(std::int32_t talkNumber)
{
    AddField("VAZO0034C");
    AddNumber(talkNumber);
}

CmdDataSession::CmdDataSession(std::string_view login, std::string_view password)
{
    AddField("VAZO0035C");
    AddField(login);
    AddField(password);
    AddNumber(1);
}

CmdSetTicket::CmdSetTicket(std::string_view ticket)
{
    AddField("VAZO0039C");
    AddField(ticket);
}

CmdNewSupportChat::CmdNewSupportChat(std::string_view first, std::string_view second)
{
    AddField("VAZO0042C");
    AddField(first);
    AddField(second);
}

CmdSaveChat::CmdSaveChat(std::string_view chatId)
{
    AddField("VAZO0045C");
    AddField(chatId);
}

CmdAddNotify::CmdAddNotify(std::string_view contactId)
{
    AddField("VAZO0046C");
    AddField(contactId);
}

CmdRemoveNotify::CmdRemoveNotify(std::string_view contactId)
{
    AddField("VAZO0047C");
    AddField(contactId);
}

CmdAddSupportNotify::CmdAddSupportNotify(std::string_view id)
{
    AddField("VAZO0048C");
    AddField(id);
}

// Both branches give three fields; the flag only decides which side of the "$" the text stands on.
CmdCreateProxySession::CmdCreateProxySession(bool order, std::string_view text)
{
    AddField("VAZO0051C");
    if (order) {
        AddField(text);
        AddField("$");
    } else {
        AddField("$");
        AddField(text);
    }
}

CmdGetSupportList::CmdGetSupportList()
{
    AddField("VAZO0054C");
}

CmdPrivateChat::CmdPrivateChat(std::string_view id, std::int32_t number)
{
    AddField("VAZO0056C");
    AddField(id);
    AddNumber(number);
}

// Unlike CmdInviteVisitor, this filters the message and puts no "$" before it. Removed characters
// leave no space behind: "Hi^all" becomes "Hiall", and two lines are joined without a gap.
CmdPersonalInvite::CmdPersonalInvite(std::string_view visitorId, std::string_view message)
{
    AddField("VAZO0057C");
    AddField(visitorId);
    std::string text;
    text.reserve(message.size());
    for (char c : message) {
        if (c != '\n' && c != '^')
            text += c;
    }
    // Only LF and "^" were taken out, so the remaining text still needs the usual escaping.
    AddField(text);
}

CmdSetUserRights::CmdSetUserRights(std::string_view user, bool flag)
{
    AddField("VAZO0060C");
    AddField(user);
    AddField(Flag(flag));
}

CmdGetModeratedChats::CmdGetModeratedChats()
{
    AddField("VAZO0061C");
}

// An empty text adds an empty field, so the six texts keep their positions and the line has seven
// fields.
CmdSetCallbackStatus::CmdSetCallbackStatus(const std::array<std::string_view, 6>& texts)
{
    AddField("VAZO0063C");
    for (std::string_view text : texts)
        AddField(text);
}

CmdJoinModerator::CmdJoinModerator(std::string_view chatId)
{
    AddField("VAZO0065C");
    AddField(chatId);
}

CmdStopModeratedChat::CmdStopModeratedChat(std::string_view chatId, std::string_view reason)
{
    AddField("VAZO0067C");
    AddField(chatId);
    AddField(reason);
}

CmdGetVisitors::CmdGetVisitors()
{
    AddField("VAZO0071C");
}

CmdGetOfflineMsgs::CmdGetOfflineMsgs()
{
    AddField("VAZO0072C");
}

CmdGetChatSession::CmdGetChatSession(std::string_view id)
{
    AddField("VAZO0073C");
    AddField(id);
}

CmdGetCallbacks::CmdGetCallbacks()
{
    AddField("VAZO0074C");
}

CmdSetProxyTicket::CmdSetProxyTicket(std::uint32_t low, std::uint32_t high)
{
    AddField("VAZO0078C");
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // With low 5 and high 1 the ticket is 4294967296 + 5 = 4294967301.
    const std::uint64_t ticket = (static_cast<std::uint64_t>(high) << 32) | low;
    // Goes in as text because AddNumber takes only a signed 32-bit number.
    AddField(std::to_string(ticket));
}

CmdTakeVisitor::CmdTakeVisitor(std::string_view visitorId)
{
    AddField("VAZO0080C");
    AddField(visitorId);
}

CmdTransferToSkill::CmdTransferToSkill(std::string_view firstId, std::string_view secondId)
{
    AddField("VAZO0081C");
    AddField(firstId);
    AddField(secondId);
}

// Arguments are told apart by position alone. With arg1 missing and arg2 given, arg2 lands in the
// first argument's place, so leave out arguments only from the end.
CmdExecProc::CmdExecProc(std::string_view requestId, std::string_view procedure,
                         std::optional<std::string_view> arg1, std::optional<std::string_view> arg2,
                         std::optional<std::string_view> arg3, std::optional<std::string_view> arg4,
                         std::optional<std::string_view> arg5)
{
    AddField("VAZO0084C");
    AddField(requestId);
    AddField(procedure);
    for (const auto& arg : {arg1, arg2, arg3, arg4, arg5}) {
        // Tests presence, not content: an empty string that is present still adds an empty field
        // and holds its place.
        if (arg)
            AddField(*arg);
    }
}

CmdLoginEnd::CmdLoginEnd()
{
    AddField("VAZO0086C");
}

CmdGetConferences::CmdGetConferences()
{
    AddField("VAZO0087C");
}

CmdSetConferenceName::CmdSetConferenceName(std::string_view conferenceId, std::string_view name)
{
    AddField("VAZO0095C");
    AddField(conferenceId);
    AddField(name);
}

CmdGetConferenceHistory::CmdGetConferenceHistory(std::string_view first, std::string_view second,
                                                 std::string_view third)
{
    AddField("VAZO0098C");
    AddField(first);
    AddField(second);
    AddField(third);
}

CmdGetLDAPCredentials::CmdGetLDAPCredentials()
{
    AddField("VAZO1001C");
}

// --- relayed commands ---------------------------------------------------------------------------

CmdSendFileQuestion::CmdSendFileQuestion(std::string_view target, std::string_view transferId,
                                         std::string_view ownId, std::string_view fileName,
                                         std::int64_t size)
{
    Command nested;
    nested.AddField("ZTOP0010C");
    nested.AddField(ownId);
    nested.AddField(transferId);
    nested.AddField(fileName);
    // Files of 2 GiB and more keep their size: the same decimal digits, 64 bits wide.
    nested.AddField(std::to_string(size));
    // In the nested command the own id precedes the transfer id, the reverse of the constructor's
    // parameters. Both are string views, so a mix-up would compile.
    AddRelay(*this, "VAZO0001P", target, nested);
}

// The answer code sits between the file name and the transfer id, although it is the last
// parameter.
CmdSendFileAnswer::CmdSendFileAnswer(std::string_view target, std::string_view fileName,
                                     std::string_view transferId, std::int32_t answerCode)
{
    Command nested;
    nested.AddField("ZTOP0011C");
    nested.AddField(fileName);
    // A negative code survives the packing: AddCommand replaces its "-" with "&#45;", so the sign
    // is not taken for a field separator.
    nested.AddNumber(answerCode);
    nested.AddField(transferId);
    AddRelay(*this, "VAZO0001P", target, nested);
}

// The nested fields follow CmdPluginCommand's up to the command number; the failure code then
// stands where that command has its first text.
CmdPluginCommandFailure::CmdPluginCommandFailure(std::string_view target,
                                                 std::string_view ownLoginId,
                                                 std::string_view pluginName,
                                                 std::int32_t commandNumber,
                                                 std::int32_t failureCode)
{
    Command nested;
    nested.AddField("ZTOP0016C");
    nested.AddField(ownLoginId);
    nested.AddField(pluginName);
    nested.AddNumber(commandNumber);
    nested.AddNumber(failureCode);
    AddRelay(*this, "VAZO0001P", target, nested);
}

CmdBanReason::CmdBanReason(std::string_view target, std::string_view reason)
{
    Command nested;
    nested.AddField("ZTOP0017C");
    nested.AddField(reason);
    AddRelay(*this, "VAZO0001P", target, nested);
}

// Uses the nested code and six-field layout of CmdObjectNotify with kind, action and value fixed,
// but goes to one operator instead of the account. A change to that layout has to be made in both.
CmdObjectPrivateNotify::CmdObjectPrivateNotify(std::string_view target, std::string_view ownId,
                                               std::string_view contactId)
{
    Command nested;
    nested.AddField("ZTOP0018C");
    nested.AddField(ownId);
    nested.AddField(contactId);
    nested.AddField("rizerod");
    nested.AddField("update_private");
    nested.AddField("$");
    AddRelay(*this, "VAZO0001P", target, nested);
}

CmdVisitorVideo::CmdVisitorVideo(std::string_view target,
                                 const std::array<std::string_view, 4>& texts)
{
    Command nested;
    nested.AddField("ZTOP0019C");
    for (std::string_view text : texts)
        nested.AddField(text);
    AddRelay(*this, "VAZO0001P", target, nested);
}

CmdVisitorDesktop::CmdVisitorDesktop(std::string_view target,
                                     const std::array<std::string_view, 3>& texts)
{
    Command nested;
    nested.AddField("ZTOP0002C");
    for (std::string_view text : texts)
        nested.AddField(text);
    AddRelay(*this, "VAZO0001P", target, nested);
}

CmdTransferQuestion::CmdTransferQuestion(std::string_view target, std::string_view ownContactId,
                                         std::string_view objectId, bool visitor)
{
    Command nested;
    nested.AddField("ZTOP0021C");
    nested.AddField(ownContactId);
    nested.AddField(objectId);
    nested.AddField(Flag(visitor));
    AddRelay(*this, "VAZO0001P", target, nested);
}

// Repeats the field order of CmdTransferQuestion and adds the decision as the last field.
CmdTransferAnswer::CmdTransferAnswer(std::string_view target, std::string_view ownContactId,
                                     std::string_view objectId, bool visitor, bool accepted)
{
    Command nested;
    nested.AddField("ZTOP0022C");
    nested.AddField(ownContactId);
    nested.AddField(objectId);
    nested.AddField(Flag(visitor));
    nested.AddField(Flag(accepted));
    AddRelay(*this, "VAZO0001P", target, nested);
}

CmdIsTyping::CmdIsTyping(std::string_view group, std::string_view ownId, bool typing)
{
    Command nested;
    nested.AddField("ZTOP0003S");
    nested.AddField(ownId);
    nested.AddField(Flag(typing));
    AddRelay(*this, "VAZO0002P", group, nested);
}

// Empty texts need no handling here, because AddCommand writes an empty nested field as "$".
CmdObjectNotify::CmdObjectNotify(std::string_view ownId, std::string_view objectId,
                                 std::string_view kind, std::string_view action,
                                 std::string_view value)
{
    Command nested;
    nested.AddField("ZTOP0018C");
    nested.AddField(ownId);
    nested.AddField(objectId);
    nested.AddField(kind);
    nested.AddField(action);
    nested.AddField(value);
    // Built without AddRelay, since an account-wide relay has no target field; the outer line is
    // just the code and the packed command.
    AddField("VAZO0003P");
    AddCommand(nested);
}

CmdUpdateXml::CmdUpdateXml(std::string_view ownLoginId, std::string_view documentName)
{
    Command nested;
    nested.AddField("ZTOP0009C");
    nested.AddField(ownLoginId);
    nested.AddField(documentName);
    AddField("VAZO0003P");
    AddCommand(nested);
}

// The nested command is the same for all kinds; only the wrapping around it depends on kind.
CmdPluginCommand::CmdPluginCommand(int kind, std::string_view target, std::string_view ownLoginId,
                                   std::string_view pluginName, std::int32_t number,
                                   std::string_view first, std::string_view second)
{
    Command nested;
    nested.AddField("ZTOP0015C");
    nested.AddField(ownLoginId);
    nested.AddField(pluginName);
    nested.AddNumber(number);
    nested.AddField(first);
    nested.AddField(second);
    // The target is ignored for this kind, so callers may pass anything there.
    if (kind == 2) {
        AddField("VAZO0003P");
        AddCommand(nested);
    } else {
        // Only 1 selects the group relay. Values other than 1 and 2, not just 0, go to a single
        // operator, so target must then be an operator's id.
        AddRelay(*this, kind == 1 ? "VAZO0002P" : "VAZO0001P", target, nested);
    }
}

} // namespace vexlo
