#pragma once

// A text that many records hold alike, kept once: ten thousand visitors with the same
// browser, the same language or the same chat operator share one copy, and a record whose
// text is empty holds nothing but a null pointer. The characters never change; assigning
// another text makes the holder share (or make) that one. Copies and releases may happen on
// any thread; reading and assigning one holder follow the rules of a std::string.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

class SharedText final
{
public:
    SharedText() noexcept = default;
    explicit SharedText(std::string_view text) { Assign(text); }
    SharedText(const SharedText& other) noexcept;
    SharedText(SharedText&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    ~SharedText() { Release(); }

    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    SharedText& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }

    // The text; an empty one for none.
    const std::string& str() const noexcept;
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    bool empty() const noexcept { return m_node == nullptr; }
    std::size_t size() const noexcept { return str().size(); }
    const char* c_str() const noexcept { return str().c_str(); }
    void clear() noexcept { Release(); }

    friend bool operator==(const SharedText& a, std::string_view b) noexcept
    {
        return std::string_view(a.str()) == b;
    }
    friend bool operator==(const SharedText& a, const SharedText& b) noexcept
    {
        return a.m_node == b.m_node;
    }

    // How many different texts are kept (for tests).
    static std::size_t GetPoolSize();

    struct Node;

private:
    void Assign(std::string_view text);
    void Release() noexcept;

    Node* m_node = nullptr;
};

} // namespace vexlo
