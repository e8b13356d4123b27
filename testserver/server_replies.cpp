/*
 * Builds server lines in wire form and wraps some of them as rules that answer a matching command.
 * Each line is put together field by field with "^", and an empty field is written as "$". Raw
 * passes a value through as it stands, so placeholders such as "{now}" survive until the reply is
 * sent, while Escaped is for free text and ids. The positions of the fields are fixed, so the "$"
 * fillers have to stay.
 */
#include "testserver/server_replies.h"

#include "core/line_escape.h"

namespace vexlo::testserver {

namespace {

// A field already in wire form, or "$" for an empty one.
std::string Raw(std::string_view text)
{
    // A "^" inside the text would split it into two fields, so callers pass only values already in
    // wire form.
    return text.empty() ? std::string("$") : std::string(text);
}

// A text field escaped as the server escapes it ("$" for an empty one).
std::string Escaped(std::string_view text)
{
    if (text.empty())
        return "$";
    std::string out;
    AppendEscapedField(out, text);
    return out;
}

} // namespace

std::string LoginReply::Line() const
{
    // Entries of the parameter list stay as written: ";" and ":" travel unescaped.
    const std::string parameters =
        "0;" + Raw(systemServer) + ";" + Raw(panelServer) + ";" + Raw(videoUrl) + ";" +
        Raw(reportRelay) + ";" + Raw(reportMailAddress) + ";" + Raw(messengerProxy) + ";$;" +
        Raw(updateAddress) + ";" + Raw(betaUpdateAddress) + ";" + Raw(fileProxy);
    // Counting the code as field 0, the parameter list is field 7, the login field 13 and the
    // skills field 14.
    return "VAZO0001R^" + Raw(account) + "^$^" + Raw(lowestProgramVersion) + "^$^" +
           std::to_string(accountType) + "^" + Raw(serverTime) + "^" + parameters + "^" +
           Raw(serverVersion) + "^$^$^$^" + Raw(customUrl) + "^" + Raw(login) + "^" + Raw(skills) +
           "^$^$";
}

Rule LoginRule(const LoginReply& reply)
{
    // No field is given in the pattern, so any login and password match.
    return When("VAZO0001C").Reply(reply.Line());
}

Rule LoginFailureRule(std::string_view failureCode)
{
    return When("VAZO0001C").Reply(FailureLine(failureCode));
}

std::string FailureLine(std::string_view failureCode)
{
    return std::string(failureCode);
}

int ProcTable::GetColumns() const
{
    // An explicit 0 counts as set; only a negative value falls back to the first row's length.
    if (columns >= 0)
        return columns;
    return rows.empty() ? 0 : static_cast<int>(rows.front().size());
}

std::vector<Send> ProcResultLines(const std::string& requestId, const ProcTable& table)
{
    std::vector<Send> lines;
    // For request "7" and one row of cells "a" and "b", the lines are "VAZO0084R^7^1^2^0" and
    // "VAZO0085R^7^a^b".
    lines.push_back({Milliseconds(0), "VAZO0084R^" + Escaped(requestId) + "^" +
                                          std::to_string(table.rows.size()) + "^" +
                                          std::to_string(table.GetColumns()) + "^" +
                                          std::to_string(table.returnValue)});
    for (const std::vector<std::string>& row : table.rows) {
        std::string line = "VAZO0085R^" + Escaped(requestId);
        for (const std::string& cell : row)
            line += "^" + Escaped(cell);
        lines.push_back({Milliseconds(0), std::move(line)});
    }
    return lines;
}

Rule ProcRule(std::string_view procedure, ProcTable table)
{
    Pattern pattern("VAZO0084C");
    // Field 1 is the request id, which the pattern leaves open; the name in field 2 picks the
    // procedure.
    pattern.Field(2, std::string(procedure));
    return Rule(std::move(pattern)).Respond([table = std::move(table)](const Received& command) {
        // The id is taken from each call, so one rule serves them all; a command without an id
        // gets an empty one, written as "$".
        return ProcResultLines(command.fields.size() > 1 ? command.fields[1] : std::string(),
                               table);
    });
}

std::string NotifyLine(std::string_view buddy, int status, std::string_view account,
                       std::string_view hostAndAddress)
{
    return "VAZO0046R^" + Escaped(buddy) + "^" + std::to_string(status) + "^" + Raw(account) + "^" +
           Raw(hostAndAddress);
}

Rule NotifyRule(int status, std::string_view account, std::string_view hostAndAddress)
{
    // "{1}" is filled with the buddy from the subscription, so a single rule answers for every
    // buddy.
    return When("VAZO0046C")
        .Reply("VAZO0046R^{1}^" + std::to_string(status) + "^" + Raw(account) + "^" +
               Raw(hostAndAddress));
}

std::string StatusChangeLine(std::string_view buddy, int status, std::string_view text)
{
    // The server escapes a status text twice; the program unescapes it once more.
    std::string once;
    // An empty text skips the first pass and comes out as a plain "$"; using Escaped here would
    // hand that "$" to the second pass as text.
    if (!text.empty())
        AppendEscapedField(once, text);
    return "VAZO0009R^" + Escaped(buddy) + "^$^" + std::to_string(status) + "^" + Escaped(once);
}

std::string OperatorSignedInLine(std::string_view buddy, int status, std::string_view account,
                                 std::string_view text, std::string_view version)
{
    std::string once;
    if (!text.empty())
        AppendEscapedField(once, text);
    // The status is field 7, the account field 11 and the twice-escaped text field 12.
    return "VAZO0014R^" + Escaped(buddy) + "^$^localhost;127.0.0.1^" + Escaped(version) + "^$^$^" +
           std::to_string(status) + "^1^$^$^" + Raw(account) + "^" + Escaped(once);
}

std::string OperatorSignedOutLine(std::string_view buddy)
{
    return "VAZO0005R^" + Escaped(buddy);
}

} // namespace vexlo::testserver
