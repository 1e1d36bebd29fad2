#include "driver/PcmciaDriver.h"

#include "platform/PcmciaCardMap.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace kolvra {

using namespace pcmcia;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kSendEmptyPoll = std::chrono::milliseconds(100);
constexpr auto kPutByteRetry = std::chrono::milliseconds(1);
constexpr auto kEraseLimit = std::chrono::seconds(30);
constexpr auto kProgressPause = std::chrono::milliseconds(100);
constexpr int kFlashWriteAttempts = 3;

// Polling a card that has nothing to say must not burn a core: after a short run of empty
// polls answered by yielding, the poller sleeps, doubling the pause up to 4 ms. Each wake-up
// costs some 20-30 us of CPU on a virtual machine, so pauses of 1 ms would still take about
// 2.5 % of a core; 4 ms keeps a byte that arrives from waiting more than 4 ms to be seen (the
// first ones, right after a request, far less). A card answers a request well within
// kAnswerWindow, so a wait that has lasted longer is for a message the card sends on its own
// (a run-time message), which can wait up to 16 ms: that keeps an idle wait well below 1 %.
// A pause ends at once when the caller's wake-up is raised.
class CPollBackoff {
public:
    explicit CPollBackoff(const CWakeEvent* wake = nullptr) : m_Wake(wake) {}

    void Wait()
    {
        if (m_EmptyPolls++ < kYieldingPolls) {
            std::this_thread::yield();
            return;
        }
        if (m_Wake)
            m_Wake->Wait(m_Pause);
        else
            std::this_thread::sleep_for(m_Pause);
        const auto longest = Clock::now() - m_Start < kAnswerWindow ? kLongestPause : kLongestIdlePause;
        m_Pause = std::min(m_Pause * 2, longest);
    }

private:
    static constexpr int kYieldingPolls = 16;
    static constexpr auto kLongestPause = std::chrono::microseconds(4000);
    static constexpr auto kAnswerWindow = std::chrono::milliseconds(250);
    static constexpr auto kLongestIdlePause = std::chrono::microseconds(16000);
    const CWakeEvent* m_Wake;
    const Clock::time_point m_Start = Clock::now();
    int m_EmptyPolls = 0;
    std::chrono::microseconds m_Pause{50};
};

// The wait is over: its time is up, or the caller no longer wants it.
bool WaitOver(Clock::time_point start, int seconds, const CPcmciaDriver::WaitGuard& keepWaiting)
{
    return Clock::now() - start >= std::chrono::seconds(seconds) || (keepWaiting && !keepWaiting());
}

std::vector<std::uint8_t> RegisterHeader(int reg, std::uint32_t count)
{
    std::vector<std::uint8_t> header(kRegHeaderSize, 0);
    header[0] = std::uint8_t(reg);
    StoreLe32(header.data() + 4, count);
    return header;
}

} // namespace

CPcmciaDriver::CPcmciaDriver(std::string devicePath) : m_DevicePath(std::move(devicePath)) {}

CPcmciaDriver::~CPcmciaDriver()
{
    CloseDriver();
}

void CPcmciaDriver::SetDevicePath(const std::string& path)
{
    m_DevicePath = path;
}

bool CPcmciaDriver::Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                            std::uint32_t outSize, std::uint32_t& returned)
{
    returned = 0;
    if (!m_Device)
        return false;
    std::error_code error;
    if (m_Device->Control(code, in, inSize, out, outSize, returned, error))
        return true;
    std::lock_guard lock(m_FailureMutex);
    m_RequestFailure = error;
    return false;
}

std::error_code CPcmciaDriver::TakeRequestFailure()
{
    std::lock_guard lock(m_FailureMutex);
    return std::exchange(m_RequestFailure, {});
}

int CPcmciaDriver::OpenDriver(std::uint8_t mode)
{
    CloseDriver(); // a second open must not leak the first handle
    std::error_code error;
    m_Device = OpenDeviceIo(m_DevicePath, error);
    if (!m_Device) {
        m_OpenFailure = error.message();
        return 0;
    }
    TakeRequestFailure();
    std::uint8_t type = 0;
    std::uint32_t returned = 0;
    if (!Request(kRequestCardQuery, &mode, 1, &type, 1, returned) || returned != 1) {
        const std::error_code reason = TakeRequestFailure();
        CloseDriver();
        m_OpenFailure = "the card query failed";
        if (reason)
            m_OpenFailure += ": " + reason.message();
        return 0;
    }
    m_OpenFailure.clear();
    m_CardType = (type == kNoCardA || type == kNoCardB) ? 0 : std::uint8_t(type & 0x7F);
    return type;
}

