/*
 * Keeps one node per different non-empty text in a process-wide pool, with a count of its holders.
 * Assigning looks the text up under the pool's lock and joins or adds a node; copying only raises
 * the count, without the lock. The last release takes the lock, removes the node from the pool and
 * frees it.
 */
#include "core/shared_text.h"

#include <mutex>
#include <unordered_set>

namespace vexlo {

struct SharedText::Node
{
    explicit Node(std::string_view value) : text(value) {}
    // Changed only under the pool's lock when it may reach 0, so that a look-up never
    // hands out a node that is being freed.
    std::atomic<std::size_t> holders{1};
    // Const because the pool hashes and compares nodes by it.
    const std::string text;
};

namespace {

// Transparent, like NodeEqual, so that a look-up by string_view needs no node built for it.
struct NodeHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view>()(text);
    }
    std::size_t operator()(const SharedText::Node* node) const noexcept
    {
        return (*this)(node->text);
    }
};

struct NodeEqual
{
    using is_transparent = void;
    static std::string_view TextOf(std::string_view text) { return text; }
    static std::string_view TextOf(const SharedText::Node* node) { return node->text; }
    template <class A, class B> bool operator()(const A& a, const B& b) const noexcept
    {
        return TextOf(a) == TextOf(b);
    }
};

struct Pool
{
    std::mutex mutex;
    std::unordered_set<SharedText::Node*, NodeHash, NodeEqual> nodes;
};

Pool& GetPool()
{
    // Never destroyed: records released by static destructors still find it.
    static Pool* pool = new Pool;
    return *pool;
}

} // namespace

SharedText::SharedText(const SharedText& other) noexcept : m_node(other.m_node)
{
    // The other object is still a holder, so the count cannot be 0 here.
    if (m_node)
        m_node->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedText& SharedText::operator=(const SharedText& other) noexcept
{
    if (m_node != other.m_node) {
        if (other.m_node)
            other.m_node->holders.fetch_add(1, std::memory_order_relaxed);
        Release();
        m_node = other.m_node;
    }
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept
{
    if (this != &other) {
        Release();
        m_node = other.m_node;
        other.m_node = nullptr;
    }
    return *this;
}

const std::string& SharedText::str() const noexcept
{
    static const std::string none;
    return m_node ? m_node->text : none;
}

void SharedText::Assign(std::string_view text)
{
    if (m_node && m_node->text == text)
        return;
    Node* node = nullptr;
    // An empty text gets no node, so null alone means empty and equal texts share one pointer.
    if (!text.empty()) {
        Pool& pool = GetPool();
        std::lock_guard lock(pool.mutex);
        const auto it = pool.nodes.find(text);
        if (it != pool.nodes.end()) {
            node = *it;
            node->holders.fetch_add(1, std::memory_order_relaxed);
        } else {
            node = new Node(text);
            pool.nodes.insert(node);
        }
    }
    // Only now, since text may point into the old node, and outside the lock, which Release may
    // take itself.
    Release();
    m_node = node;
}

void SharedText::Release() noexcept
{
    Node* node = m_node;
    if (!node)
        return;
    m_node = nullptr;
    // Not the last holder: no look-up can be handing this node out from 0 meanwhile.
    std::size_t holders = node->holders.load(std::memory_order_relaxed);
    // A failed exchange reloads holders, so the loop ends once the count is down to 1.
    while (holders > 1) {
        if (node->holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel))
            return;
    }
    Pool& pool = GetPool();
    std::lock_guard lock(pool.mutex);
    // A look-up may have joined the node before the lock was taken: the count is then 2, and the
    // node stays.
    if (node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Erased before the delete, because erasing reads the node's text.
        pool.nodes.erase(node);
        delete node;
    }
}

std::size_t SharedText::GetPoolSize()
{
    Pool& pool = GetPool();
    std::lock_guard lock(pool.mutex);
    return pool.nodes.size();
}

} // namespace vexlo
