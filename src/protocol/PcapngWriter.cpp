/*
 * Builds pcapng blocks in memory with Block and hands each whole block to WriteBlock, which writes
 * it to one open file descriptor. Open refuses anything but a regular file, empties the file, then
 * writes a section header and one interface description per entry of interfaces. Write needs a
 * prior successful Open: it checks the descriptor and the interface index, then builds one
 * enhanced packet block carrying the frame, its time, an optional comment and the direction flags.
 * The descriptor, interface count, path and last error are shared by all methods, and Fail records
 * the reason whenever one returns false.
 */
#include "protocol/PcapngWriter.h"

#include "protocol/LittleEndian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvra {

namespace {

constexpr std::uint32_t SectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t InterfaceDescriptionBlock = 0x00000001;
constexpr std::uint32_t EnhancedPacketBlock = 0x00000006;
constexpr std::uint32_t ByteOrderMagic = 0x1A2B3C4D;

// Option codes only have meaning within their block type, so IfName and EpbFlags can share the
// value 2 without clashing.
constexpr std::uint16_t OptEndOfOpt = 0;
constexpr std::uint16_t OptComment = 1;
constexpr std::uint16_t ShbUserAppl = 4;
constexpr std::uint16_t IfName = 2;
constexpr std::uint16_t EpbFlags = 2;

// The largest packet Wireshark reads; every WNMP frame fits.
constexpr std::uint32_t SnapLength = 262144;

// A block under construction: every field little-endian, as the byte-order magic announces.
class Block {
public:
    // Each block is laid out as type, total length, body, end-of-options, then the total length
    // again; the first length is a placeholder that Finish patches.
    explicit Block(std::uint32_t type)
    {
        Put32(type);
        Put32(0); // total length, known at the end
    }
    void Put16(std::uint16_t value) { Put(value, 2); }
    void Put32(std::uint32_t value) { Put(value, 4); }
    void PutBytes(std::span<const std::uint8_t> bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        // Rounds the whole buffer up to a multiple of 4 with zero bytes. Everything written before
        // is already 4-aligned, so only these bytes get padded: a 5-byte value starting at size 36
        // makes 41, which is padded to 44.
        m_Bytes.resize((m_Bytes.size() + 3) & ~std::size_t(3), 0);
    }
    void PutOption(std::uint16_t code, std::span<const std::uint8_t> value)
    {
        Put16(code);
        // The length field records the unpadded size; the padding that PutBytes adds is not
        // counted in it.
        Put16(std::uint16_t(value.size()));
        PutBytes(value);
    }
    void PutTextOption(std::uint16_t code, std::string_view text)
    {
        // An empty text writes no option at all, not an option with zero length.
        if (text.empty())
            return;
        // An option holds at most 65535 bytes; a longer comment is cut there.
        text = text.substr(0, 0xFFFF);
        PutOption(code, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    std::vector<std::uint8_t> Finish()
    {
        Put16(OptEndOfOpt);
        Put16(0);
        // The +4 counts the trailing length field itself. An SHB with no application text has 24
        // bytes of header and fields plus 4 of end-of-options, so 28 + 4 = 32.
        const auto total = std::uint32_t(m_Bytes.size() + 4);
        Put32(total);
        // Writes the same total into the placeholder at offset 4, so the leading and trailing
        // lengths agree.
        StoreLe32(m_Bytes.data() + 4, total);
        // The buffer is moved out, so each Block produces exactly one block.
        return std::move(m_Bytes);
    }

private:
    // Writes the lowest byte first whatever the host byte order is; with width 2 only the low 16
    // bits are used.
    void Put(std::uint32_t value, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            m_Bytes.push_back(std::uint8_t(value >> (8 * i)));
    }

    std::vector<std::uint8_t> m_Bytes;
};

std::vector<std::uint8_t> SectionHeader(const std::string& application)
{
    Block block(SectionHeaderBlock);
    block.Put32(ByteOrderMagic);
    block.Put16(1); // version 1.0
    block.Put16(0);
    block.Put32(0xFFFFFFFF); // section length not given: the file grows as it goes
    block.Put32(0xFFFFFFFF);
    block.PutTextOption(ShbUserAppl, application);
    return block.Finish();
}

std::vector<std::uint8_t> InterfaceDescription(const PcapngWriter::Interface& interface)
{
    Block block(InterfaceDescriptionBlock);
    block.Put16(std::uint16_t(interface.linkType));
    block.Put16(0);
    block.Put32(SnapLength);
    block.PutTextOption(IfName, interface.name); // time stamps in microseconds, the default
    return block.Finish();
}

} // namespace

PcapngWriter::~PcapngWriter()
{
    Close();
}

bool PcapngWriter::Fail(const std::string& what, int error)
{
    // Returns false so that callers can end with return Fail(...).
    m_Error = what + ": " + std::strerror(error);
    return false;
}

bool PcapngWriter::Open(const std::string& path, std::span<const Interface> interfaces,
                        const std::string& application)
{
    // Closing first means a second Open never leaks the earlier descriptor.
    Close();
    m_Path = path;
    m_Error.clear();
    const std::string notRegular = "cannot write a capture to " + path + ": not a regular file";
    struct stat info {};
    // A failed stat (for example, no file there yet) is not an error; only an existing non-regular
    // path is refused, and it is refused before any open call that could block on a FIFO or touch
    // a device.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        m_Error = notRegular;
        return false;
    }
    // Opened without waiting (a pipe with no reader would block) and without emptying, and
    // looked at again once open, since the path may have changed in between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return Fail("cannot open " + path, errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        m_Error = notRegular;
        return false;
    }
    // Truncation happens only after fstat has confirmed a regular file. Clearing the flags removes
    // O_NONBLOCK, so later writes wait instead of failing with EAGAIN. errno is saved before close
    // because close may change it.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail("cannot empty " + path, error);
    }
    m_Fd = fd;
    // Write refuses any interface index at or above this count.
    m_InterfaceCount = interfaces.size();
    if (!WriteBlock(SectionHeader(application)))
        return false;
    for (const Interface& interface : interfaces)
        if (!WriteBlock(InterfaceDescription(interface)))
            return false;
    return true;
}