bool CPcmciaDriver::IsCardReady()
{
    int status = ReadReg(kRegStatus);
    return status >= 0 && (status & kStatusReady) != 0;
}

void CPcmciaDriver::CloseDriver()
{
    StopFlashWriter();
    m_Device.reset();
    m_CardType = 0;
    m_FlashType = 0;
    m_FlashAccess = false;
}

int CPcmciaDriver::ReadReg(int reg)
{
    std::uint8_t value = 0;
    return ReadRegBlock(reg, 1, &value) == 1 ? value : -1;
}

int CPcmciaDriver::ReadRegBlock(int reg, std::uint32_t count, std::uint8_t* buffer)
{
    auto header = RegisterHeader(reg, count);
    std::uint32_t returned = 0;
    if (!Request(kRequestReadReg, header.data(), kRegHeaderSize, buffer, count, returned) ||
        returned != count)
        return -1;
    return int(count);
}

int CPcmciaDriver::WriteReg(int reg, std::uint8_t value)
{
    // A single byte travels padded to a 32-bit field.
    auto request = RegisterHeader(reg, 1);
    request.insert(request.end(), {value, 0, 0, 0});
    std::uint32_t returned = 0;
    bool ok = Request(kRequestWriteReg, request.data(), kSingleRegWriteSize, nullptr, 0, returned);
    return ok && returned == 0 ? 0 : -1;
}

int CPcmciaDriver::WriteRegBlock(int reg, std::uint32_t count, const std::uint8_t* bytes)
{
    auto request = RegisterHeader(reg, count);
    request.insert(request.end(), bytes, bytes + count);
    std::uint32_t returned = 0;
    bool ok = Request(kRequestWriteReg, request.data(), std::uint32_t(request.size()), nullptr, 0,
                      returned);
    return ok && returned == 0 ? 0 : -1;
}

int CPcmciaDriver::SetAddress(std::uint32_t address)
{
    if (WriteReg(kRegAddressLow, std::uint8_t(address & 0xFF)) < 0 ||
        WriteReg(kRegAddressHigh, std::uint8_t((address >> 8) & 0x7F)) < 0)
        return -1;
    if (m_CardType == kCardType31 || m_CardType == kCardType61) {
        if (WriteReg(kRegWidePage, std::uint8_t(0x20 | ((address >> 15) & 0x1F))) < 0)
            return -1;
    } else {
        // Register 2 carries address bits 15, 16 and 19 in its bits 3, 4 and 5.
        int old = ReadReg(kRegPage);
        if (old < 0 || WriteReg(kRegPage, std::uint8_t((old & 0xC7) | ((address >> 14) & 0x20) |
                                                       ((address >> 12) & 0x18))) < 0)
            return -1;
    }
    return int(kWindowSize - (address & (kWindowSize - 1)));
}

int CPcmciaDriver::InWindowRuns(std::uint32_t address, std::uint32_t count,
                                const std::function<int(std::uint32_t done, std::uint32_t run)>& move)
{
    for (std::uint32_t done = 0; done < count;) {
        int left = SetAddress(address + done);
        if (left < 0)
            return -1;
        std::uint32_t run = std::min(std::uint32_t(left), count - done);
        if (move(done, run) < 0)
            return -1;
        done += run;
    }
    return 0;
}

int CPcmciaDriver::ReadMem(std::uint32_t address, std::uint32_t count, std::uint8_t* buffer)
{
    return InWindowRuns(address, count, [&](std::uint32_t done, std::uint32_t run) {
        return ReadRegBlock(kRegData, run, buffer + done);
    });
}

int CPcmciaDriver::WriteMem(std::uint32_t address, std::uint32_t count, const std::uint8_t* bytes)
{
    return InWindowRuns(address, count, [&](std::uint32_t done, std::uint32_t run) {
        return WriteRegBlock(kRegData, run, bytes + done);
    });
}

