#pragma once

#include <cstdint>

namespace kolvra {

// The platform's first user message number; the window messages of this program count up from it.
inline constexpr std::uint32_t WM_USER = 1024;

// Receiver of posted window messages: (message number, wParam, lParam) handed from any thread to
// the thread that owns the receiver, delivered there later, one at a time, in the order posted.
// Service threads post through it and never touch window data themselves. A target must outlive
// every interface that posts to it.
class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;

    // Returns at once; never waits for the receiver.
    virtual void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

} // namespace kolvra
