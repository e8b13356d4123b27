#include "conversations/conversation_log.h"

#include "contacts/rizerod_store.h"
#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/time_helpers.h"
#include "core/xml_serializer.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kFileName = "conversations.xml";
// "Your recent conversations could not all be read: %1 is damaged or cannot be read. ..."
constexpr std::uint32_t kFileDamagedText = 61488;
// "Your recent conversations could not all be read: %1 is damaged or cannot be read, and it
// could not be kept aside under another name. ..."
constexpr std::uint32_t kFileNotKeptAsideText = 61503;
constexpr int kMaxFilesAside = 1000;

// A file the log cannot read whole is never written over: it goes to a free name
// "<file>.damaged<n>" beside it, where whoever needs it finds what it still holds. The name,
// or empty when it could not be moved.
std::string KeepDamagedFileAside(const std::string& path)
{
    for (int n = 1; n <= kMaxFilesAside; ++n) {
        const std::string aside = path + ".damaged" + std::to_string(n);
        std::error_code error;
        if (std::filesystem::exists(aside, error) || error)
            continue;
        std::filesystem::rename(path, aside, error);
        return error ? std::string() : aside;
    }
    return {};
}

// The attributes an entry is written with.
bool IsKnownAttribute(std::string_view name)
{
    for (const std::string_view known :
         {"rizerod_id", "sip", "address", "event", "msg", "date", "protocol", "proto_id"}) {
        if (name == known)
            return true;
    }
    return false;
}

bool IsMemoryOnly(const std::string& event)
{
    return event == "conference" || event == "visitor";
}

// A call with a number that belongs to no contact (keyed by the number).
bool IsNumberCall(const Conversation& entry)
{
    return entry.rizerodId.empty() && entry.event.starts_with("call_");
}

std::string WithoutBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

std::string CallKey(const std::string& rizerodId, const std::string& sip)
{
    return rizerodId.empty() ? WithoutBlanks(sip) : "call:" + rizerodId;
}

