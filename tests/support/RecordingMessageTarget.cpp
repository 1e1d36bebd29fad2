/*
 * Keeps every posted message in one vector under a mutex and wakes all waiters on each post.
 * WaitFor filters the whole list again on every wake-up, so it returns as soon as enough posts of
 * the message are there, or at the limit with whatever arrived.
 */
#include "RecordingMessageTarget.h"

namespace kolvra::test {

void RecordingMessageTarget::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(m_Mutex);
    m_Posted.push_back({message, wParam, lParam});
    m_Changed.notify_all();
}

std::vector<RecordingMessageTarget::Posted> RecordingMessageTarget::WaitFor(
    std::uint32_t message, std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_Mutex);
    // The predicate is checked before the first wait, so posts made before WaitFor count too; the
    // same filtered list is returned whether the wait timed out or not.
    m_Changed.wait_for(lock, limit, [&] { return PostsOf(message).size() >= count; });
    return PostsOf(message);
}

std::vector<RecordingMessageTarget::Posted> RecordingMessageTarget::PostsOf(std::uint32_t message) const
{
    std::vector<Posted> found;
    for (const Posted& posted : m_Posted) {
        if (posted.message == message)
            found.push_back(posted);
    }
    return found;
}

} // namespace kolvra::test
