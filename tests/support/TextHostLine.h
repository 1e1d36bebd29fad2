#pragma once

#include "protocol/TextReceiver.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kolvra::test {

// The host's end of a serial line in tests that talk to a (virtual) card: opens a device path,
// writes WNMP messages in the text framing and reads back what the card sends through the
// project's own text receiver (commands as their bytes, run-time messages as WNMP_INFO).
// Users link kolvra_protocol.
class TextHostLine {
public:
    explicit TextHostLine(const std::string& path);
    // Talks through a descriptor the caller keeps (e.g. the master end of a PtyPair).
    explicit TextHostLine(int borrowedFd) : m_fd(borrowedFd), m_owned(false) {}
    ~TextHostLine();
    TextHostLine(const TextHostLine&) = delete;
    TextHostLine& operator=(const TextHostLine&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const std::vector<std::uint8_t>& message);
    bool sendRaw(const std::vector<std::uint8_t>& bytes);
    // The next message the card sent, waiting at most timeoutMs (an upper bound only).
    std::optional<std::vector<std::uint8_t>> next(int timeoutMs = 5000);

private:
    int m_fd = -1;
    bool m_owned = true;
    CTextReceiver m_receiver{"TestHostLine"};
    std::deque<std::vector<std::uint8_t>> m_received;
};

} // namespace kolvra::test
