/*
 * Turns scenario text into standing rules, script steps and settings, then plays them on a test
 * server. Parse reads line by line; an indented line belongs to the block opened above it, and an
 * unindented one ends that block. Install hands the rules to the server in file order and, when
 * there are steps, registers a script that calls Run with each connection's number. Run starts a
 * thread for each timed line, then walks the other steps in order and gives up once the connection
 * closes or the server stops. Parsing has to come before Install, since Install copies what was
 * parsed.
 */
#include "testserver/scenario.h"

#include "server/zentravo_protocol.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace vexlo::testserver {

namespace {

std::string_view TrimRight(std::string_view text)
{
    // "\r" counts as blank here because Parse cuts at "\n" only, so a line from a file with CRLF
    // endings still carries it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Splits "keyword rest" at the first blank.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text)
{
    const std::size_t blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return {text, {}};
    // The tail starts at the blank itself and is then trimmed, so "after   200 X" gives "after"
    // and "200 X". Both halves are views into the caller's text.
    return {text.substr(0, blank), TrimLeft(text.substr(blank))};
}

bool ParseMs(std::string_view text, Milliseconds* out)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one number: "12x" stops early at "x", an empty text is a conversion
    // error and "-5" is negative. *out is written only on success.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return false;
    *out = Milliseconds(value);
    return true;
}

// "[after <ms>] <line>" of a send.
bool ParseSend(std::string_view rest, Send* send, std::string* why)
{
    auto [word, tail] = SplitWord(rest);
    // "after 200 VAZO0046R^0" sets the delay to 200 and leaves "VAZO0046R^0" as the line. Without
    // "after" the delay is left as the caller had it.
    if (word == "after") {
        auto [ms, line] = SplitWord(tail);
        if (!ParseMs(ms, &send->delay)) {
            *why = "\"after\" wants milliseconds";
            return false;
        }
        rest = line;
    }
    if (rest.empty()) {
        *why = "\"send\" wants a line";
        return false;
    }
    send->line = std::string(rest);
    return true;
}

} // namespace