std::string LineEndsAsBlanks(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else if (text[i] == '\n') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

ConversationLog& ConversationLog::Instance()
{
    static ConversationLog log;
    return log;
}

std::string ConversationLog::GetDefaultPath()
{
    return GetProgramFolder(kLoginXmlFolder) + kFileName;
}

void ConversationLog::AddChat(const std::string& rizerodId, const std::string& protocol,
                              std::int64_t time, const std::string& message)
{
    Conversation entry;
    entry.rizerodId = rizerodId;
    entry.event = "chat";
    entry.time = time;
    entry.message = message;
    entry.protocol = protocol;
    const RizerodStore& store = GetRizerodStore();
    if (store.HasRizerod(rizerodId) && !protocol.empty())
        entry.protoId = store.GetRizerodProperty(rizerodId, protocol);
    if (entry.protoId.empty())
        entry.protoId = rizerodId;
    Update(rizerodId, std::move(entry), !message.empty());
}

void ConversationLog::AddConference(const std::string& group, const std::string& name,
                                    std::int64_t time, const std::string& message)
{
    if (group.empty())
        return;
    Conversation entry;
    entry.rizerodId = group;
    entry.event = "conference";
    entry.time = time;
    entry.message = message;
    entry.protocol = name;
    Update("group_" + group, std::move(entry), !message.empty());
}

void ConversationLog::AddVisitorChat(const std::string& visitorId, const std::string& title,
                                     std::int64_t time, const std::string& message)
{
    if (visitorId.empty())
        return;
    Conversation entry;
    entry.rizerodId = visitorId;
    entry.event = "visitor";
    entry.time = time;
    entry.message = message;
    entry.protocol = title;
    Update("visitor_" + visitorId, std::move(entry), !message.empty());
}

void ConversationLog::AddCallResult(const std::string& sip, const std::string& rizerodId,
                                    std::int64_t time, bool success, const std::string& address)
{
    Conversation entry;
    entry.rizerodId = rizerodId;
    entry.sip = sip;
    entry.address = address == sip ? std::string() : address;
    entry.event = success ? "call_success" : "call_failed";
    entry.time = time;
    Update(CallKey(rizerodId, sip), std::move(entry), !success);
}

void ConversationLog::AddOutgoingCall(const std::string& sip, const std::string& rizerodId,
                                      std::int64_t time)
{
    Conversation entry;
    entry.rizerodId = rizerodId;
    entry.sip = sip;
    entry.event = "call_outgoing";
    entry.time = time;
    Update(CallKey(rizerodId, sip), std::move(entry), false);
}

void ConversationLog::Update(const std::string& key, Conversation entry, bool unread)
{
    if (key.empty())
        return;
    if (entry.event == "chat" && !GetRizerodStore().HasRizerod(entry.rizerodId))
        return;
    entry.message = LineEndsAsBlanks(std::move(entry.message));
    if (m_view) {
        if (m_entries.contains(key))
            m_view->UpdateRow(key, entry, unread);
        else
            m_view->AddRow(key, entry, unread);
    }
    // Conferences and visitors are not stored, so their events leave the file as it is.
    const bool stored = !IsMemoryOnly(entry.event);
    const bool newNumber = IsNumberCall(entry) && !m_entries.contains(key);
    m_entries[key] = std::move(entry);
    // Loading drops once, at its end.
    if (newNumber && !m_loading && DropOldNumberCalls())
        RefillView();
    // A line costs no disk write of its own: the file follows at most once a second, off
    // this thread. Loading saves once, at its end.
    if (stored && !m_loading && m_fileRead)
        ScheduleSave(m_path.empty() ? GetDefaultPath() : m_path);
}

bool ConversationLog::DropOldNumberCalls()
{
    std::vector<std::pair<std::int64_t, std::string>> calls; // time (0: unreadable), key
    for (const auto& [key, entry] : m_entries) {
        if (IsNumberCall(entry))
            calls.emplace_back(entry.dateValid ? entry.time : 0, key);
    }
    if (calls.size() <= kMaxNumberCallEntries)
        return false;
    const auto cut = calls.end() - static_cast<std::ptrdiff_t>(kMaxNumberCallEntries);
    std::nth_element(calls.begin(), cut, calls.end());
    for (auto it = calls.begin(); it != cut; ++it)
        m_entries.erase(it->second);
    return true;
}

void ConversationLog::ClearForNextOperator()
{
    // A throttled write still waiting names the ended operator's file: it lands there first.
    Flush();
    m_entries.clear();
    // The next operator's changes wait for their own file.
    m_fileRead = !m_path.empty();
    if (m_view)
        m_view->RemoveAllRows();
}

void ConversationLog::RefreshEntry(const std::string& key)
{
    if (m_refresher)
        m_refresher(key);
    const auto it = m_entries.find(key);
    if (m_view && it != m_entries.end())
        m_view->UpdateRow(key, it->second, false);
}

bool ConversationLog::ReplaceKey(const std::string& newKey, const std::string& oldKey)
{
    if (newKey.empty() || oldKey.empty())
        return false;
    const auto it = m_entries.find(oldKey);
    if (it == m_entries.end())
        return false;
    const Conversation old = it->second;
    m_entries.erase(it);
    RefillView();
    AddChat(newKey, old.protocol, old.time, old.message);
    return true;
}

void ConversationLog::RemoveVisitorEntry(const std::string& visitorId)
{
    if (m_entries.erase("visitor_" + visitorId) > 0)
        RefillView();
}

void ConversationLog::RemoveConferenceEntry(const std::string& group)
{
    if (m_entries.erase("group_" + group) > 0)
        RefillView();
}

void ConversationLog::RefillView()
{
    if (!m_view)
        return;
    // The rows that stay keep their unread mark: a missed call or an unanswered line stays
    // marked (and counted) when a visitor's chat ends or a conference is left.
    std::vector<std::string> unread;
    for (const auto& [key, entry] : m_entries) {
        if (m_view->IsRowUnread(key))
            unread.push_back(key);
    }
    m_view->BeginRefill();
    m_view->RemoveAllRows();
    for (const auto& [key, entry] : m_entries) {
        m_view->AddRow(key, entry, false);
        if (std::binary_search(unread.begin(), unread.end(), key))
            m_view->UpdateRow(key, entry, true);
    }
    m_view->EndRefill();
}

const Conversation* ConversationLog::Find(const std::string& key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

const Conversation* ConversationLog::FindEntry(Kind kind, const std::string& id) const
{
    switch (kind) {
    case Kind::Visitor:
        return Find("visitor_" + id);
    case Kind::Conference:
        return Find("group_" + id);
    case Kind::Rizerod:
        return Find(id);
    case Kind::Call:
        if (const Conversation* entry = Find("call:" + id))
            return entry;
        return Find(WithoutBlanks(id));
    }
    return nullptr;
}

std::string ConversationLog::FormatFileDate(std::int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char text[32];
    const char* format =
        tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0 ? "%Y-%d-%m" : "%Y-%d-%mT%H:%M:%S";
    return std::strftime(text, sizeof text, format, &tm) > 0 ? std::string(text) : std::string();
}

bool ConversationLog::ParseFileDate(const std::string& text, std::int64_t& time)
{
    std::tm tm{};
    int year = 0;
    int day = 0;
    int month = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &day, &month, &hour, &minute,
                    &second, &used) == 6 &&
        used == static_cast<int>(text.size())) {
    } else if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &day, &month, &used) == 3 &&
               used == static_cast<int>(text.size())) {
        hour = minute = second = 0;
    } else if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &used) == 3 &&
               used == static_cast<int>(text.size())) {
        year = 1899;
        month = 12;
        day = 30;
    } else {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
        hour < 0 || minute < 0 || second < 0)
        return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time = static_cast<std::int64_t>(std::mktime(&tm));
    return true;
}

