/*
 * Gives tests the host's end of a serial line. The path constructor opens the device itself and
 * switches it to raw mode, while the descriptor constructor borrows one. send wraps a message in
 * the text framing, and next reads bytes until the receiver yields a whole message or the deadline
 * passes.
 */
#include "support/TextHostLine.h"

#include "protocol/TextFraming.h"
#include "support/PtyPair.h"

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kolvra::test {

TextHostLine::TextHostLine(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (m_fd >= 0 && ::tcgetattr(m_fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
}

TextHostLine::~TextHostLine()
{
    // A borrowed descriptor stays open for the caller who owns it.
    if (m_owned && m_fd >= 0)
        ::close(m_fd);
}

bool TextHostLine::send(const std::vector<std::uint8_t>& message)
{
    return sendRaw(EncodeTextFrame(message));
}

bool TextHostLine::sendRaw(const std::vector<std::uint8_t>& bytes)
{
    return m_fd >= 0 && PtyPair::writeAll(m_fd, bytes);
}

std::optional<std::vector<std::uint8_t>> TextHostLine::next(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_received.empty() && m_fd >= 0) {
        // The time left is recomputed on each pass, so several short reads together stay within
        // timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        std::vector<std::uint8_t> bytes = PtyPair::readSome(m_fd, int(left.count()));
        // One read may complete several messages, and all of them are queued; later calls hand
        // them out without reading again.
        m_receiver.Receive(bytes, [&](WnmpBytes message) {
            m_received.emplace_back(message.begin(), message.end());
        });
    }
    if (m_received.empty())
        return std::nullopt;
    std::vector<std::uint8_t> message = std::move(m_received.front());
    m_received.pop_front();
    return message;
}

} // namespace kolvra::test
