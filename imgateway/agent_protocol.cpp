/*
 * Turns gateway messages into little-endian byte frames and back. A frame starts with a 32-bit id
 * and a 32-bit length that counts the header too. On the way in, ParseAgentPacket takes one frame
 * off the front of a buffer, looks its id up in kTable and hands a FrameReader to the reader found
 * there, which checks sizes before it builds the message. On the way out, a message's Serialize
 * cuts or refuses its values and appends them through a FrameWriter, whose Finish fills in the
 * length. No state is kept between calls, so the caller holds incomplete input itself.
 */
#include "imgateway/agent_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vexlo::AgentProtocol {

namespace {

// --- writing ----------------------------------------------------------------------------------

// One frame appended to an output vector: the header first, the frame length set by Finish
// from what was written.
class FrameWriter final
{
public:
    // The vector may already hold earlier frames, so m_start marks where this one begins. It is an
    // index, since growth can move the storage. No destructor cleans up: a method that gives up
    // after this point has to call Discard or Fail, or half a frame stays in the output.
    FrameWriter(Bytes& out, std::uint32_t id) : m_out(out), m_start(out.size())
    {
        U32(id);
        // Holds the place of the frame length, bytes 4 to 7, until Finish knows the size.
        U32(0);
    }

    // Keeps only the low 8 bits, which lets U16 and U32 pass shifted values on without masking
    // them.
    void U8(std::uint32_t value) { m_out.push_back(static_cast<std::uint8_t>(value)); }
    void U16(std::uint32_t value)
    {
        U8(value);
        U8(value >> 8);
    }
    // The low half goes first, so 0x01020304 is written as 04 03 02 01, the order that Le32 and
    // FrameReader expect.
    void U32(std::uint32_t value)
    {
        U16(value);
        U16(value >> 16);
    }
    // A counted string's bytes (already cut) and its NUL.
    void Text(std::string_view bytes)
    {
        // Appends one byte more than the view holds, which is the number Counted gives. The length
        // field and the text must therefore come from the same cut view, or the reader loses its
        // place.
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        m_out.push_back(0);
    }
    void Block(std::span<const std::uint8_t> bytes)
    {
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    }
    // Counts the header but not the frames that stood in the vector before this one.
    std::size_t Size() const { return m_out.size() - m_start; }
    // Sets the frame length; false (and the frame taken out again) when it is over the
    // limit every reader holds to.
    bool Finish()
    {
        const std::size_t length = Size();
        if (length > kMaxFrameLength) {
            Discard();
            return false;
        }
        // Overwrites the placeholder in place, low byte first: a frame of 300 bytes (0x12C) gets
        // 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            m_out[m_start + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return true;
    }
    // Cuts the vector back to where this frame began; frames written earlier stay.
    void Discard() { m_out.resize(m_start); }

private:
    Bytes& m_out;
    std::size_t m_start;
};

// The written length of a text that was cut to its field.
std::uint32_t Counted(std::string_view cut)
{
    // The NUL is included, so an empty text counts as 1. That is why the readers refuse a string
    // length of 0.
    return static_cast<std::uint32_t>(cut.size() + 1);
}

// A view of at most cap bytes, without a copy, so the vector must outlive it unchanged. Data past
// the cap is left out and the caller is not told.
std::span<const std::uint8_t> CutBlock(const Bytes& bytes, std::size_t cap)
{
    return std::span<const std::uint8_t>(bytes.data(), std::min(bytes.size(), cap));
}

// The bytes of a text up to its first NUL.
std::string_view UpToNul(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Takes everything from start on out of the vector and returns false, so a list writer can undo
// its frame and report failure in one statement.
bool Fail(Bytes& out, std::size_t start)
{
    out.resize(start);
    return false;
}

// --- reading ----------------------------------------------------------------------------------

// Reads the fields of one whole frame, front to back, each read checked against the bytes
// left. Never reads outside the frame.
class FrameReader final
{
public:
    // Starts behind the 8 header bytes, so the frame must hold at least that many.
    // ParseAgentPacket turns away shorter lengths before it builds a reader.
    explicit FrameReader(std::span<const std::uint8_t> frame) : m_frame(frame), m_pos(8) {}

    // The subtraction is unsigned and would wrap to a huge number if m_pos passed the end, after
    // which Has would agree to anything. The unchecked reads and Skip therefore need a size check
    // before them.
    std::size_t Left() const { return m_frame.size() - m_pos; }
    bool Has(std::size_t count) const { return Left() >= count; }
    std::size_t Length() const { return m_frame.size(); }

    // Unchecked: the caller made sure with Has.
    std::uint32_t U8() { return m_frame[m_pos++]; }
    std::uint32_t U16()
    {
        // The low byte is read in its own statement because C++ does not fix which operand of | is
        // evaluated first; in one expression the two bytes could change places.
        const std::uint32_t low = U8();
        return low | (U8() << 8);
    }
    std::uint32_t U32()
    {
        // Kept apart for the same reason as in U16, here for the two halves.
        const std::uint32_t low = U16();
        return low | (U16() << 16);
    }
    // A counted string of `length` bytes: its last byte must be 0; the value stops at the
    // first NUL.
    bool Text(std::uint32_t length, std::string& value)
    {
        // The order of the tests matters: length 0 would make the index point before the field,
        // and Has must pass before the last byte is looked at.
        if (length == 0 || !Has(length) || m_frame[m_pos + length - 1] != 0)
            return false;
        const char* bytes = reinterpret_cast<const char*>(m_frame.data() + m_pos);
        // The last byte is known to be 0, so strnlen stops inside the field. A field of 5 bytes
        // holding "ab", NUL, "c", NUL gives "ab".
        value.assign(bytes, strnlen(bytes, length));
        // Moves past the whole counted field, not just the part that was kept, so the next field
        // starts in the right place.
        m_pos += length;
        return true;
    }
    // A count of 0 is accepted and gives an empty vector. On failure neither the value nor the
    // position changes.
    bool Block(std::uint32_t count, Bytes& value)
    {
        if (!Has(count))
            return false;
        value.assign(m_frame.begin() + m_pos, m_frame.begin() + m_pos + count);
        m_pos += count;
        return true;
    }
    // Lets ReadImportReply look through its group block in place; it moves on with Skip
    // afterwards.
    const std::uint8_t* At() const { return m_frame.data() + m_pos; }
    // Not checked here: the caller has to know that count bytes are left.
    void Skip(std::size_t count) { m_pos += count; }

private:
    std::span<const std::uint8_t> m_frame;
    std::size_t m_pos;
};

// Both ends are included. Called with low = 1 for string lengths, it refuses the 0 that a counted
// string cannot have.
bool Within(std::uint32_t value, std::uint32_t low, std::uint32_t high)
{
    return value >= low && value <= high;
}

using Reader = bool (*)(FrameReader&, APMessagePtr&);

// Frames of fixed size with only 32-bit fields after the header.
bool ReadExact(FrameReader& in, std::size_t size)
{
    // Compares the whole frame, header included: a size of 12 means one 32-bit field after the 8
    // header bytes. Equality covers the unchecked reads that follow and also refuses surplus
    // bytes.
    return in.Length() == size;
}

// Accepts a frame with an id that is not in kTable without looking at its body. ParseAgentPacket
// still consumes the full length, so the frames behind it can be read.
bool ReadUnknown(FrameReader&, APMessagePtr& message)
{
    message = std::make_shared<APUnknown>();
    return true;
}

bool ReadPing(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 8))
        return false;
    message = std::make_shared<APPing>();
    return true;
}