int CPcmciaDriver::ReadRing(std::uint32_t descriptor, RingDescriptor& ring)
{
    // The whole descriptor in one transfer, so the card's index and ours are seen together.
    std::uint8_t fields[kRingDescriptorSize];
    if (ReadMem(descriptor, kRingDescriptorSize, fields) < 0)
        return kRequestFailed;
    ring = DecodeRing(fields);
    return ring.Intact() ? 0 : kRingCorrupt;
}

int CPcmciaDriver::StoreIndex(std::uint32_t field, std::uint16_t value)
{
    std::uint8_t bytes[2];
    StoreLe16(bytes, value);
    return WriteMem(field, 2, bytes) < 0 ? kRequestFailed : 0;
}

int CPcmciaDriver::ReceiveByte(int timeoutSeconds, const WaitGuard& keepWaiting, const CWakeEvent* wake)
{
    auto start = Clock::now();
    CPollBackoff backoff(wake);
    for (;;) {
        RingDescriptor ring{};
        int state = ReadRing(kCardToHostRing, ring);
        if (state == kRingCorrupt)
            return kRingCorrupt;
        if (state == 0 && !ring.Empty()) {
            std::uint8_t byte = 0;
            // The byte counts as taken only once the card sees the read index move; a failed
            // transfer leaves it in the ring for the next poll.
            if (ReadMem(ring.start + ring.read, 1, &byte) == 0 &&
                StoreIndex(kCardToHostRing + kRingReadField, ring.Next(ring.read)) == 0)
                return byte;
        }
        if (WaitOver(start, timeoutSeconds, keepWaiting))
            return kTimeout;
        backoff.Wait();
    }
}

int CPcmciaDriver::PutByte(std::uint8_t byte)
{
    RingDescriptor ring{};
    if (int state = ReadRing(kHostToCardRing, ring); state < 0)
        return state;
    if (ring.Full())
        return -1;
    if (WriteMem(ring.start + ring.write, 1, &byte) < 0)
        return kRequestFailed;
    return StoreIndex(kHostToCardRing + kRingWriteField, ring.Next(ring.write));
}

int CPcmciaDriver::GetSendSpace()
{
    RingDescriptor ring{};
    if (int state = ReadRing(kHostToCardRing, ring); state < 0)
        return state;
    return (ring.read - ring.write - 1) & (ring.size - 1);
}

int CPcmciaDriver::WaitSendEmpty(int timeoutSeconds, const WaitGuard& keepWaiting)
{
    auto start = Clock::now();
    for (;;) {
        RingDescriptor ring{};
        if (ReadRing(kHostToCardRing, ring) == 0 && ring.Empty())
            break;
        if (WaitOver(start, timeoutSeconds, keepWaiting))
            return -1;
        std::this_thread::sleep_for(kSendEmptyPoll);
    }
    // Tell the card that a new block begins.
    if (SetAddress(kHostFlag) < 0 || WriteReg(kRegData, 1) < 0)
        return -1;
    return 0;
}

int CPcmciaDriver::SendBytes(const std::uint8_t* bytes, std::size_t length, int timeoutSeconds,
                             const WaitGuard& keepWaiting)
{
    for (std::size_t i = 0; i < length; ++i) {
        auto start = Clock::now();
        while (PutByte(bytes[i]) != 0) {
            if (WaitOver(start, timeoutSeconds, keepWaiting))
                return -1;
            std::this_thread::sleep_for(kPutByteRetry);
        }
    }
    return 0;
}

int CPcmciaDriver::SendWNMPBlock(const std::uint8_t* bytes, std::size_t length, int timeoutSeconds,
                                 const WaitGuard& keepWaiting)
{
    if (WaitSendEmpty(timeoutSeconds, keepWaiting) != 0 ||
        SendBytes(bytes, length, timeoutSeconds, keepWaiting) != 0)
        return -1;
    return 0;
}

int CPcmciaDriver::EnableFlashAccess()
{
    std::uint32_t returned = 0;
    if (!Request(kRequestEnableFlash, nullptr, 0, nullptr, 0, returned))
        return -1;
    m_FlashAccess = true;
    return 0;
}

