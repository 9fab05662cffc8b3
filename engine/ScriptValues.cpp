/*
 * Copies ticker and label texts in and out under one shared mutex, so a returned string stays
 * valid while another thread sets that entry.
 */
#include "engine/ScriptValues.h"

namespace
{
bool InRange(int n)
{
    // Tested while n is signed: -1 cast to size_t would index far past the array.
    return n >= 0 && n < ScriptValues::TextCount;
}
} // namespace

std::string ScriptValues::Ticker(int n) const
{
    std::lock_guard lk(m_Lock);
    return InRange(n) ? m_Tickers[size_t(n)] : std::string();
}

void ScriptValues::SetTicker(int n, const std::string& text)
{
    std::lock_guard lk(m_Lock);
    if (InRange(n)) m_Tickers[size_t(n)] = text;
}

std::string ScriptValues::UserLabel(int n) const
{
    std::lock_guard lk(m_Lock);
    return InRange(n) ? m_Labels[size_t(n)] : std::string();
}

void ScriptValues::SetUserLabel(int n, const std::string& text)
{
    std::lock_guard lk(m_Lock);
    if (InRange(n)) m_Labels[size_t(n)] = text;
}