bool ReadAuthorize(FrameReader& in, APMessagePtr& message)
{
    // The fixed part is 4 + 4 + 2 + 2 = 12 bytes. With the 8 header bytes that makes the 20 in the
    // length test below, and the user text has to fill the rest exactly.
    if (!in.Has(12))
        return false;
    const std::uint32_t t1 = in.U32();
    const std::uint32_t t2 = in.U32();
    // Whatever value arrives is kept, while Serialize writes the constant 3.
    const std::uint32_t marker = in.U16();
    const std::uint32_t n = in.U16();
    std::string user;
    if (!Within(n, 1, 129) || in.Length() != 20 + n || !in.Text(n, user))
        return false;
    message =
        std::make_shared<APAuthorize>(t1, t2, static_cast<std::uint16_t>(marker), std::move(user));
    return true;
}

bool ReadAuthorizeResponse(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 9))
        return false;
    // A result byte outside 0 to 4 does not fail the frame; the code map reads it as 4.
    message = std::make_shared<APAuthorizeResponse>(AuthorizationResultFromWire(in.U8()));
    return true;
}

bool ReadGetAvailableProtocols(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 8))
        return false;
    message = std::make_shared<APGetAvailableProtocols>();
    return true;
}

bool ReadGetAvailableProtocolsResponse(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(4))
        return false;
    const std::uint32_t count = in.U32();
    std::vector<ProtocolEntry> list;
    // The count comes from the wire and is not used to reserve memory. One that is too large ends
    // the loop with a failure as soon as the bytes run out, since an entry takes at least 6 of
    // them.
    for (std::uint32_t i = 0; i < count; ++i) {
        // Covers the 32-bit id and the length byte; Text does its own check for the name.
        if (!in.Has(5))
            return false;
        const std::uint32_t id = in.U32();
        const std::uint32_t n = in.U8();
        std::string name;
        if (!Within(n, 1, 32) || !in.Text(n, name))
            return false;
        list.emplace_back(id, std::move(name));
    }
    message = std::make_shared<APGetAvailableProtocolsResponse>(std::move(list));
    return true;
}

bool ReadGetProtocolStatusBitmap(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 12))
        return false;
    message = std::make_shared<APGetProtocolStatusBitmap>(in.U32());
    return true;
}

bool ReadGetProtocolStatusBitmapResponse(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(8))
        return false;
    const std::uint32_t id = in.U32();
    const std::uint32_t n = in.U32();
    Bytes bitmap;
    // The limit is tested before the sum, and Block runs last, when the frame is known to hold
    // exactly n more bytes. With n = 0 the frame is 16 bytes long and the bitmap is empty.
    if (n > 40960 || in.Length() != 16 + std::size_t(n) || !in.Block(n, bitmap))
        return false;
    message = std::make_shared<APGetProtocolStatusBitmapResponse>(id, std::move(bitmap));
    return true;
}

bool ReadGetProtocolStatusBitmapMd5(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(5))
        return false;
    const std::uint32_t id = in.U32();
    const std::uint32_t n = in.U8();
    std::string md5;
    // The fixed part is 4 + 1 bytes, so the frame has 13 bytes before the text. The length field
    // could say 255, but more than 100 is refused.
    if (!Within(n, 1, 100) || in.Length() != 13 + n || !in.Text(n, md5))
        return false;
    message = std::make_shared<APGetProtocolStatusBitmapMd5>(id, std::move(md5));
    return true;
}

bool ReadGetProtocolLinks(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 12))
        return false;
    message = std::make_shared<APGetProtocolLinks>(in.U32());
    return true;
}

bool ReadGetProtocolLinksResponse(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(12))
        return false;
    const std::uint32_t id = in.U32();
    const std::uint32_t a = in.U32();
    const std::uint32_t b = in.U32();
    std::string first, second;
    // Both lengths are full 32-bit values, so Within has to run before they are added; otherwise
    // 20 + a + b could wrap round to the real frame length.
    if (!Within(a, 1, 500) || !Within(b, 1, 500) || in.Length() != 20 + a + b ||
        !in.Text(a, first) || !in.Text(b, second))
        return false;
    message = std::make_shared<APGetProtocolLinksResponse>(id, std::move(first), std::move(second));
    return true;
}

bool ReadCreateProtocolInstance(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(12))
        return false;
    const std::uint32_t id = in.U32();
    const std::uint32_t cookie = in.U32();
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U16();
    std::string login, password;
    // Limits of 129 and 65 with the NUL match the 128 and 64 text bytes that Serialize allows for
    // login and password.
    if (!Within(a, 1, 129) || !Within(b, 1, 65) || in.Length() != 20 + a + b ||
        !in.Text(a, login) || !in.Text(b, password))
        return false;
    message = std::make_shared<APCreateProtocolInstance>(id, cookie, std::move(login),
                                                         std::move(password));
    return true;
}

bool ReadCreateProtocolInstanceResponse(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 16))
        return false;
    // Read in its own statement, because the order in which function arguments are evaluated is
    // not fixed and two reads in one call could swap the fields.
    const std::uint32_t instance = in.U32();
    message = std::make_shared<APCreateProtocolInstanceResponse>(instance, in.U32());
    return true;
}

// Shared by the messages whose body is a single 32-bit number. Each use in kTable makes a separate
// function, which differs only in the type it builds.
template <class Message> bool ReadInstanceOnly(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 12))
        return false;
    message = std::make_shared<Message>(in.U32());
    return true;
}

bool ReadConnectionStatus(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 14))
        return false;
    const std::uint32_t instance = in.U32();
    // A wire code that the map does not know becomes StatusUnknown and the message is still
    // delivered. Serialize refuses that value, so such a message cannot be written out again.
    message = std::make_shared<APIMConnectionStatus>(instance, ConnectionStatusFromWire(in.U16()));
    return true;
}

// The status use is a template argument because a Reader in kTable is a plain function pointer and
// can carry no extra value. It selects the part of the status numbering that this message accepts.
template <class Message, StatusUse use> bool ReadStatus(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(8))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t wire = in.U16();
    const std::uint32_t n = in.U16();
    std::string text;
    // The fixed part is 4 + 2 + 2 = 8 bytes, so the text must end exactly at 16 + n. A status
    // without text has n = 1, just the NUL.
    if (!Within(n, 1, 200) || in.Length() != 16 + n || !in.Text(n, text))
        return false;
    // The wire value is one above the value in memory: wire 2 reads as 1, GatewayStatusAway, if
    // this message accepts it. Other codes read as GatewayStatusUnknown instead of failing the
    // frame.
    message =
        std::make_shared<Message>(instance, NetworkStatusFromWire(use, wire), std::move(text));
    return true;
}

bool ReadGetProtocolProperty(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(6))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t n = in.U16();
    std::string name;
    if (!Within(n, 1, 50) || in.Length() != 14 + n || !in.Text(n, name))
        return false;
    message = std::make_shared<APIMGetProtocolProperty>(instance, std::move(name));
    return true;
}

bool ReadProtocolProperty(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(10))
        return false;
    const std::uint32_t instance = in.U32();
    // Any byte other than 0 counts as true here and in the next field; the writer sends only 0 or
    // 1.
    const bool found = in.U8() != 0;
    const bool second = in.U8() != 0;
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U16();
    std::string name, value;
    if (!Within(a, 1, 50) || !Within(b, 1, 500) || in.Length() != 18 + a + b || !in.Text(a, name) ||
        !in.Text(b, value))
        return false;
    message = std::make_shared<APIMProtocolProperty>(instance, found, second, std::move(name),
                                                     std::move(value));
    return true;
}

