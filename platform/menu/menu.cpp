#include "platform/menu/menu.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vexlo::platform {

namespace {

// The bits an item keeps; the addressing bit MF_BYPOSITION and unknown bits are dropped.
constexpr UINT kItemFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK |
                            MF_MENUBREAK | MF_SEPARATOR | MF_DEFAULT | MF_HELP;
constexpr UINT kEnableBits = MF_GRAYED | MF_DISABLED;

std::optional<MenuItem> MakeItem(UINT flags, UINT id, std::string_view text)
{
    // A pop-up needs its sub-menu, which only the Menu overloads carry.
    if (flags & MF_POPUP)
        return std::nullopt;
    MenuItem item;
    item.flags = flags & kItemFlags;
    if (!(flags & MF_SEPARATOR)) {
        item.id = id;
        item.text = text;
    }
    return item;
}

std::optional<MenuItem> MakePopup(UINT flags, Menu subMenu, std::string_view text)
{
    if (flags & MF_SEPARATOR)
        return std::nullopt;
    MenuItem item;
    item.flags = (flags & kItemFlags) | MF_POPUP;
    item.text = text;
    item.subMenu = std::make_unique<Menu>(std::move(subMenu));
    return item;
}

} // namespace

// --- MenuItem -----------------------------------------------------------------------------

MenuItem::MenuItem() = default;
MenuItem::~MenuItem() = default;
MenuItem::MenuItem(MenuItem&& other) noexcept = default;
MenuItem& MenuItem::operator=(MenuItem&& other) noexcept = default;

MenuItem::MenuItem(const MenuItem& other)
    : id(other.id), text(other.text), flags(other.flags),
      subMenu(other.subMenu ? std::make_unique<Menu>(*other.subMenu) : nullptr)
{
}

MenuItem& MenuItem::operator=(const MenuItem& other)
{
    if (this != &other) {
        MenuItem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool MenuItem::operator==(const MenuItem& other) const
{
    if (id != other.id || text != other.text || flags != other.flags)
        return false;
    if (!subMenu || !other.subMenu)
        return !subMenu && !other.subMenu;
    return *subMenu == *other.subMenu;
}

// --- Menu: reading ------------------------------------------------------------------------

int Menu::GetMenuItemCount() const
{
    return static_cast<int>(m_items.size());
}

const MenuItem* Menu::ItemAt(int position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_items.size())
        return nullptr;
    return &m_items[static_cast<std::size_t>(position)];
}

UINT Menu::GetMenuItemID(int position) const
{
    const MenuItem* item = ItemAt(position);
    if (!item || (item->flags & MF_POPUP))
        return MENU_ITEM_NONE;
    return item->id;
}

Menu* Menu::GetSubMenu(int position)
{
    return const_cast<Menu*>(std::as_const(*this).GetSubMenu(position));
}

const Menu* Menu::GetSubMenu(int position) const
{
    const MenuItem* item = ItemAt(position);
    return item ? item->subMenu.get() : nullptr;
}

Menu* Menu::FindMenuItem(UINT commandId, UINT* position)
{
    return const_cast<Menu*>(std::as_const(*this).FindMenuItem(commandId, position));
}

const Menu* Menu::FindMenuItem(UINT commandId, UINT* position) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const MenuItem& item = m_items[i];
        if (item.subMenu) {
            if (const Menu* holder = item.subMenu->FindMenuItem(commandId, position))
                return holder;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == commandId) {
            if (position)
                *position = static_cast<UINT>(i);
            return this;
        }
    }
    return nullptr;
}

MenuItem* Menu::Locate(UINT item, UINT flags, Menu** holder, std::size_t* position)
{
    Menu* menu = this;
    std::size_t index = item;
    if (!(flags & MF_BYPOSITION)) {
        UINT found = 0;
        menu = FindMenuItem(item, &found);
        if (!menu)
            return nullptr;
        index = found;
    } else if (index >= m_items.size()) {
        return nullptr;
    }
    if (holder)
        *holder = menu;
    if (position)
        *position = index;
    return &menu->m_items[index];
}

const MenuItem* Menu::Locate(UINT item, UINT flags) const
{
    return const_cast<Menu*>(this)->Locate(item, flags, nullptr, nullptr);
}

std::string Menu::GetMenuString(UINT item, UINT flags) const
{
    const MenuItem* found = Locate(item, flags);
    return found ? found->text : std::string();
}

UINT Menu::GetMenuState(UINT item, UINT flags) const
{
    const MenuItem* found = Locate(item, flags);
    if (!found)
        return MENU_ITEM_NONE;
    if (found->subMenu) {
        const UINT count = static_cast<UINT>(found->subMenu->GetMenuItemCount());
        return ((count & 0xFF) << 8) | (found->flags & 0xFF);
    }
    return found->flags;
}

