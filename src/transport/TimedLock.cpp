/*
 * Builds a timed lock from a plain mutex, a condition variable and a held flag. The mutex guards
 * only the flag, and waiters sleep on the condition until unlock clears it.
 */
#include "transport/TimedLock.h"

namespace kolvra {

void CTimedLock::lock()
{
    std::unique_lock guard(m_Mutex);
    m_Released.wait(guard, [this] { return !m_Held; });
    m_Held = true;
}

void CTimedLock::unlock()
{
    {
        std::lock_guard guard(m_Mutex);
        m_Held = false;
    }
    m_Released.notify_one();
}

bool CTimedLock::try_lock_for(std::chrono::milliseconds wait)
{
    std::unique_lock guard(m_Mutex);
    if (!m_Released.wait_for(guard, wait, [this] { return !m_Held; }))
        return false;
    m_Held = true;
    return true;
}

} // namespace kolvra