bool ReadNotifyList(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(8))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t count = in.U32();
    std::vector<BuddyStatus> list;
    // As with the protocol list, the count only drives the loop and reserves nothing. An entry
    // takes at least 8 bytes: three 16-bit fields and two NULs.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!in.Has(6))
            return false;
        const std::uint32_t wire = in.U16();
        const std::uint32_t a = in.U16();
        const std::uint32_t b = in.U16();
        std::string id, text;
        // The two lengths are bounded and then tested together against the bytes left. There is no
        // exact frame length to compare with, since later entries may follow.
        if (!Within(a, 1, 129) || !Within(b, 1, 200) || !in.Has(std::size_t(a) + b) ||
            !in.Text(a, id) || !in.Text(b, text))
            return false;
        // One contact with an unknown status code does not spoil the list; it is stored as
        // GatewayStatusUnknown.
        list.emplace_back(std::move(id), NetworkStatusFromWire(StatusUse::NotifyList, wire),
                          std::move(text));
    }
    message = std::make_shared<APIMNotifyList>(instance, std::move(list));
    return true;
}

// Reads one frame of ids. APIMBuddyList::Serialize may spread a long list over several frames, and
// each of them comes back as a message of its own, with nothing here to join them.
template <class Message> bool ReadBuddyList(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(8))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t count = in.U32();
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Makes the 16-bit length readable; Text then checks the id's own bytes, so a separate
        // test for them is not needed.
        if (!in.Has(2))
            return false;
        const std::uint32_t n = in.U16();
        std::string id;
        if (!Within(n, 1, 129) || !in.Text(n, id))
            return false;
        ids.push_back(std::move(id));
    }
    message = std::make_shared<Message>(instance, std::move(ids));
    return true;
}

// The seven strings of an imported or found contact, with their reader bounds.
struct ContactTexts
{
    std::string values[7];
};

constexpr std::array<std::uint32_t, 7> kImportedReaderBounds{129, 50, 50, 50, 50, 50, 50};
constexpr std::array<std::uint32_t, 7> kFoundReaderBounds{129, 50, 50, 50, 100, 50, 50};
// Writer caps of both records.
constexpr std::array<std::size_t, 7> kContactWriterCaps{129, 50, 100, 100, 100, 20, 50};

bool ReadContactTexts(FrameReader& in, const std::array<std::uint32_t, 7>& lengths,
                      ContactTexts& texts)
{
    // The lengths stand together in front of the strings, so the caller has read and bounded them
    // already. This only walks the strings in the same order.
    for (std::size_t i = 0; i < 7; ++i) {
        if (!in.Text(lengths[i], texts.values[i]))
            return false;
    }
    return true;
}

bool ReadImportReply(FrameReader& in, APMessagePtr& message)
{
    // The fixed part is the instance (4), the success byte (1) and the count (4).
    if (!in.Has(9))
        return false;
    const std::uint32_t instance = in.U32();
    const bool succeeded = in.U8() != 0;
    const std::uint32_t count = in.U32();
    // A failed import may not carry contacts; a frame that claims both is refused as a whole.
    if (!succeeded && count != 0)
        return false;
    std::vector<ImportedRizerod> list;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry begins with seven 16-bit lengths, the group count byte and the 16-bit size of
        // the group block: 14 + 1 + 2 = 17.
        if (!in.Has(17))
            return false;
        std::array<std::uint32_t, 7> lengths{};
        std::size_t total = 0;
        for (std::size_t f = 0; f < 7; ++f) {
            lengths[f] = in.U16();
            total += lengths[f];
        }
        const std::uint32_t g = in.U8();
        const std::uint32_t groupBytes = in.U16();
        for (std::size_t f = 0; f < 7; ++f) {
            if (!Within(lengths[f], 1, kImportedReaderBounds[f]))
                return false;
        }
        // A group name takes at most 50 bytes with its NUL, so 3 groups can fill at most 150. With
        // g = 0 the block must be empty. Has covers the strings and the block together, which is
        // what makes the direct look at the block below possible.
        if (g > 50 || groupBytes > 50 * g || !in.Has(total + groupBytes))
            return false;
        ContactTexts texts;
        if (!ReadContactTexts(in, lengths, texts))
            return false;
        const std::uint8_t* block = in.At();
        // With a NUL at the very end, every name found below is closed inside the block.
        if (groupBytes > 0 && block[groupBytes - 1] != 0)
            return false;
        std::vector<std::string> groups;
        std::size_t pos = 0;
        // Splits the block at its NULs. For "ab", NUL, "cd", NUL and g = 2, the names start at 0
        // and 3 and pos ends at 6; a third group would find pos >= groupBytes and fail the frame.
        for (std::uint32_t k = 0; k < g; ++k) {
            if (pos >= groupBytes)
                return false;
            const char* name = reinterpret_cast<const char*>(block + pos);
            const std::size_t length = strnlen(name, groupBytes - pos);
            // 49 bytes and the NUL are the most a group name may take, the same limit that
            // CutText(..., 50) gives on the writing side.
            if (length > 49)
                return false;
            groups.emplace_back(name, length);
            pos += length + 1;
        }
        // Steps over the whole block by its stated size, not by pos, so the next entry starts
        // where the writer put it even if bytes remain after the last name.
        in.Skip(groupBytes);
        auto& v = texts.values;
        list.emplace_back(std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]),
                          std::move(v[4]), std::move(v[5]), std::move(v[6]), std::move(groups));
    }
    message = std::make_shared<APIMImportRizerodsReply>(instance, succeeded, std::move(list));
    return true;
}

// Used by both the reader and the writer, so a text cut to its cap here has a length the reader
// accepts: a cap of 129 leaves 128 bytes and the NUL.
constexpr std::array<std::uint32_t, 8> kSearchCaps{129, 50, 100, 100, 100, 129, 50, 200};

bool ReadSearch(FrameReader& in, APMessagePtr& message)
{
    // Three 32-bit fields, eight 16-bit lengths and the flag byte: 12 + 16 + 1 = 29, or 37 with
    // the header, as used in the length test below.
    if (!in.Has(29))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t searchKind = in.U32();
    const std::uint32_t number = in.U32();
    std::array<std::uint32_t, 8> lengths{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        lengths[i] = in.U16();
        total += lengths[i];
    }
    const std::uint32_t flag = in.U8();
    // Stricter than the other flag bytes: a value above 1 fails the frame instead of counting as
    // true.
    if (flag > 1)
        return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!Within(lengths[i], 1, kSearchCaps[i]))
            return false;
    }
    if (in.Length() != 37 + total)
        return false;
    std::vector<std::string> texts(8);
    for (std::size_t i = 0; i < 8; ++i) {
        if (!in.Text(lengths[i], texts[i]))
            return false;
    }
    message = std::make_shared<APIMSearchRizerods>(instance, searchKind, number, std::move(texts),
                                                   flag != 0);
    return true;
}