// --- Menu: changing -----------------------------------------------------------------------

bool Menu::InsertItem(UINT position, UINT flags, MenuItem item)
{
    if (flags & MF_BYPOSITION) {
        const std::size_t index = std::min<std::size_t>(position, m_items.size());
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        return true;
    }
    UINT index = 0;
    Menu* holder = FindMenuItem(position, &index);
    if (!holder)
        return false;
    holder->m_items.insert(holder->m_items.begin() + index, std::move(item));
    return true;
}

bool Menu::ReplaceItem(UINT position, UINT flags, MenuItem item)
{
    MenuItem* found = Locate(position, flags, nullptr, nullptr);
    if (!found)
        return false;
    *found = std::move(item);
    return true;
}

bool Menu::AppendMenu(UINT flags, UINT idNewItem, std::string_view text)
{
    std::optional<MenuItem> item = MakeItem(flags, idNewItem, text);
    if (!item)
        return false;
    m_items.push_back(std::move(*item));
    return true;
}

bool Menu::AppendMenu(UINT flags, Menu subMenu, std::string_view text)
{
    std::optional<MenuItem> item = MakePopup(flags, std::move(subMenu), text);
    if (!item)
        return false;
    m_items.push_back(std::move(*item));
    return true;
}

bool Menu::InsertMenu(UINT position, UINT flags, UINT idNewItem, std::string_view text)
{
    std::optional<MenuItem> item = MakeItem(flags, idNewItem, text);
    return item && InsertItem(position, flags, std::move(*item));
}

bool Menu::InsertMenu(UINT position, UINT flags, Menu subMenu, std::string_view text)
{
    std::optional<MenuItem> item = MakePopup(flags, std::move(subMenu), text);
    return item && InsertItem(position, flags, std::move(*item));
}

bool Menu::ModifyMenu(UINT position, UINT flags, UINT idNewItem, std::string_view text)
{
    std::optional<MenuItem> item = MakeItem(flags, idNewItem, text);
    return item && ReplaceItem(position, flags, std::move(*item));
}

bool Menu::ModifyMenu(UINT position, UINT flags, Menu subMenu, std::string_view text)
{
    std::optional<MenuItem> item = MakePopup(flags, std::move(subMenu), text);
    return item && ReplaceItem(position, flags, std::move(*item));
}

bool Menu::SetMenuItemText(UINT item, UINT flags, std::string_view text)
{
    MenuItem* found = Locate(item, flags, nullptr, nullptr);
    if (!found)
        return false;
    found->text = text;
    return true;
}