bool PcapngWriter::Write(std::size_t interfaceIndex, std::chrono::system_clock::time_point when,
                         std::span<const std::uint8_t> frame, Direction direction,
                         std::string_view comment)
{
    if (m_Fd < 0) {
        m_Error = "the capture file is not open";
        return false;
    }
    // A frame longer than the snap length declared in every interface description is refused
    // rather than cut.
    if (interfaceIndex >= m_InterfaceCount || frame.size() > SnapLength) {
        m_Error = "packet refused: no such interface, or longer than " + std::to_string(SnapLength) + " bytes";
        return false;
    }
    // Microseconds since the epoch, split into high and low 32-bit words: 0x100000005 is stored as
    // 1, then 5.
    const auto micros = std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
    Block block(EnhancedPacketBlock);
    block.Put32(std::uint32_t(interfaceIndex));
    block.Put32(std::uint32_t(micros >> 32));
    block.Put32(std::uint32_t(micros));
    // Captured length and original length are equal because frames are never cut.
    block.Put32(std::uint32_t(frame.size()));
    block.Put32(std::uint32_t(frame.size()));
    block.PutBytes(frame);
    block.PutTextOption(OptComment, comment);
    // The flags option value is 4 bytes, with the direction in its lowest bits.
    std::uint8_t flags[4];
    StoreLe32(flags, std::uint32_t(direction));
    block.PutOption(EpbFlags, flags);
    return WriteBlock(block.Finish());
}

bool PcapngWriter::WriteBlock(const std::vector<std::uint8_t>& block)
{
    // A write may take only part of the block, so the loop continues from done until every byte is
    // out.
    std::size_t done = 0;
    while (done < block.size()) {
        const ssize_t wrote = ::write(m_Fd, block.data() + done, block.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that returns 0 makes no progress; it is reported as ENOSPC so the loop
            // cannot spin forever.
            const int error = wrote < 0 ? errno : ENOSPC;
            // Half a block would make every later packet unreadable; cut the file back to the
            // last whole block so that it stays a valid capture.
            if (done > 0) {
                // The current offset minus done is where this block began. The file is cut there
                // and the offset moved back, so the next block starts at that point; if lseek
                // fails or the offset is smaller than done, nothing is cut.
                const off_t end = ::lseek(m_Fd, 0, SEEK_CUR);
                if (end >= off_t(done) && ::ftruncate(m_Fd, end - off_t(done)) == 0)
                    ::lseek(m_Fd, end - off_t(done), SEEK_SET);
            }
            return Fail("cannot write to " + m_Path, error);
        }
        done += std::size_t(wrote);
    }
    return true;
}

void PcapngWriter::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    // Resetting the descriptor to -1 makes Close idempotent and makes IsOpen false, so the
    // destructor never closes the same descriptor twice.
    m_Fd = -1;
}

} // namespace kolvra
