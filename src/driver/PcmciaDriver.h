#pragma once

#include "platform/DeviceIo.h"
#include "platform/PcmciaCardMap.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kolvra {

// Access to the OEM card in the PCMCIA slot through its driver: card query, byte registers,
// card memory through the 32 KB window, the two byte rings that carry the card's text channel,
// and the flash (sector erase, byte programming, a writer thread for whole sectors).
// Blocks are opaque bytes here.
//
// Caller order: OpenDriver first; EnableFlashAccess before GetFlashInfo; GetFlashInfo before
// EraseSector; CloseDriver last. One caller thread at a time (the PCMCIA service thread, or
// the direct-update worker); the flash writer is the only second thread.
//
// Results: 0 or a non-negative value is success. Besides the codes named per operation,
// -3 means that a driver request failed while a ring was read or written.
class CPcmciaDriver {
public:
    static constexpr int kTimeout = -1;
    static constexpr int kRingCorrupt = -2;
    static constexpr int kRequestFailed = -3;
    static constexpr int kEraseTimeLimit = -2;
    static constexpr int kEraseNotBlank = -5;

    // Asked between polls by the waiting operations; false ends the wait at once as a time-out,
    // so a service thread that is told to stop never sits out a long time-out. Empty: wait.
    using WaitGuard = std::function<bool()>;

    // devicePath: the driver's device (a setting); empty means the kernel driver's node when
    // present, else the virtual slot (see ResolveDevicePath). Each user of the card (a run of the
    // PCMCIA interface, the direct flash update) has a driver object of its own, so a thread
    // left behind by a forced stop only ever touches what it owns.
    explicit CPcmciaDriver(std::string devicePath = {});
    ~CPcmciaDriver();
    CPcmciaDriver(const CPcmciaDriver&) = delete;
    CPcmciaDriver& operator=(const CPcmciaDriver&) = delete;

    // Takes effect at the next OpenDriver.
    void SetDevicePath(const std::string& path);
    const std::string& DevicePath() const { return m_DevicePath; }

    // The card query's byte (0xFE/0xFF: no card); 0 when the device cannot be opened or the
    // query fails (OpenFailure then says why).
    int OpenDriver(std::uint8_t mode);
    // Why the last OpenDriver returned 0: the system's reason for a device that could not be
    // opened, or that the card query failed; empty after a successful open.
    const std::string& OpenFailure() const { return m_OpenFailure; }
    // The device's reason for the last request it refused since the previous call (empty when
    // none was refused); the call forgets it, so a later failure line never shows a stale one.
    std::error_code TakeRequestFailure();
    bool IsCardReady();
    void CloseDriver();
    bool IsOpen() const { return m_Device != nullptr; }
    // The stored card type: the query's byte AND 0x7F, 0 for no card or when closed.
    std::uint8_t CardType() const { return m_CardType; }

    int ReadReg(int reg);                                                  // 0..255, -1
    int ReadRegBlock(int reg, std::uint32_t count, std::uint8_t* buffer);  // count, -1
    int WriteReg(int reg, std::uint8_t value);                             // 0, -1
    int WriteRegBlock(int reg, std::uint32_t count, const std::uint8_t* bytes); // 0, -1

    // Moves the window to address; the bytes left in the window from there, -1 when the
    // registers could not be written.
    int SetAddress(std::uint32_t address);
    // 0; -1 when a transfer failed (the buffer then holds no trustworthy data).
    int ReadMem(std::uint32_t address, std::uint32_t count, std::uint8_t* buffer);
    int WriteMem(std::uint32_t address, std::uint32_t count, const std::uint8_t* bytes);

    // The next byte of the card-to-host ring; -1 nothing arrived within timeoutSeconds;
    // -2 ring corrupt. The pauses between polls end as soon as wake (when given) is raised,
    // and keepWaiting is asked at once.
    int ReceiveByte(int timeoutSeconds, const WaitGuard& keepWaiting = {},
                    const CWakeEvent* wake = nullptr);
    // 0 placed; -1 ring full; -2 ring corrupt; -3 request failed.
    int PutByte(std::uint8_t byte);
    // Free bytes in the host-to-card ring; -2 ring corrupt; -3 request failed.
    int GetSendSpace();
    // 0 once the host-to-card ring drained and the host flag was set; -1 otherwise.
    int WaitSendEmpty(int timeoutSeconds, const WaitGuard& keepWaiting = {});
    // 0 when every byte was placed; -1 when one could not be placed within timeoutSeconds.
    int SendBytes(const std::uint8_t* bytes, std::size_t length, int timeoutSeconds,
                  const WaitGuard& keepWaiting = {});
    // WaitSendEmpty, then SendBytes: 0, or -1 when either failed.
    int SendWNMPBlock(const std::uint8_t* bytes, std::size_t length, int timeoutSeconds,
                      const WaitGuard& keepWaiting = {});

    int EnableFlashAccess(); // 0, -1
    // The sector size (0 or less: unknown flash); -1 without flash access or on failure.
    int GetFlashInfo();
    int FlashType() const { return m_FlashType; }
    std::uint32_t SectorSize() const { return m_SectorSize; }
    int SectorCount() const { return m_SectorCount; }
    void FlashCommand(std::uint8_t command);
    // 0 erased; -1 request failed or flash type not 1; -2 time limit; -5 not blank afterwards.
    int EraseSector(std::uint32_t address);
    int WriteFlashByte(std::uint32_t address, std::uint8_t value); // 0, -1
    // Starts programming count bytes from source (kept alive by the caller until the writer
    // ends) at address; 0 started, -1 a writer is already running.
    int StartFlashWrite(std::uint32_t address, std::uint32_t count, const std::uint8_t* source);
    // After a 100 ms pause: the index of the byte in progress while the writer runs, -1 once
    // it ended; error is 0 or the writer's last failure.
    int GetFlashWriteProgress(int& error);

private:
    // Moves count bytes from address on in runs that stay inside the window, moving the window
    // before each run; -1 as soon as a run fails.
    int InWindowRuns(std::uint32_t address, std::uint32_t count,
                     const std::function<int(std::uint32_t done, std::uint32_t run)>& move);
    int ReadRing(std::uint32_t descriptor, pcmcia::RingDescriptor& ring);
    int StoreIndex(std::uint32_t field, std::uint16_t value);
    bool Request(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned);
    void StopFlashWriter();
    void RunFlashWriter();

    std::string m_DevicePath;
    std::string m_OpenFailure;
    std::unique_ptr<CDeviceIo> m_Device;
    std::mutex m_FailureMutex; // the flash writer's requests fail on their own thread
    std::error_code m_RequestFailure;
    std::uint8_t m_CardType = 0;
    bool m_FlashAccess = false;
    int m_FlashType = 0;
    std::uint32_t m_SectorSize = 0;
    int m_SectorCount = 0;

    std::thread m_Writer;
    std::atomic<bool> m_WriterRunning{false};
    std::atomic<bool> m_WriterAbort{false};
    std::atomic<int> m_WriterIndex{0};
    std::atomic<int> m_WriterError{0};
    std::uint32_t m_WriterAddress = 0;
    std::uint32_t m_WriterCount = 0;
    const std::uint8_t* m_WriterSource = nullptr;
};

} // namespace kolvra
