#pragma once

#include "platform/MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kolvra::test {

// Records posted window messages for a test, from any thread, without an event loop; the test
// waits for the ones it expects.
class RecordingMessageTarget : public CMessageTarget {
public:
    struct Posted {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Posted&) const = default;
    };

    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Waits until at least count posts of message arrived or limit passed; returns every post
    // of that message so far, oldest first.
    std::vector<Posted> WaitFor(std::uint32_t message, std::size_t count,
                                std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    std::vector<Posted> PostsOf(std::uint32_t message) const;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Posted> m_Posted;
};

} // namespace kolvra::test