bool Menu::RemoveMenu(UINT position, UINT flags)
{
    Menu* holder = nullptr;
    std::size_t index = 0;
    if (!Locate(position, flags, &holder, &index))
        return false;
    holder->m_items.erase(holder->m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool Menu::DeleteMenu(UINT position, UINT flags)
{
    return RemoveMenu(position, flags);
}

int Menu::EnableMenuItem(UINT item, UINT enable)
{
    MenuItem* found = Locate(item, enable, nullptr, nullptr);
    if (!found)
        return -1;
    const UINT previous = found->flags & kEnableBits;
    found->flags = (found->flags & ~kEnableBits) | (enable & kEnableBits);
    return static_cast<int>(previous);
}

DWORD Menu::CheckMenuItem(UINT item, UINT check)
{
    MenuItem* found = Locate(item, check, nullptr, nullptr);
    if (!found)
        return MENU_ITEM_NONE;
    const UINT previous = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

// --- resource text ------------------------------------------------------------------------

namespace {

constexpr int kMaxPopupDepth = 32;

enum class TokenKind { End, Word, Number, String, Comma, Open, Close };

struct Token
{
    TokenKind kind = TokenKind::End;
    std::string text; // as written for words, numbers and block marks; decoded for strings
    std::string word; // upper-cased text of a word
    UINT number = 0;
    int line = 1;
};

// ASCII only, whatever locale the program runs in: bytes of UTF-8 text never form a word.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWordStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsWordChar(char c)
{
    return IsWordStart(c) || IsDigit(c);
}

char ToUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool OptionFlag(const std::string& word, UINT* flag)
{
    static const std::pair<const char*, UINT> kOptions[] = {
        {"GRAYED", MF_GRAYED},       {"INACTIVE", MF_DISABLED},
        {"CHECKED", MF_CHECKED},     {"MENUBARBREAK", MF_MENUBARBREAK},
        {"MENUBREAK", MF_MENUBREAK}, {"HELP", MF_HELP},
    };
    for (const auto& [name, value] : kOptions) {
        if (word == name) {
            *flag = value;
            return true;
        }
    }
    return false;
}

class MenuResourceParser final
{
public:
    explicit MenuResourceParser(std::string_view text) : m_text(text) {}

    std::optional<Menu> Parse(std::string* error)
    {
        Menu menu;
        if (!Tokenize() || !ParseItems(&menu, 0, 0)) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return menu;
    }

private:
    bool Fail(int line, const std::string& message)
    {
        m_error = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    static std::string Describe(const Token& token)
    {
        switch (token.kind) {
        case TokenKind::End:
            return "the end of the text";
        case TokenKind::String:
            return "a string";
        default:
            return "'" + token.text + "'";
        }
    }

    bool Tokenize()
    {
        int line = 1;
        std::size_t i = 0;
        const std::size_t n = m_text.size();
        while (i < n) {
            const char c = m_text[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
            } else if (c == '/' && i + 1 < n && m_text[i + 1] == '/') {
                while (i < n && m_text[i] != '\n')
                    ++i;
            } else if (c == '/' && i + 1 < n && m_text[i + 1] == '*') {
                const int startLine = line;
                const std::size_t end = m_text.find("*/", i + 2);
                if (end == std::string_view::npos)
                    return Fail(startLine, "comment is not closed");
                for (; i < end; ++i)
                    line += m_text[i] == '\n';
                i = end + 2;
            } else if (c == ',' || c == '{' || c == '}') {
                const TokenKind kind = c == ','   ? TokenKind::Comma
                                       : c == '{' ? TokenKind::Open
                                                  : TokenKind::Close;
                m_tokens.push_back({kind, std::string(1, c), {}, 0, line});
                ++i;
            } else if (c == '"') {
                Token token{TokenKind::String, {}, {}, 0, line};
                if (!ReadString(&i, line, &token.text))
                    return false;
                m_tokens.push_back(std::move(token));
            } else if (IsWordChar(c)) {
                const std::size_t start = i;
                while (i < n && IsWordChar(m_text[i]))
                    ++i;
                Token token{
                    TokenKind::Word, std::string(m_text.substr(start, i - start)), {}, 0, line};
                if (!IsWordStart(c)) {
                    token.kind = TokenKind::Number;
                    if (!ReadNumber(token.text, line, &token.number))
                        return false;
                } else {
                    for (char ch : token.text)
                        token.word += ToUpper(ch);
                    if (token.word == "BEGIN")
                        token.kind = TokenKind::Open;
                    else if (token.word == "END")
                        token.kind = TokenKind::Close;
                }
                m_tokens.push_back(std::move(token));
            } else {
                char shown[16];
                if (c > ' ' && c < 0x7F)
                    std::snprintf(shown, sizeof shown, "'%c'", c);
                else
                    std::snprintf(shown, sizeof shown, "0x%02X", static_cast<unsigned char>(c));
                return Fail(line, std::string("unexpected character ") + shown);
            }
        }
        m_tokens.push_back({TokenKind::End, {}, {}, 0, line});
        return true;
    }

    // Reads a quoted string starting at m_text[*i] == '"'; strings end on their line.
    bool ReadString(std::size_t* i, int line, std::string* out)
    {
        std::size_t pos = *i + 1;
        for (;;) {
            if (pos >= m_text.size() || m_text[pos] == '\n')
                return Fail(line, "string is not closed");
            const char c = m_text[pos++];
            if (c == '"')
                break;
            if (c != '\\') {
                *out += c;
                continue;
            }
            const char escaped = pos < m_text.size() ? m_text[pos] : '\n';
            if (escaped == 't')
                *out += '\t';
            else if (escaped == '"' || escaped == '\\')
                *out += escaped;
            else if (escaped == '\n')
                return Fail(line, "string is not closed");
            else
                return Fail(line, std::string("unknown escape \\") + escaped + " in a string");
            ++pos;
        }
        *i = pos;
        return true;
    }

    bool ReadNumber(const std::string& text, int line, UINT* value)
    {
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const unsigned base = hex ? 16 : 10;
        std::uint64_t result = 0;
        for (std::size_t k = hex ? 2 : 0; k < text.size(); ++k) {
            const char c = ToUpper(text[k]);
            unsigned digit = 0;
            if (IsDigit(c))
                digit = static_cast<unsigned>(c - '0');
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return Fail(line, "invalid number '" + text + "'");
            result = result * base + digit;
            if (result > 0xFFFFFFFFu)
                return Fail(line, "number '" + text + "' is out of range");
        }
        *value = static_cast<UINT>(result);
        return true;
    }

    const Token& Peek() const { return m_tokens[m_next]; }
    const Token& Take() { return m_tokens[m_next < m_tokens.size() - 1 ? m_next++ : m_next]; }
    bool PeekWord(const char* word) const
    {
        return Peek().kind == TokenKind::Word && Peek().word == word;
    }

    // Items up to the END of the pop-up opened on openLine, or to the end of the text at the
    // top level (depth 0).
    bool ParseItems(Menu* menu, int depth, int openLine)
    {
        for (;;) {
            const Token& token = Peek();
            switch (token.kind) {
            case TokenKind::End:
                if (depth > 0)
                    return Fail(openLine, "POPUP has no END");
                return true;
            case TokenKind::Close:
                if (depth > 0) {
                    Take();
                    return true;
                }
                return Fail(token.line, "'" + token.text + "' without POPUP");
            case TokenKind::Open:
                return Fail(token.line, "'" + token.text + "' without POPUP");
            default:
                break;
            }
            if (PeekWord("MENUITEM")) {
                if (!ParseMenuItem(menu))
                    return false;
            } else if (PeekWord("POPUP")) {
                if (!ParsePopup(menu, depth))
                    return false;
            } else {
                return Fail(token.line,
                            "expected MENUITEM, POPUP or END, found " + Describe(token));
            }
        }
    }

    bool ParseMenuItem(Menu* menu)
    {
        Take();
        if (PeekWord("SEPARATOR")) {
            Take();
            menu->AppendMenu(MF_SEPARATOR);
            return true;
        }
        const Token& text = Take();
        if (text.kind != TokenKind::String)
            return Fail(text.line, "expected the item's text or SEPARATOR after MENUITEM, found " +
                                       Describe(text));
        const Token& comma = Take();
        if (comma.kind != TokenKind::Comma)
            return Fail(comma.line, "expected ',' and a command id after the item's text, found " +
                                        Describe(comma));
        const Token& id = Take();
        if (id.kind != TokenKind::Number)
            return Fail(id.line, "expected a command id, found " + Describe(id));
        UINT flags = MF_STRING;
        if (!ParseOptions(&flags))
            return false;
        menu->AppendMenu(flags, id.number, text.text);
        return true;
    }

    bool ParsePopup(Menu* menu, int depth)
    {
        const int line = Take().line;
        const Token& text = Take();
        if (text.kind != TokenKind::String)
            return Fail(text.line,
                        "expected the pop-up's text after POPUP, found " + Describe(text));
        UINT flags = MF_POPUP;
        if (!ParseOptions(&flags))
            return false;
        const Token& open = Take();
        if (open.kind != TokenKind::Open)
            return Fail(open.line,
                        "expected BEGIN after the pop-up's text, found " + Describe(open));
        if (depth + 1 > kMaxPopupDepth)
            return Fail(line, "pop-ups are nested too deep");
        Menu subMenu;
        if (!ParseItems(&subMenu, depth + 1, line))
            return false;
        menu->AppendMenu(flags, std::move(subMenu), text.text);
        return true;
    }

    // Options after an item: each one after a ',' or a blank.
    bool ParseOptions(UINT* flags)
    {
        for (;;) {
            const bool comma = Peek().kind == TokenKind::Comma;
            if (comma)
                Take();
            const Token& token = Peek();
            UINT flag = 0;
            if (token.kind == TokenKind::Word && OptionFlag(token.word, &flag)) {
                *flags |= flag;
                Take();
                continue;
            }
            const bool keyword = PeekWord("MENUITEM") || PeekWord("POPUP");
            if (token.kind == TokenKind::Word && !keyword)
                return Fail(token.line, "unknown option '" + token.text + "'");
            if (comma)
                return Fail(token.line, "expected an option after ',', found " + Describe(token));
            return true;
        }
    }

    std::string_view m_text;
    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
    std::string m_error;
};

} // namespace

std::optional<Menu> ParseMenuResource(std::string_view text, std::string* error)
{
    MenuResourceParser parser(text);
    return parser.Parse(error);
}

// --- resources by id ----------------------------------------------------------------------

MenuResources& MenuResources::Instance()
{
    static MenuResources instance;
    return instance;
}

void MenuResources::Register(UINT resourceId, Menu menu)
{
    std::lock_guard lock(m_mutex);
    m_menus.insert_or_assign(resourceId, std::move(menu));
}

bool MenuResources::Unregister(UINT resourceId)
{
    std::lock_guard lock(m_mutex);
    return m_menus.erase(resourceId) != 0;
}

std::optional<Menu> MenuResources::Load(UINT resourceId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_menus.find(resourceId);
    if (it == m_menus.end())
        return std::nullopt;
    return it->second;
}

std::optional<Menu> LoadMenu(UINT resourceId)
{
    return MenuResources::Instance().Load(resourceId);
}

std::string LiteralMenuText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&&";
        } else if (c == '\r' || c == '\n' || c == '\t') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace vexlo::platform