bool ReadSearchResult(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(13))
        return false;
    const std::uint32_t instance = in.U32();
    const bool succeeded = in.U8() != 0;
    const std::uint32_t count = in.U32();
    const std::uint32_t n = in.U32();
    std::string header;
    // No exact length can be asked for, because the results follow the header text. The 13 bytes
    // checked above cover only the fixed part; Text checks the header's own bytes.
    if (!Within(n, 1, 129) || !in.Text(n, header))
        return false;
    if (!succeeded && count != 0)
        return false;
    std::vector<FoundRizerod> list;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Seven 16-bit lengths and the code byte.
        if (!in.Has(15))
            return false;
        std::array<std::uint32_t, 7> lengths{};
        std::size_t total = 0;
        for (std::size_t f = 0; f < 7; ++f) {
            lengths[f] = in.U16();
            total += lengths[f];
        }
        const std::uint32_t code = in.U8();
        for (std::size_t f = 0; f < 7; ++f) {
            if (!Within(lengths[f], 1, kFoundReaderBounds[f]))
                return false;
        }
        // Only codes 0 to 2 are accepted, and Serialize refuses to write any other. The sum of the
        // lengths is checked once here for all seven strings.
        if (code > 2 || !in.Has(total))
            return false;
        ContactTexts texts;
        if (!ReadContactTexts(in, lengths, texts))
            return false;
        auto& v = texts.values;
        list.emplace_back(std::move(v[0]), std::move(v[1]), std::move(v[2]), std::move(v[3]),
                          std::move(v[4]), std::move(v[5]), std::move(v[6]),
                          static_cast<int>(code));
    }
    message = std::make_shared<APIMSearchRizerodsResult>(instance, succeeded, std::move(header),
                                                         std::move(list));
    return true;
}

bool ReadTxtMessage(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(16))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t timestamp = in.U32();
    const std::uint32_t flags = in.U16();
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U32();
    std::string id, text;
    // The text length is a 32-bit field because 50000 bytes may follow, the NUL included. Both
    // lengths are bounded before the sum is compared.
    if (!Within(a, 1, 129) || !Within(b, 1, 50000) || in.Length() != 24 + std::size_t(a) + b ||
        !in.Text(a, id) || !in.Text(b, text))
        return false;
    // Only the lowest bit of the flags is used; the other bits are ignored and do not fail the
    // frame. Serialize writes hasTimestamp into that same bit.
    message = std::make_shared<APIMTxtMessage>(instance, std::move(id), std::move(text), timestamp,
                                               (flags & 1) != 0);
    return true;
}

bool ReadGetAvatar(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(8))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U16();
    std::string id, second;
    if (!Within(a, 1, 129) || !Within(b, 1, 100) || in.Length() != 16 + a + b || !in.Text(a, id) ||
        !in.Text(b, second))
        return false;
    message = std::make_shared<APIMGetRizerodAvatar>(instance, std::move(id), std::move(second));
    return true;
}

bool ReadGetAvatarResult(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(14))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U16();
    const std::uint32_t c = in.U16();
    const std::uint32_t n = in.U32();
    std::string id, second, third;
    Bytes data;
    // The fixed part is 4 + 2 + 2 + 2 + 4 = 14 bytes, 22 with the header. The data may be empty
    // and has no NUL; it follows the three strings directly.
    if (!Within(a, 1, 129) || !Within(b, 1, 10) || !Within(c, 1, 100) || n > 0x40000 ||
        in.Length() != 22 + std::size_t(a) + b + c + n || !in.Text(a, id) || !in.Text(b, second) ||
        !in.Text(c, third) || !in.Block(n, data))
        return false;
    message = std::make_shared<APIMGetRizerodAvatarResult>(
        instance, std::move(id), std::move(second), std::move(third), std::move(data));
    return true;
}

// Reads the common layout of APIMFileSend and APIMFileIncoming, which differ here only in the type
// built. Four 32-bit fields and three 16-bit lengths make the 22 bytes, or 30 with the header.
template <class Message> bool ReadFileOffer(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(22))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t transfer = in.U32();
    const std::uint32_t n1 = in.U32();
    const std::uint32_t n2 = in.U32();
    const std::uint32_t a = in.U16();
    const std::uint32_t b = in.U16();
    const std::uint32_t c = in.U16();
    std::string id, second, third;
    if (!Within(a, 1, 129) || !Within(b, 1, 100) || !Within(c, 1, 100) ||
        in.Length() != 30 + a + b + c || !in.Text(a, id) || !in.Text(b, second) ||
        !in.Text(c, third))
        return false;
    message = std::make_shared<Message>(instance, transfer, n1, n2, std::move(id),
                                        std::move(second), std::move(third));
    return true;
}

bool ReadFileSessionState(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 27))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t transfer = in.U32();
    const bool flag = in.U8() != 0;
    // Goes through the code map, which gives 9 for an unknown wire code, so a strange state does
    // not fail the frame.
    const int state = FileStateFromWire(in.U16());
    const std::uint32_t n1 = in.U32();
    const std::uint32_t n2 = in.U32();
    message = std::make_shared<APIMFileSessionState>(instance, transfer, flag, state, n1, n2);
    return true;
}

bool ReadFileBuffer(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(12))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t transfer = in.U32();
    const std::uint32_t n = in.U32();
    Bytes data;
    // n is at most 4096 when the sum is formed, so 20 + n cannot wrap. An empty buffer (n = 0) is
    // a valid frame of 20 bytes.
    if (n > 4096 || in.Length() != 20 + n || !in.Block(n, data))
        return false;
    message = std::make_shared<APIMFileBuffer>(instance, transfer, std::move(data));
    return true;
}

bool ReadFileIncomingAccept(FrameReader& in, APMessagePtr& message)
{
    if (!ReadExact(in, 24))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t transfer = in.U32();
    const std::uint32_t n1 = in.U32();
    const std::uint32_t n2 = in.U32();
    message = std::make_shared<APIMFileIncomingAccept>(instance, transfer, n1, n2);
    return true;
}

bool ReadFileIncomingReject(FrameReader& in, APMessagePtr& message)
{
    if (!in.Has(10))
        return false;
    const std::uint32_t instance = in.U32();
    const std::uint32_t transfer = in.U32();
    const std::uint32_t n = in.U16();
    std::string second;
    if (!Within(n, 1, 100) || in.Length() != 18 + n || !in.Text(n, second))
        return false;
    message = std::make_shared<APIMFileIncomingReject>(instance, transfer, std::move(second));
    return true;
}

// Ties the id on the wire to the kind used in memory, the name that KindName returns and the
// function that reads the body.
struct Entry
{
    std::uint32_t id;
    int kind;
    const char* name;
    Reader read;
};