bool Scenario::Parse(std::string_view text, std::string* error)
{
    m_rules.clear();
    m_steps.clear();
    m_gatewayLines.clear();
    m_keepAlive = Milliseconds(0);
    m_accountAnswerDelay = Milliseconds(0);
    // The lines of the "gateway" section, which the test gateway reads.
    bool inGateway = false;
    // The rule that indented "send" lines add replies to: the last "on" or "expect". Every
    // other line clears it before anything is appended, so it never points into a vector
    // that has grown since.
    Rule* block = nullptr;
    // The "proc" block that indented "row" lines add to, and its place among the rules.
    std::optional<ProcTable> procTable;
    std::string procName;
    std::string procLogin;
    std::size_t procIndex = 0;
    // Swaps the finished table into the slot reserved for it among the rules; does nothing when no
    // block is open. The rows are copied to m_procTables before the table is moved into the rule,
    // so that order matters. A block with a login stays out of that map.
    const auto closeProc = [&] {
        if (procTable) {
            if (procLogin.empty())
                m_procTables[procName] = procTable->rows;
            m_rules[procIndex] = ProcRule(procName, std::move(*procTable));
            m_rules[procIndex].ForLogin(procLogin);
        }
        procTable.reset();
    };
    int number = 0;
    // Gives the message the number of the line being read and returns false, so a caller can leave
    // Parse with a single "return fail(...)".
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        m_rules.clear();
        m_steps.clear();
        m_gatewayLines.clear();
        m_keepAlive = Milliseconds(0);
        m_accountAnswerDelay = Milliseconds(0);
        return false;
    };

    std::size_t pos = 0;
    // "<=" lets the loop take the piece after the last "\n" too. For "a\nb" (size 3) the passes
    // start at 0 and 2, and pos then becomes 4, which ends it.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view raw = TrimRight(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        // Tested on the untrimmed line, since TrimLeft removes the very blanks that mark a line as
        // part of a block.
        const bool indented = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
        const std::string_view line = TrimLeft(raw);
        // Skipped before any block is closed, so blank lines and comments may stand between a rule
        // and its "send" lines.
        if (line.empty() || line.front() == '#')
            continue;
        auto [keyword, rest] = SplitWord(line);
        std::string why;
        // "on" and "proc" take " @login" at the end: the rule is for that login only.
        std::string login;
        if (keyword == "on" || keyword == "proc") {
            const std::size_t at = rest.rfind(" @");
            if (at != std::string_view::npos) {
                login = std::string(TrimLeft(rest.substr(at + 2)));
                rest = TrimRight(rest.substr(0, at));
                if (login.empty())
                    return fail("\"@\" wants a login");
            }
        }

        if (indented && inGateway) {
            // Kept whole apart from the outer blanks; the words of this section are not checked
            // here.
            m_gatewayLines.emplace_back(line);
            continue;
        }
        inGateway = false;
        if (indented && procTable) {
            if (keyword != "row")
                return fail("only \"row\" lines belong to a \"proc\" block");
            if (rest.empty())
                return fail("\"row\" wants cells");
            Fields cells;
            SplitFields(rest, '^', cells);
            procTable->rows.push_back(std::move(cells));
            continue;
        }
        if (indented) {
            if (keyword != "send")
                return fail("only \"send\" lines belong to a rule");
            if (!block)
                return fail("\"send\" is indented but follows no \"on\" or \"expect\"");
            Send send;
            if (!ParseSend(rest, &send, &why))
                return fail(why);
            // Appends to the rule opened last, so several "send" lines under one pattern build up
            // its reply in file order.
            block->ReplyAfter(send.delay, send.line);
            continue;
        }

        block = nullptr;
        // Must run before a new rule is added or a new "proc" overwrites procName, procLogin and
        // procIndex, which closeProc still needs for the old block.
        closeProc();
        if (keyword == "gateway") {
            if (!rest.empty())
                return fail("\"gateway\" takes nothing after it; its lines are indented");
            inGateway = true;
        } else if (keyword == "proc") {
            if (rest.empty() || rest.find_first_of(" \t^") != std::string_view::npos)
                return fail("\"proc\" wants a procedure name");
            procName = std::string(rest);
            procLogin = login;
            // An empty rule holds the block's place until its rows are known. This keeps file
            // order, which decides the winner among rules for the same command.
            procIndex = m_rules.size();
            m_rules.emplace_back();
            procTable.emplace();
        } else if (keyword == "on" || keyword == "expect") {
            if (rest.empty())
                return fail("\"" + std::string(keyword) + "\" wants a command pattern");
            if (keyword == "on") {
                m_rules.emplace_back(Pattern(rest));
                m_rules.back().ForLogin(login);
                block = &m_rules.back();
            } else {
                Step step(Step::Kind::Expect);
                step.rule = Rule(Pattern(rest));
                m_steps.push_back(std::move(step));
                block = &m_steps.back().rule;
            }
        } else if (keyword == "or") {
            if (rest.empty())
                return fail("\"or\" wants a command pattern");
            // Looks at the last step, not the last line: a setting or an "on" rule in between adds
            // no step, so the "or" still joins that "expect".
            if (m_steps.empty() || m_steps.back().kind != Step::Kind::Expect)
                return fail("\"or\" follows no \"expect\"");
            m_steps.back().alternatives.emplace_back(Pattern(rest));
            block = &m_steps.back().alternatives.back();
        } else if (keyword == "send") {
            Send send;
            if (!ParseSend(rest, &send, &why))
                return fail(why);
            Step step(Step::Kind::Send);
            step.delay = send.delay;
            step.line = send.line;
            m_steps.push_back(std::move(step));
        } else if (keyword == "at") {
            Step step(Step::Kind::At);
            auto [ms, line] = SplitWord(rest);
            if (!ParseMs(ms, &step.delay))
                return fail("\"at\" wants milliseconds");
            if (line.starts_with("@")) {
                const auto [login, after] = SplitWord(line);
                step.login = std::string(login.substr(1));
                if (step.login.empty())
                    return fail("\"@\" wants a login");
                line = after;
            }
            if (line.empty())
                return fail("\"at\" wants a line");
            step.line = std::string(line);
            m_steps.push_back(std::move(step));
        } else if (keyword == "sleep" || keyword == "stall") {
            Step step(keyword == "sleep" ? Step::Kind::Sleep : Step::Kind::Stall);
            if (!ParseMs(rest, &step.delay))
                return fail("\"" + std::string(keyword) + "\" wants milliseconds");
            m_steps.push_back(std::move(step));
        } else if (keyword == "keepalive") {
            // A setting rather than a step: its place in the file does not matter, and the last
            // one given counts.
            if (!ParseMs(rest, &m_keepAlive))
                return fail("\"keepalive\" wants milliseconds");
        } else if (keyword == "account-answers") {
            if (!ParseMs(rest, &m_accountAnswerDelay))
                return fail("\"account-answers\" wants milliseconds");
        } else if (keyword == "ping" || keyword == "drop" || keyword == "close") {
            if (!rest.empty())
                return fail("\"" + std::string(keyword) + "\" takes nothing after it");
            m_steps.emplace_back(keyword == "ping"   ? Step::Kind::Ping
                                 : keyword == "drop" ? Step::Kind::Drop
                                                     : Step::Kind::Close);
        } else {
            return fail("unknown step \"" + std::string(keyword) + "\"");
        }
    }
    // A "proc" block at the end of the text has no unindented line after it to close it.
    closeProc();
    return true;
}

