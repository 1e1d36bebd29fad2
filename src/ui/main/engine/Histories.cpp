#include "ui/main/engine/Histories.h"

namespace kolvra {

void Histories::Append(UnitKey key, std::string line)
{
    std::deque<std::string>& lines = m_Lines[key];
    lines.push_back(std::move(line));
    if (lines.size() > MaxLines)
        lines.pop_front();
}

const std::deque<std::string>& Histories::Lines(UnitKey key) const
{
    // Lines answers unknown keys with this shared empty deque, so a lookup never inserts a key.
    static const std::deque<std::string> none;
    auto found = m_Lines.find(key);
    return found == m_Lines.end() ? none : found->second;
}

void Histories::Clear(UnitKey key)
{
    m_Lines.erase(key);
}

void Histories::ClearAll()
{
    m_Lines.clear();
}

} // namespace kolvra