// The one place that knows which messages can be read. A new message needs a row here: without it,
// its frames arrive as APUnknown and KindName answers "APUnknown". Both lookups go front to back
// and take the first match, so ids and kinds must not repeat.
constexpr Entry kTable[] = {
    {IdPing, KindPing, "APPing", ReadPing},
    {IdAuthorize, KindAuthorize, "APAuthorize", ReadAuthorize},
    {IdAuthorizeResponse, KindAuthorizeResponse, "APAuthorizeResponse", ReadAuthorizeResponse},
    {IdGetAvailableProtocols, KindGetAvailableProtocols, "APGetAvailableProtocols",
     ReadGetAvailableProtocols},
    {IdGetAvailableProtocolsResponse, KindGetAvailableProtocolsResponse,
     "APGetAvailableProtocolsResponse", ReadGetAvailableProtocolsResponse},
    {IdGetProtocolStatusBitmap, KindGetProtocolStatusBitmap, "APGetProtocolStatusBitmap",
     ReadGetProtocolStatusBitmap},
    {IdGetProtocolStatusBitmapResponse, KindGetProtocolStatusBitmapResponse,
     "APGetProtocolStatusBitmapResponse", ReadGetProtocolStatusBitmapResponse},
    {IdCreateProtocolInstance, KindCreateProtocolInstance, "APCreateProtocolInstance",
     ReadCreateProtocolInstance},
    {IdCreateProtocolInstanceResponse, KindCreateProtocolInstanceResponse,
     "APCreateProtocolInstanceResponse", ReadCreateProtocolInstanceResponse},
    {IdGetProtocolLinks, KindGetProtocolLinks, "APGetProtocolLinks", ReadGetProtocolLinks},
    {IdGetProtocolLinksResponse, KindGetProtocolLinksResponse, "APGetProtocolLinksResponse",
     ReadGetProtocolLinksResponse},
    {IdGetProtocolStatusBitmapMd5, KindGetProtocolStatusBitmapMd5, "APGetProtocolStatusBitmapMd5",
     ReadGetProtocolStatusBitmapMd5},
    {IdIMUnknownInstance, KindIMUnknownInstance, "APIMUnknownInstance",
     ReadInstanceOnly<APIMUnknownInstance>},
    {IdIMDestroyInstance, KindIMDestroyInstance, "APIMDestroyInstance",
     ReadInstanceOnly<APIMDestroyInstance>},
    {IdIMInstanceDestroyed, KindIMInstanceDestroyed, "APIMInstanceDestroyed",
     ReadInstanceOnly<APIMInstanceDestroyed>},
    {IdIMConnectionStatus, KindIMConnectionStatus, "APIMConnectionStatus", ReadConnectionStatus},
    {IdIMSignOn, KindIMSignOn, "APIMSignOn", ReadStatus<APIMSignOn, StatusUse::SignOn>},
    {IdIMTxtMessage, KindIMTxtMessage, "APIMTxtMessage", ReadTxtMessage},
    {IdIMChangeStatus, KindIMChangeStatus, "APIMChangeStatus",
     ReadStatus<APIMChangeStatus, StatusUse::ChangeStatus>},
    {IdIMNotifyList, KindIMNotifyList, "APIMNotifyList", ReadNotifyList},
    {IdIMAddBuddyList, KindIMAddBuddyList, "APIMAddBuddyList", ReadBuddyList<APIMAddBuddyList>},
    {IdIMRemoveBuddyList, KindIMRemoveBuddyList, "APIMRemoveBuddyList",
     ReadBuddyList<APIMRemoveBuddyList>},
    {IdIMBlockBuddyList, KindIMBlockBuddyList, "APIMBlockBuddyList",
     ReadBuddyList<APIMBlockBuddyList>},
    {IdIMUnblockBuddyList, KindIMUnblockBuddyList, "APIMUnblockBuddyList",
     ReadBuddyList<APIMUnblockBuddyList>},
    {IdIMImportRizerods, KindIMImportRizerods, "APIMImportRizerods",
     ReadInstanceOnly<APIMImportRizerods>},
    {IdIMImportRizerodsReply, KindIMImportRizerodsReply, "APIMImportRizerodsReply",
     ReadImportReply},
    {IdIMSearchRizerods, KindIMSearchRizerods, "APIMSearchRizerods", ReadSearch},
    {IdIMSearchRizerodsResult, KindIMSearchRizerodsResult, "APIMSearchRizerodsResult",
     ReadSearchResult},
    {IdIMGetRizerodAvatar, KindIMGetRizerodAvatar, "APIMGetRizerodAvatar", ReadGetAvatar},
    {IdIMGetRizerodAvatarResult, KindIMGetRizerodAvatarResult, "APIMGetRizerodAvatarResult",
     ReadGetAvatarResult},
    {IdIMGetProtocolProperty, KindIMGetProtocolProperty, "APIMGetProtocolProperty",
     ReadGetProtocolProperty},
    {IdIMProtocolProperty, KindIMProtocolProperty, "APIMProtocolProperty", ReadProtocolProperty},
    {IdIMFileSend, KindIMFileSend, "APIMFileSend", ReadFileOffer<APIMFileSend>},
    {IdIMFileSessionState, KindIMFileSessionState, "APIMFileSessionState", ReadFileSessionState},
    {IdIMFileBuffer, KindIMFileBuffer, "APIMFileBuffer", ReadFileBuffer},
    {IdIMFileIncoming, KindIMFileIncoming, "APIMFileIncoming", ReadFileOffer<APIMFileIncoming>},
    {IdIMFileIncomingAccept, KindIMFileIncomingAccept, "APIMFileIncomingAccept",
     ReadFileIncomingAccept},
    {IdIMFileIncomingReject, KindIMFileIncomingReject, "APIMFileIncomingReject",
     ReadFileIncomingReject},
};

// Reads the header fields before there is a FrameReader. Each byte is widened to unsigned before
// the shift, because a plain byte would become a signed int and a high byte shifted by 24 would
// reach its sign bit. The caller makes sure four bytes are there.
std::uint32_t Le32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// --- writers shared by several classes ---------------------------------------------------------

bool WriteInstanceOnly(Bytes& out, std::uint32_t id, std::uint32_t instance)
{
    // Writes 12 bytes, the size that ReadInstanceOnly asks for. The two requests that carry just a
    // network id use it as well, since the layout is the same.
    FrameWriter frame(out, id);
    frame.U32(instance);
    return frame.Finish();
}

bool WriteStatus(Bytes& out, std::uint32_t id, StatusUse use, std::uint32_t instance, int status,
                 const std::string& statusText)
{
    // The status is translated before the FrameWriter exists, so a refused status returns with the
    // output untouched.
    std::uint32_t wire = 0;
    if (!NetworkStatusToWire(use, status, &wire))
        return false;
    const std::string_view text = CutText(statusText, 200);
    FrameWriter frame(out, id);
    frame.U32(instance);
    frame.U16(wire);
    frame.U16(Counted(text));
    frame.Text(text);
    return frame.Finish();
}

// The fixed part and strings of an imported or found contact.
void WriteContactTexts(Bytes& entry, const std::array<std::string_view, 7>& texts)
{
    // Writes the strings only. Their lengths must already be in the entry, in the same order,
    // because the reader takes all lengths first.
    for (std::string_view text : texts) {
        entry.insert(entry.end(), text.begin(), text.end());
        entry.push_back(0);
    }
}

// The counterpart of FrameWriter::U16 for the separate entry buffers.
void Append16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Brings the strings into their order on the wire and cuts each to its own cap. The views point
// into the given strings, so the contact must stay unchanged until its entry has been written.
std::array<std::string_view, 7> CutContactTexts(const std::string& id, const std::string& first,
                                                const std::string& last, const std::string& nick,
                                                const std::string& display,
                                                const std::string& mobile, const std::string& email)
{
    const std::array<const std::string*, 7> fields{&id,      &first,  &last, &nick,
                                                   &display, &mobile, &email};
    std::array<std::string_view, 7> cut;
    for (std::size_t i = 0; i < 7; ++i)
        cut[i] = CutText(*fields[i], kContactWriterCaps[i]);
    return cut;
}

} // namespace