bool Scenario::Load(const std::string& path, std::string* error)
{
    // When the file cannot be opened, the scenario keeps what it held, because Parse is not
    // reached.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!Parse(text.str(), error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

void Scenario::InstallRulesFor(TestServer& server, std::string_view code) const
{
    for (const Rule& rule : m_rules)
        if (rule.GetPattern().GetCode() == code)
            server.Always(rule);
}

void Scenario::Install(TestServer& server) const
{
    // With 0, the default, the server's own keep-alive setting is left alone.
    if (m_keepAlive.count() > 0)
        server.SetKeepAlive(m_keepAlive);
    for (const Rule& rule : m_rules)
        server.Always(rule);
    if (!m_steps.empty()) {
        // The server's threads run the script after a test's own scenario object has gone:
        // they keep a copy of their own.
        auto script = std::make_shared<const Scenario>(*this);
        server.SetConnectionScript(
            [script](TestServer& target, int connection) { script->Run(target, connection); });
    }
}

void Scenario::Run(TestServer& server, int connection) const
{
    // Stands in for a command when pushed lines are expanded: it carries the connection and port
    // but no command fields.
    const Received none{connection, {}, {}, server.GetPort()};
    // Timed lines run beside the steps; they end with the connection or the server.
    std::vector<std::jthread> timed;
    const auto start = std::chrono::steady_clock::now();
    for (const Step& step : m_steps) {
        if (step.kind != Step::Kind::At)
            continue;
        timed.emplace_back([&server, connection, start, &step, none] {
            constexpr Milliseconds kSlice(200);
            for (;;) {
                if (!server.IsOpen(connection))
                    return;
                // Measured from the common start each time, so late wake-ups do not add up. A
                // delay of 500 ms is slept as roughly 200, 200 and 100, and a closed connection is
                // noticed between slices.
                const auto left = std::chrono::duration_cast<Milliseconds>(
                    start + step.delay - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                if (!server.Sleep(std::min(left, kSlice)))
                    return;
            }
            // A login with rules of its own has its own demo: the general script is not
            // its.
            const std::string login = server.GetLogin(connection);
            // The login is looked up when the line is due, as the client may sign in after the
            // script began. A line with a login goes to an exact match only.
            if (step.login.empty() ? !server.HasRulesForLogin(login) : login == step.login)
                server.Push(ExpandReply(step.line, none), connection);
        });
    }
    for (const Step& step : m_steps) {
        if (server.IsStopping() || !server.IsOpen(connection))
            return;
        switch (step.kind) {
        case Step::Kind::Expect: {
            // A copy, because the steps are const and shared by all connections, while
            // OnConnection ties the rule to this one.
            Rule rule = step.rule;
            std::vector<int> ids{server.Expect(rule.OnConnection(connection))};
            // All patterns are registered before the wait, so whichever command comes first finds
            // its rule.
            for (Rule alternative : step.alternatives)
                ids.push_back(server.Expect(alternative.OnConnection(connection)));
            if (ids.size() == 1) {
                if (!server.WaitForRule(ids.front()))
                    return;
                break;
            }
            const int answered = server.WaitForAnyRule(ids);
            // Takes back the patterns that did not answer, so they cannot catch a later command.
            // This happens before the zero check, so a wait that ended without an answer leaves
            // none behind either.
            for (const int id : ids) {
                if (id != answered)
                    server.Withdraw(id);
            }
            if (answered == 0)
                return;
            break;
        }
        case Step::Kind::Send:
            if (!server.Sleep(step.delay))
                return;
            server.Push(ExpandReply(step.line, none), connection);
            break;
        case Step::Kind::Sleep:
            if (!server.Sleep(step.delay))
                return;
            break;
        case Step::Kind::Ping:
            server.Ping(connection);
            break;
        case Step::Kind::Stall: {
            server.Stall(true, connection);
            const bool running = server.Sleep(step.delay);
            // Lifted before the result is looked at, so a sleep cut short does not leave the
            // connection stalled.
            server.Stall(false, connection);
            if (!running)
                return;
            break;
        }
        case Step::Kind::Drop:
            server.Drop(connection);
            return;
        case Step::Kind::Close:
            server.Close(connection);
            return;
        // Already started by the first loop; nothing to wait for here.
        case Step::Kind::At:
            break;
        }
    }
}

} // namespace vexlo::testserver
