#include "controls/shared_texts.h"

#include <algorithm>

namespace vexlo {

QString SharedTexts::Get(const QString& text)
{
    if (text.isEmpty())
        return text;
    if (const auto it = m_texts.constFind(text); it != m_texts.cend())
        return *it;
    if (m_texts.size() >= m_sweepAt) {
        LetGoUnused();
        // The next sweep once the pool has doubled again: the cost stays a constant share
        // of the texts handed out.
        m_sweepAt = std::max<qsizetype>(1024, m_texts.size() * 2);
    }
    return *m_texts.insert(text);
}

void SharedTexts::LetGoUnused()
{
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        // Detached: no cell shares these characters any more, only the pool holds them.
        if (it->isDetached())
            it = m_texts.erase(it);
        else
            ++it;
    }
}

} // namespace vexlo