// The cap includes the NUL, so at most cap - 1 bytes come back, and Counted of the result never
// exceeds a cap of 1 or more. The result is a view into the argument, not a copy, and does not
// split a well-formed UTF-8 character.
std::string_view CutText(std::string_view text, std::size_t cap)
{
    text = UpToNul(text);
    if (cap == 0)
        return {};
    const std::size_t room = cap - 1;
    if (text.size() <= room)
        return text;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const auto continuation = [&](std::size_t at) { return (byte(at) & 0xC0) == 0x80; };
    // Safe to index, since the text is longer than room. If the first byte left out starts a new
    // character, the cut falls between two characters.
    if (!continuation(room))
        return text.substr(0, room);
    // The character that straddles the cut starts at most three bytes before it.
    std::size_t start = room;
    // Walks back to the byte that starts the character. With cap 5 and "abc" followed by E2 82 AC,
    // room is 4 and byte 4 is 82; one step back finds E2 at 3.
    while (start > 0 && room - start < 3 && continuation(start))
        --start;
    const unsigned char lead = byte(start);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF7   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC0 && lead <= 0xDF ? 2
                                                              : 0;
    // Cuts before the character only if it really reaches past the cut. In the example E2
    // announces 3 bytes but only 4 - 3 = 1 fits, so "abc" remains. A stray continuation byte after
    // a finished character, or no lead byte within three steps, goes to the byte cut below.
    if (length > room - start)
        return text.substr(0, start);
    // Not UTF-8 there: cut by bytes.
    return text.substr(0, room);
}

const char* KindName(int kind)
{
    // The names are string literals, so the returned pointer stays valid and must not be freed.
    for (const Entry& entry : kTable) {
        if (entry.kind == kind)
            return entry.name;
    }
    return "APUnknown";
}

// There are three outcomes. True with a message means one frame was read and consumed says how
// many bytes to drop. True with no message and consumed 0 means more bytes are needed. False means
// the frame is malformed; message is then empty and consumed 0.
bool ParseAgentPacket(std::span<const std::uint8_t> buffer, APMessagePtr& message,
                      std::size_t& consumed)
{
    message.reset();
    consumed = 0;
    if (buffer.size() < kHeaderLength)
        return true;
    const std::uint32_t length = Le32(buffer.data() + 4);
    // Tested before waiting for the rest, so a frame that announces too much is refused at once
    // instead of making the caller gather bytes for it.
    if (length > kMaxFrameLength)
        return false;
    if (buffer.size() < length)
        return true;
    // A length shorter than the header cannot be a frame. A length of 0 would otherwise be
    // reported as 0 bytes consumed, and a caller looping over the buffer would never move on.
    if (length < kHeaderLength)
        return false;
    const std::uint32_t id = Le32(buffer.data());
    // Stays in place if no row matches, which turns an unknown id into an APUnknown message
    // instead of an error.
    Reader read = ReadUnknown;
    for (const Entry& entry : kTable) {
        if (entry.id == id) {
            read = entry.read;
            break;
        }
    }
    // The reader sees this frame only. With 20 bytes in the buffer and a length of 12, the 8 bytes
    // behind it cannot be read by mistake and wait for the next call.
    FrameReader in(buffer.first(length));
    APMessagePtr read_message;
    if (!read(in, read_message))
        return false;
    message = std::move(read_message);
    consumed = length;
    return true;
}

// For callers that keep received bytes as text; it views the same memory as unsigned bytes and
// copies nothing.
bool ParseAgentPacket(std::string_view buffer, APMessagePtr& message, std::size_t& consumed)
{
    return ParseAgentPacket(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                      buffer.size()),
        message, consumed);
}

// Writes nothing and still reports success: the body was not kept when the frame was read, so
// there is nothing to send on.
bool APUnknown::Serialize(Bytes&) const
{
    return true;
}

bool APPing::Serialize(Bytes& out) const
{
    // The constructor writes the header and Finish sets the length to 8, the exact size that
    // ReadPing asks for.
    return FrameWriter(out, IdPing).Finish();
}

bool APAuthorize::Serialize(Bytes& out) const
{
    // The user id is cut to 128 bytes and its NUL, the largest text that ReadAuthorize accepts.
    const std::string_view user = CutText(userId, 129);
    FrameWriter frame(out, IdAuthorize);
    frame.U32(ticket1);
    frame.U32(ticket2);
    frame.U16(3);
    frame.U16(Counted(user));
    frame.Text(user);
    return frame.Finish();
}

bool APAuthorizeResponse::Serialize(Bytes& out) const
{
    std::uint32_t wire = 0;
    // Leaves before a frame is begun, so a result outside 0 to 4 adds no bytes to the output.
    if (!AuthorizationResultToWire(result, &wire))
        return false;
    FrameWriter frame(out, IdAuthorizeResponse);
    frame.U8(wire);
    return frame.Finish();
}

bool APGetAvailableProtocols::Serialize(Bytes& out) const
{
    return FrameWriter(out, IdGetAvailableProtocols).Finish();
}

bool APGetAvailableProtocolsResponse::Serialize(Bytes& out) const
{
    FrameWriter frame(out, IdGetAvailableProtocolsResponse);
    // The count goes out before the entries. It stays true because the loop either writes all of
    // them or stops over the limit, and then Finish removes the frame.
    frame.U32(static_cast<std::uint32_t>(protocols.size()));
    for (const ProtocolEntry& entry : protocols) {
        const std::string_view name = CutText(entry.name, 32);
        frame.U32(entry.networkId);
        frame.U8(Counted(name));
        frame.Text(name);
        // Ends the loop early so a huge list does not fill memory. The frame is already over the
        // limit here, so Finish discards it and returns false.
        if (frame.Size() > kMaxFrameLength)
            break;
    }
    return frame.Finish();
}

bool APGetProtocolStatusBitmap::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdGetProtocolStatusBitmap, networkId);
}

bool APGetProtocolStatusBitmapResponse::Serialize(Bytes& out) const
{
    // A bitmap longer than 40960 bytes is shortened, not refused, and the length field below gives
    // the shortened size.
    const auto block = CutBlock(bitmap, 40960);
    FrameWriter frame(out, IdGetProtocolStatusBitmapResponse);
    frame.U32(networkId);
    frame.U32(static_cast<std::uint32_t>(block.size()));
    frame.Block(block);
    return frame.Finish();
}

bool APGetProtocolStatusBitmapMd5::Serialize(Bytes& out) const
{
    const std::string_view digest = CutText(md5, 100);
    FrameWriter frame(out, IdGetProtocolStatusBitmapMd5);
    frame.U32(networkId);
    // One byte is enough for the length, as the cut keeps it at 100 or less.
    frame.U8(Counted(digest));
    frame.Text(digest);
    return frame.Finish();
}

bool APGetProtocolLinks::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdGetProtocolLinks, networkId);
}

bool APGetProtocolLinksResponse::Serialize(Bytes& out) const
{
    const std::string_view first = CutText(firstLink, 500);
    const std::string_view second = CutText(secondLink, 500);
    FrameWriter frame(out, IdGetProtocolLinksResponse);
    frame.U32(networkId);
    // Both lengths come before both texts, in the order ReadGetProtocolLinksResponse takes them.
    frame.U32(Counted(first));
    frame.U32(Counted(second));
    frame.Text(first);
    frame.Text(second);
    return frame.Finish();
}