int CPcmciaDriver::GetFlashInfo()
{
    if (!m_FlashAccess)
        return -1;
    std::uint8_t in[kGeometrySize] = {};
    std::uint8_t out[kGeometrySize] = {};
    std::uint32_t returned = 0;
    // A short answer would leave the geometry undefined.
    if (!Request(kRequestFlashGeometry, in, kGeometrySize, out, kGeometrySize, returned) ||
        returned != kGeometrySize)
        return -1;
    m_SectorSize = LoadLe32(out);
    m_SectorCount = std::int8_t(out[6]);
    m_FlashType = std::int8_t(out[7]);
    return int(m_SectorSize);
}

void CPcmciaDriver::FlashCommand(std::uint8_t command)
{
    const std::pair<std::uint32_t, std::uint8_t> cycles[] = {
        {kFlashUnlock1, 0xAA}, {kFlashUnlock2, 0x55}, {kFlashUnlock1, command}};
    for (const auto& [address, value] : cycles) {
        SetAddress(address);
        WriteReg(kRegData, value);
    }
}

int CPcmciaDriver::EraseSector(std::uint32_t address)
{
    auto start = Clock::now();
    std::uint8_t in[4];
    StoreLe32(in, address);
    std::uint32_t returned = 0;
    if (!Request(kRequestEraseSector, in, sizeof in, nullptr, 0, returned) || m_FlashType != 1)
        return -1;
    CPollBackoff backoff;
    for (;;) {
        int status = SetAddress(address) < 0 ? -1 : ReadReg(kRegData);
        if (status >= 0 && (status & kFlashPollDone)) {
            int first = SetAddress(address) < 0 ? -1 : ReadReg(kRegData);
            return first == 0xFF ? 0 : kEraseNotBlank;
        }
        if (status >= 0 && (status & kFlashPollTimeLimit)) {
            FlashCommand(kFlashReset);
            return kEraseTimeLimit;
        }
        if (Clock::now() - start >= kEraseLimit)
            return kEraseTimeLimit;
        backoff.Wait();
    }
}

int CPcmciaDriver::WriteFlashByte(std::uint32_t address, std::uint8_t value)
{
    std::uint8_t in[kProgramByteSize] = {};
    StoreLe32(in, address);
    in[4] = value;
    std::uint32_t returned = 0;
    return Request(kRequestProgramByte, in, kProgramByteSize, nullptr, 0, returned) ? 0 : -1;
}

int CPcmciaDriver::StartFlashWrite(std::uint32_t address, std::uint32_t count,
                                   const std::uint8_t* source)
{
    if (m_WriterRunning.load())
        return -1;
    if (m_Writer.joinable())
        m_Writer.join(); // the previous writer has ended; collect it
    m_WriterAddress = address;
    m_WriterCount = count;
    m_WriterSource = source;
    m_WriterIndex = 0;
    m_WriterError = 0;
    m_WriterAbort = false;
    m_WriterRunning = true;
    try {
        m_Writer = std::thread(&CPcmciaDriver::RunFlashWriter, this);
    } catch (const std::system_error&) {
        m_WriterRunning = false;
        return -1;
    }
    return 0;
}

void CPcmciaDriver::RunFlashWriter()
{
    for (std::uint32_t i = 0; i < m_WriterCount; ++i) {
        m_WriterIndex = int(i);
        int result = -1;
        for (int attempt = 0; attempt < kFlashWriteAttempts && result != 0; ++attempt)
            result = WriteFlashByte(m_WriterAddress + i, m_WriterSource[i]);
        // A closing driver stops the writer early; that, too, leaves the sector unfinished.
        if (result == 0 && m_WriterAbort)
            result = -1;
        if (result != 0) {
            m_WriterError = result;
            break;
        }
    }
    m_WriterRunning = false; // after the error code, so a reader that sees the end sees it too
}

int CPcmciaDriver::GetFlashWriteProgress(int& error)
{
    std::this_thread::sleep_for(kProgressPause);
    bool running = m_WriterRunning.load();
    error = m_WriterError.load();
    return running ? m_WriterIndex.load() : -1;
}

void CPcmciaDriver::StopFlashWriter()
{
    // The writer uses the device handle; it must be gone before the handle is.
    m_WriterAbort = true;
    if (m_Writer.joinable())
        m_Writer.join();
}

} // namespace kolvra
