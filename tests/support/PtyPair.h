#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolvra::test {

// A pseudo-terminal pair in raw mode: the master end plays the far side of a serial line, the
// slave end (or its path, opened again by the code under test) plays the local serial device.
// Both descriptors are closed on destruction, so a failing test never leaks a pty.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& error() const { return m_error; } // why the pair could not be made

    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }
    const std::string& slavePath() const { return m_slavePath; }

    // Closes the slave descriptor for code that opens slavePath() itself and must see the line
    // exactly as it left it; the master keeps working while anyone holds the slave open.
    void closeSlave();

    // Blocking helpers for either end; the timeouts are upper bounds, never expectations.
    static bool writeAll(int fd, const std::vector<std::uint8_t>& bytes);
    static bool writeAll(int fd, const std::string& text);
    // Whatever arrives within timeoutMs (empty on timeout or error).
    static std::vector<std::uint8_t> readSome(int fd, int timeoutMs);
    // Reads until `count` bytes arrived or timeoutMs passed; returns what arrived, never more.
    static std::vector<std::uint8_t> readExactly(int fd, std::size_t count, int timeoutMs);
    // Reads until `terminator` arrived (included in the result) or timeoutMs passed; nothing after
    // the terminator is consumed.
    static std::vector<std::uint8_t> readUntil(int fd, std::uint8_t terminator, int timeoutMs);

private:
    bool open();
    static bool makeRaw(int fd);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
};

} // namespace kolvra::test