bool APCreateProtocolInstance::Serialize(Bytes& out) const
{
    const std::string_view accountLogin = UpToNul(login);
    const std::string_view accountPassword = UpToNul(password);
    // Refused instead of cut, because a shortened login or password would be a different one. The
    // test runs before the frame is begun, so the output stays as it was.
    if (accountLogin.size() > 128 || accountPassword.size() > 64)
        return false;
    FrameWriter frame(out, IdCreateProtocolInstance);
    frame.U32(networkId);
    frame.U32(requestCookie);
    frame.U16(Counted(accountLogin));
    frame.U16(Counted(accountPassword));
    frame.Text(accountLogin);
    frame.Text(accountPassword);
    return frame.Finish();
}

bool APCreateProtocolInstanceResponse::Serialize(Bytes& out) const
{
    FrameWriter frame(out, IdCreateProtocolInstanceResponse);
    frame.U32(instanceId);
    frame.U32(requestCookie);
    return frame.Finish();
}

bool APIMUnknownInstance::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdIMUnknownInstance, instanceId);
}

bool APIMDestroyInstance::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdIMDestroyInstance, instanceId);
}

bool APIMInstanceDestroyed::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdIMInstanceDestroyed, instanceId);
}

bool APIMConnectionStatus::Serialize(Bytes& out) const
{
    std::uint32_t wire = 0;
    // StatusUnknown has no wire code, so a message holding it is refused here, before anything is
    // appended.
    if (!ConnectionStatusToWire(connectionStatus, &wire))
        return false;
    FrameWriter frame(out, IdIMConnectionStatus);
    frame.U32(instanceId);
    frame.U16(wire);
    return frame.Finish();
}

bool APIMSignOn::Serialize(Bytes& out) const
{
    return WriteStatus(out, IdIMSignOn, StatusUse::SignOn, instanceId, status, statusText);
}

bool APIMChangeStatus::Serialize(Bytes& out) const
{
    return WriteStatus(out, IdIMChangeStatus, StatusUse::ChangeStatus, instanceId, status,
                       statusText);
}

bool APIMGetProtocolProperty::Serialize(Bytes& out) const
{
    const std::string_view name = CutText(propertyName, 50);
    FrameWriter frame(out, IdIMGetProtocolProperty);
    frame.U32(instanceId);
    frame.U16(Counted(name));
    frame.Text(name);
    return frame.Finish();
}

bool APIMProtocolProperty::Serialize(Bytes& out) const
{
    const std::string_view name = CutText(propertyName, 50);
    const std::string_view value = CutText(propertyValue, 500);
    FrameWriter frame(out, IdIMProtocolProperty);
    frame.U32(instanceId);
    frame.U8(found ? 1 : 0);
    frame.U8(secondFlag ? 1 : 0);
    // The writer's limits of 50 and 500 are the ones ReadProtocolProperty checks, so a cut name or
    // value still reads back.
    frame.U16(Counted(name));
    frame.U16(Counted(value));
    frame.Text(name);
    frame.Text(value);
    return frame.Finish();
}

bool APIMNotifyList::Serialize(Bytes& out) const
{
    const std::size_t start = out.size();
    FrameWriter frame(out, IdIMNotifyList);
    frame.U32(instanceId);
    frame.U32(static_cast<std::uint32_t>(buddies.size()));
    for (const BuddyStatus& buddy : buddies) {
        std::uint32_t wire = 0;
        // The count has already been written for the full list, so a contact that cannot be
        // written cannot just be left out. The whole frame is taken back, and frames before start
        // are kept.
        if (!NetworkStatusToWire(StatusUse::NotifyList, buddy.status, &wire))
            return Fail(out, start);
        const std::string_view id = CutText(buddy.rizerodId, 129);
        const std::string_view text = CutText(buddy.statusText, 200);
        frame.U16(wire);
        frame.U16(Counted(id));
        frame.U16(Counted(text));
        frame.Text(id);
        frame.Text(text);
        // Checked after each contact, so the frame grows past the limit by one entry at most
        // before it is dropped.
        if (frame.Size() > kMaxFrameLength)
            return Fail(out, start);
    }
    return frame.Finish();
}