ConversationLog::ConversationLog() = default;

ConversationLog::~ConversationLog() = default;

std::string ConversationLog::Serialize() const
{
    pugi::xml_document document;
    pugi::xml_node list = document.append_child("root").append_child("Conversations");
    for (const auto& [key, entry] : m_entries) {
        if (IsMemoryOnly(entry.event))
            continue;
        pugi::xml_node node = list.append_child("Conversation");
        node.append_attribute("rizerod_id") = entry.rizerodId.c_str();
        node.append_attribute("sip") = entry.sip.c_str();
        // Only where it adds to the sip: the files of other entries stay as they were.
        if (!entry.address.empty())
            node.append_attribute("address") = entry.address.c_str();
        node.append_attribute("event") = entry.event.c_str();
        node.append_attribute("msg") = entry.message.c_str();
        node.append_attribute("date") = entry.dateValid ? FormatFileDate(entry.time).c_str() : "";
        node.append_attribute("protocol") = entry.protocol.c_str();
        // Before "proto_id", which stays last: reading takes an entry without it for one
        // cut by damage.
        for (const auto& [name, value] : entry.otherAttributes)
            node.append_attribute(name.c_str()) = value.c_str();
        node.append_attribute("proto_id") = entry.protoId.c_str();
    }
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

bool ConversationLog::Save(const std::string& path) const
{
    // A write still waiting must not land after this one with older content.
    if (m_writer)
        m_writer->Flush();
    return WriteFileDurably(path, Serialize());
}

void ConversationLog::ScheduleSave(const std::string& path)
{
    if (!m_writer)
        m_writer = std::make_unique<ThrottledFileWriter>();
    TellFailedWrite();
    m_writer->Submit(path, Serialize());
}

bool ConversationLog::Flush()
{
    if (!m_writer)
        return true;
    const bool ok = m_writer->Flush();
    TellFailedWrite();
    return ok;
}

void ConversationLog::TellFailedWrite()
{
    // Told once while the file cannot be written, not at every change; again after it was
    // written once more.
    const std::string failed = m_writer->GetFailedPath();
    if (failed == m_toldFailedPath)
        return;
    m_toldFailedPath = failed;
    if (!failed.empty())
        ShowFileNotWritten(failed, nullptr);
}

std::uint64_t ConversationLog::GetFileWriteCount() const
{
    return m_writer ? m_writer->GetWriteCount() : 0;
}

bool ConversationLog::Load(const std::string& path)
{
    // Read at the opening: a pipe under the file's name would hold it waiting for a writer,
    // a device or a file far larger than any log would fill memory.
    std::string bytes;
    const ChosenFileRead read = ReadChosenFile(path, kLargestLocalListBytes, bytes);
    pugi::xml_document document;
    pugi::xml_parse_result parsed;
    if (read == ChosenFileRead::kRead)
        parsed = document.load_buffer(bytes.data(), bytes.size());
    else
        parsed.status = read == ChosenFileRead::kCannotOpen ? pugi::status_file_not_found
                                                            : pugi::status_io_error;
    // For the program's log.
    const char* const why =
        read == ChosenFileRead::kTooLarge ? "larger than any log" : parsed.description();
    const pugi::xml_node list = document.child("root").child("Conversations");
    // A file that cannot be read whole and could not leave either.
    bool fileStays = false;
    if (!parsed) {
        // A file that is there but cannot be read whole (damaged, cut short, too large, not
        // readable) leaves first, so that no save writes over what it still holds; the
        // operator is told where it went. An empty file holds nothing to keep, and what is no
        // file (a pipe, a device, a folder) holds no log: the opening goes on as without one.
        std::error_code error;
        if (read != ChosenFileRead::kNotAFile && std::filesystem::exists(path, error) &&
            std::filesystem::file_size(path, error) != 0 && !error) {
            const std::string aside = KeepDamagedFileAside(path);
            if (aside.empty()) {
                // No change is saved over it (below): the operator hears why the list is
                // short and stays so.
                fileStays = true;
                LogColor(kLogRed, "%s cannot be read (%s) and could not be kept aside",
                         path.c_str(), why);
                ShowMessageBox(FormatResString(kFileNotKeptAsideText, IsolateText(path)), MB_OK,
                               nullptr, kInformationHeadingId, true);
            } else {
                LogColor(kLogRed, "%s cannot be read (%s): kept as %s", path.c_str(), why,
                         aside.c_str());
                ShowMessageBox(
                    FormatResString2(kFileDamagedText, IsolateText(path), IsolateText(aside)),
                    MB_OK, nullptr, kInformationHeadingId, true);
            }
        }
        // A file cut short or damaged part-way still holds whole entries before the damage:
        // they are taken (and written back whole), rather than all lost to the next save.
        if (!list.child("Conversation")) {
            // Nothing of the file is left to lose unless it could not be kept aside: the
            // changes made meanwhile are saved now.
            if (!m_fileRead && !fileStays) {
                m_fileRead = true;
                if (!m_entries.empty())
                    ScheduleSave(path);
            }
            return false;
        }
        LogColor(kLogRed, "%s is damaged at byte %lld (%s): the conversations before it are kept",
                 path.c_str(), static_cast<long long>(parsed.offset), parsed.description());
    }
    // Changes that came before the file was read (a colleague's line during the sign-in)
    // are newer than what the file holds.
    std::map<std::string, Conversation> meanwhile;
    if (!m_fileRead)
        meanwhile.swap(m_entries);
    m_entries.clear();
    if (m_view)
        m_view->RemoveAllRows();
    const std::string previousPath = m_path;
    // Entries loaded from a file are saved back there (a dropped contact leaves the file).
    m_path = path;
    const RizerodStore& store = GetRizerodStore();
    m_loading = true;
    if (m_view)
        m_view->BeginRefill();
    for (const pugi::xml_node node : list.children("Conversation")) {
        Conversation entry;
        entry.rizerodId = node.attribute("rizerod_id").as_string();
        entry.sip = node.attribute("sip").as_string();
        entry.address = node.attribute("address").as_string();
        entry.event = node.attribute("event").as_string();
        entry.message = node.attribute("msg").as_string();
        entry.dateValid = ParseFileDate(node.attribute("date").as_string(), entry.time);
        entry.protocol = node.attribute("protocol").as_string();
        entry.protoId = node.attribute("proto_id").as_string();
        for (const pugi::xml_attribute attribute : node.attributes()) {
            if (!IsKnownAttribute(attribute.name()))
                entry.otherAttributes.emplace_back(attribute.name(), attribute.value());
        }
        if (!entry.sip.empty())
            entry.rizerodId = store.FindRizerodByPhone(entry.sip);
        if (entry.event.empty())
            continue;
        // Where the damage is, the last entry was cut: "proto_id" is the last attribute an
        // entry is written with, and without it the entry's message or date may be cut. A value
        // that the file ends in is cut too, "proto_id"'s included.
        if (!parsed && node == list.last_child() &&
            (!node.attribute("proto_id") || parsed.status == pugi::status_bad_attribute))
            continue;
        const std::string key =
            entry.event == "chat" ? entry.rizerodId : CallKey(entry.rizerodId, entry.sip);
        Update(key, std::move(entry), false);
    }
    for (auto& [key, entry] : meanwhile)
        Update(key, std::move(entry), false);
    m_loading = false;
    if (m_view)
        m_view->EndRefill();
    // A file that could not be kept aside still holds what follows the damage: it is not
    // written over, so changes wait as they did before the file was read.
    if (!fileStays)
        m_fileRead = true;
    // A file written before the bound was kept may hold more calls of numbers.
    if (DropOldNumberCalls())
        RefillView();
    m_path = previousPath;
    // The file also drops what no longer loads (a stored contact chat of a deleted contact),
    // even when nothing was left to update.
    if (!fileStays)
        ScheduleSave(path);
    return true;
}

} // namespace vexlo
