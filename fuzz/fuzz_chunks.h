#pragma once

// Cuts an input into the reads a connection might deliver: lengths from 1 to 211 bytes,
// drawn from a generator seeded by the input's last byte, so that one input always arrives
// the same way and lines also arrive split across reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vexlo::fuzz {

class Chunks
{
public:
    Chunks(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(size), m_state(size ? data[size - 1] * 2654435761u + 1 : 1)
    {
    }
    // The next read; false when the input is used up.
    bool Next(const char*& bytes, std::size_t& length)
    {
        if (m_pos >= m_size)
            return false;
        m_state = m_state * 1103515245u + 12345u;
        length = std::min<std::size_t>(1 + (m_state >> 16) % 211, m_size - m_pos);
        bytes = reinterpret_cast<const char*>(m_data) + m_pos;
        m_pos += length;
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint32_t m_state;
    std::size_t m_pos = 0;
};

} // namespace vexlo::fuzz