bool APIMBuddyList::Serialize(Bytes& out) const
{
    // Frames of whole entries, each within the frame limit: the count of each frame is the
    // number of entries it carries.
    std::size_t next = 0;
    // The body runs at least once, so an empty list still sends one 16-byte frame with a count of
    // 0.
    do {
        const std::size_t frameStart = out.size();
        FrameWriter frame(out, m_wireId);
        frame.U32(instanceId);
        frame.U32(0);
        std::uint32_t count = 0;
        while (next < rizerodIds.size()) {
            const std::string_view id = CutText(rizerodIds[next], 129);
            // 2 is the length field and Counted the text with its NUL: the id "ab" needs 5 bytes.
            // An id that does not fit stays at next and opens the following frame. The limit has
            // to leave room for the 16 fixed bytes and one largest entry of 131, or next would not
            // advance.
            if (frame.Size() + 2 + Counted(id) > kMaxFrameLength)
                break;
            frame.U16(Counted(id));
            frame.Text(id);
            ++count;
            ++next;
        }
        // The count is known only now. It lies at offset 12, behind the 8 header bytes and the
        // instance, and is written by index from frameStart because the vector may have moved
        // while it grew.
        for (int i = 0; i < 4; ++i)
            out[frameStart + 12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        frame.Finish();
    } while (next < rizerodIds.size());
    return true;
}

bool APIMImportRizerods::Serialize(Bytes& out) const
{
    return WriteInstanceOnly(out, IdIMImportRizerods, instanceId);
}

bool APIMImportRizerodsReply::Serialize(Bytes& out) const
{
    const std::size_t start = out.size();
    FrameWriter frame(out, IdIMImportRizerodsReply);
    frame.U32(instanceId);
    frame.U8(succeeded ? 1 : 0);
    frame.U32(static_cast<std::uint32_t>(contacts.size()));
    Bytes entry;
    for (const ImportedRizerod& contact : contacts) {
        const auto texts =
            CutContactTexts(contact.rizerodId, contact.firstName, contact.lastName,
                            contact.nickname, contact.displayName, contact.mobile, contact.email);
        // Groups after the 50th are left out, which keeps the count within what ReadImportReply
        // accepts.
        const std::size_t groupCount = std::min<std::size_t>(contact.groups.size(), 50);
        std::size_t groupBytes = 0;
        // Adds up the block size in advance because it stands before the block. The groups "ab"
        // and "cde" give 3 + 4 = 7. The loop that writes the names must cut them with the same
        // cap, or the size would be wrong. At most 50 * 50 = 2500 bytes result, which fits the
        // 16-bit field.
        for (std::size_t g = 0; g < groupCount; ++g)
            groupBytes += CutText(contact.groups[g], 50).size() + 1;
        // One buffer serves all contacts; clearing it keeps its storage. An entry is built in the
        // order of the reader: lengths, group count, block size, strings, group names.
        entry.clear();
        for (std::string_view text : texts)
            Append16(entry, Counted(text));
        entry.push_back(static_cast<std::uint8_t>(groupCount));
        Append16(entry, static_cast<std::uint32_t>(groupBytes));
        WriteContactTexts(entry, texts);
        for (std::size_t g = 0; g < groupCount; ++g) {
            const std::string_view name = CutText(contact.groups[g], 50);
            entry.insert(entry.end(), name.begin(), name.end());
            entry.push_back(0);
        }
        frame.Block(entry);
        // A list too large for one frame fails as a whole. It is not split over several frames as
        // the buddy lists are.
        if (frame.Size() > kMaxFrameLength)
            return Fail(out, start);
    }
    return frame.Finish();
}

bool APIMSearchRizerods::Serialize(Bytes& out) const
{
    std::array<std::string_view, 8> texts;
    // Reads searchText at 0 to 7, so it must hold eight strings. The reader builds it with exactly
    // that many.
    for (std::size_t i = 0; i < 8; ++i)
        texts[i] = CutText(searchText[i], kSearchCaps[i]);
    FrameWriter frame(out, IdIMSearchRizerods);
    frame.U32(instanceId);
    frame.U32(searchKind);
    frame.U32(searchNumber);
    // All lengths first, then the flag, then the texts: ReadSearch needs the lengths together to
    // compare the frame size before it reads a string.
    for (std::string_view text : texts)
        frame.U16(Counted(text));
    frame.U8(searchFlag ? 1 : 0);
    for (std::string_view text : texts)
        frame.Text(text);
    return frame.Finish();
}

bool APIMSearchRizerodsResult::Serialize(Bytes& out) const
{
    const std::size_t start = out.size();
    const std::string_view header = CutText(headerText, 129);
    FrameWriter frame(out, IdIMSearchRizerodsResult);
    frame.U32(instanceId);
    frame.U8(succeeded ? 1 : 0);
    frame.U32(static_cast<std::uint32_t>(results.size()));
    // The header text stands between the count and the results and has a 32-bit length, unlike the
    // 16-bit lengths inside an entry.
    frame.U32(Counted(header));
    frame.Text(header);
    Bytes entry;
    for (const FoundRizerod& found : results) {
        // A code the reader refuses would make the whole answer unreadable.
        if (found.foundCode < 0 || found.foundCode > 2)
            return Fail(out, start);
        const auto texts =
            CutContactTexts(found.rizerodId, found.firstName, found.lastName, found.nickname,
                            found.displayName, found.mobile, found.email);
        entry.clear();
        // Seven lengths and the code make the 15 fixed bytes that ReadSearchResult checks for
        // before it takes an entry apart.
        for (std::string_view text : texts)
            Append16(entry, Counted(text));
        entry.push_back(static_cast<std::uint8_t>(found.foundCode));
        WriteContactTexts(entry, texts);
        frame.Block(entry);
        if (frame.Size() > kMaxFrameLength)
            return Fail(out, start);
    }
    return frame.Finish();
}

bool APIMTxtMessage::Serialize(Bytes& out) const
{
    const std::string_view id = UpToNul(rizerodId);
    // An id that is too long is refused, not cut as in the other messages that carry one, and
    // nothing has been written at this point.
    if (id.size() > 128)
        return false;
    std::string_view rest = UpToNul(text);
    // A long text becomes several frames with the same id, timestamp and flag. 120000 plain ASCII
    // bytes go out as pieces of 49999, 49999 and 20002. An empty text writes no frame and still
    // returns true.
    while (!rest.empty()) {
        // Pieces end after a whole character, so each frame's text reads on its own.
        const std::string_view piece = CutText(rest, 50000);
        // Always moves forward: a piece is either the whole rest or at least 49996 bytes, because
        // CutText steps back three bytes at most.
        rest.remove_prefix(piece.size());
        FrameWriter frame(out, IdIMTxtMessage);
        frame.U32(instanceId);
        frame.U32(timestamp);
        frame.U16(hasTimestamp ? 1 : 0);
        frame.U16(Counted(id));
        frame.U32(Counted(piece));
        frame.Text(id);
        frame.Text(piece);
        frame.Finish();
    }
    return true;
}

bool APIMGetRizerodAvatar::Serialize(Bytes& out) const
{
    const std::string_view id = CutText(rizerodId, 129);
    const std::string_view second = CutText(secondText, 100);
    FrameWriter frame(out, IdIMGetRizerodAvatar);
    frame.U32(instanceId);
    frame.U16(Counted(id));
    frame.U16(Counted(second));
    frame.Text(id);
    frame.Text(second);
    return frame.Finish();
}

bool APIMGetRizerodAvatarResult::Serialize(Bytes& out) const
{
    const std::string_view id = CutText(rizerodId, 129);
    const std::string_view second = CutText(secondText, 10);
    const std::string_view third = CutText(thirdText, 100);
    // Picture data over 0x40000 bytes is shortened to the reader's limit, so the frame stays
    // readable but the data then lacks its end.
    const auto data = CutBlock(avatarData, 0x40000);
    FrameWriter frame(out, IdIMGetRizerodAvatarResult);
    frame.U32(instanceId);
    frame.U16(Counted(id));
    frame.U16(Counted(second));
    frame.U16(Counted(third));
    frame.U32(static_cast<std::uint32_t>(data.size()));
    frame.Text(id);
    frame.Text(second);
    frame.Text(third);
    frame.Block(data);
    return frame.Finish();
}

// Serves both file offers; m_wireId decides which of the two ids the frame carries. The layout
// matches ReadFileOffer: numbers, three lengths, three texts.
bool APIMFileOffer::Serialize(Bytes& out) const
{
    const std::string_view id = CutText(rizerodId, 129);
    const std::string_view second = CutText(secondText, 100);
    const std::string_view third = CutText(thirdText, 100);
    FrameWriter frame(out, m_wireId);
    frame.U32(instanceId);
    frame.U32(transferId);
    frame.U32(number1);
    frame.U32(number2);
    frame.U16(Counted(id));
    frame.U16(Counted(second));
    frame.U16(Counted(third));
    frame.Text(id);
    frame.Text(second);
    frame.Text(third);
    return frame.Finish();
}

bool APIMFileSessionState::Serialize(Bytes& out) const
{
    FrameWriter frame(out, IdIMFileSessionState);
    frame.U32(instanceId);
    frame.U32(transferId);
    frame.U8(stateFlag ? 1 : 0);
    // Needs no check for refusal: the map writes 0 for a state it does not know. The frame is
    // always 27 bytes, the size the reader requires.
    frame.U16(FileStateToWire(fileState));
    frame.U32(number1);
    frame.U32(number2);
    return frame.Finish();
}

bool APIMFileBuffer::Serialize(Bytes& out) const
{
    // Takes the first 4096 bytes only. A caller with more data has to divide it over several
    // messages, since the remainder is not sent and the result does not show it.
    const auto block = CutBlock(data, 4096);
    FrameWriter frame(out, IdIMFileBuffer);
    frame.U32(instanceId);
    frame.U32(transferId);
    frame.U32(static_cast<std::uint32_t>(block.size()));
    frame.Block(block);
    return frame.Finish();
}

bool APIMFileIncomingAccept::Serialize(Bytes& out) const
{
    // Four 32-bit fields after the header give the 24 bytes that ReadFileIncomingAccept compares
    // with.
    FrameWriter frame(out, IdIMFileIncomingAccept);
    frame.U32(instanceId);
    frame.U32(transferId);
    frame.U32(number1);
    frame.U32(number2);
    return frame.Finish();
}

bool APIMFileIncomingReject::Serialize(Bytes& out) const
{
    // Cut to 99 bytes and the NUL, the longest text that ReadFileIncomingReject accepts.
    const std::string_view second = CutText(secondText, 100);
    FrameWriter frame(out, IdIMFileIncomingReject);
    frame.U32(instanceId);
    frame.U32(transferId);
    frame.U16(Counted(second));
    frame.Text(second);
    return frame.Finish();
}

} // namespace vexlo::AgentProtocol
