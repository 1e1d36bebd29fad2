#pragma once

#include "platform/DeviceIo.h"
#include "protocol/MacAddress.h"
#include "sim/pcmcia/VirtualFlash.h"
#include "sim/pcmcia/PcmciaCarrier.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kolvra {

// A PCMCIA slot with an OEM card in it, answering the card driver's control requests the way
// the kernel driver does: card query, byte registers 0-8 with the 32 KB address window (both
// page-register schemes), 1 MiB of card memory (RAM below 0x80000, AMD-style flash above),
// the card-ready bit and the host-interface reset handshake. Behind the two byte rings may run a
// virtual card (RunVirtualCard), served whenever the host sends a request while the card is
// ready; a card that restarts halts its host interface (status bit 2) until the host resets and
// re-enables it. Tests and the set-up without a kernel driver reach the device by path (see
// OpenDeviceIo); every request can be made to fail. All operations are thread-safe.
class CVirtualPcmciaDevice : public std::enable_shared_from_this<CVirtualPcmciaDevice> {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint32_t kAnyRequest = 0;
    static constexpr std::uint8_t kDefaultCardType = 0x61;

    // One request as the device saw it, for tests that check how the driver talks to it.
    struct TraceEntry {
        std::uint32_t code;
        int reg;               // register requests only, else -1
        std::uint32_t count;   // register requests: bytes moved
        std::uint32_t address; // data-port requests: the window address; flash requests: theirs
    };

    explicit CVirtualPcmciaDevice(std::uint8_t cardTypeByte = kDefaultCardType);
    ~CVirtualPcmciaDevice();
    CVirtualPcmciaDevice(const CVirtualPcmciaDevice&) = delete;
    CVirtualPcmciaDevice& operator=(const CVirtualPcmciaDevice&) = delete;

    // Makes OpenDeviceIo reach the virtual slots by their "virtual..." paths. The program's
    // start-up calls it; so does Register.
    static void ServeVirtualSlots();
    // The device reached by a "virtual..." path; made on first use, with a virtual 11 Mbit
    // card behind its rings.
    static std::shared_ptr<CVirtualPcmciaDevice> Attach(const std::string& path);
    // Puts device under path (replacing any other) / forgets the device under path.
    static void Register(const std::string& path, std::shared_ptr<CVirtualPcmciaDevice> device);
    static void Unregister(const std::string& path);

    // A handle for the driver; null with error "device busy" when opening is made to fail.
    std::unique_ptr<CDeviceIo> Open(std::error_code& error);
    // Handles opened and not yet closed.
    int OpenHandles();
    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned);

    // The slot: the type byte the card query reports (0xFE or 0xFF: no card). Inserting a card
    // powers it up again: it becomes ready after the ready delay.
    void InsertCard(std::uint8_t cardTypeByte);
    void SetReadyDelay(std::chrono::milliseconds delay);
    void SetNeverReady();
    // The card's firmware stops serving the host interface (status bit 2 set) until the host
    // resets it (register 3 = 4: not ready until re-enabled) and re-enables it (register 3 = 3,
    // then register 1 bit 5).
    void HaltInterface();
    void SetInterfaceResetTime(std::chrono::milliseconds time);

    // Puts a virtual card with these settings behind the rings (its MAC also goes to flash).
    void RunVirtualCard(const VirtualCardSettings& settings);
    // Runs work on the virtual card under the device's lock; false when there is none.
    bool WithCard(const std::function<void(CVirtualCard&)>& work);

    // Failure injection: the next `times` requests with this code (kAnyRequest: any code) fail;
    // times < 0 makes them fail until ClearFailures.
    void FailRequests(std::uint32_t code, int times);
    void FailOpen(bool fail);
    void ClearFailures();
    // Requests with this code wait at the door until ReleaseRequests, so a test can act while a
    // caller (the flash writer) is certainly still running. Release before closing the driver.
    void HoldRequests(std::uint32_t code);
    void ReleaseRequests();

    // The flash chip.
    void SetFlashGeometry(const CVirtualFlash::Geometry& geometry);
    void SetEraseTime(std::chrono::milliseconds time);
    void FailNextEraseWithTimeLimit();
    void LeaveNextEraseResidue(std::uint8_t value);
    void SetMacAddress(const MacAddress& mac);

    // Card memory by card address, as the card decodes it; flash reads give the cells.
    std::vector<std::uint8_t> PeekMemory(std::uint32_t address, std::uint32_t count);
    void PokeMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void PokeU16(std::uint32_t address, std::uint16_t value);
    std::uint16_t PeekU16(std::uint32_t address);
    std::uint8_t RegisterValue(int reg);
    bool FlashAccessEnabled();

    std::uint64_t RequestCount();
    void StartTrace();
    std::vector<TraceEntry> TakeTrace();

private:
    enum class InterfaceState { Running, Halted, Resetting, ResetDone };

    void HandleClosed();
    bool Dispatch(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize,
                  std::uint8_t* out, std::uint32_t outSize, std::uint32_t& returned);
    bool ShouldFail(std::uint32_t code);
    void Record(const TraceEntry& entry);

    bool CardQuery(const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                   std::uint32_t outSize, std::uint32_t& returned);
    bool ReadRegisters(const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                       std::uint32_t outSize, std::uint32_t& returned);
    bool WriteRegisters(const std::uint8_t* in, std::uint32_t inSize);
    bool FlashGeometry(std::uint32_t inSize, std::uint8_t* out, std::uint32_t outSize,
                       std::uint32_t& returned);
    bool EraseSector(const std::uint8_t* in, std::uint32_t inSize);
    bool ProgramByte(const std::uint8_t* in, std::uint32_t inSize);

    bool CardPresent() const;
    bool WideWindow() const;
    std::uint32_t Decode(std::uint32_t address) const;
    std::uint32_t WindowAddress() const;
    std::uint8_t ReadRegister(int reg, Clock::time_point now);
    void WriteRegister(int reg, std::uint8_t value, Clock::time_point now);
    std::uint8_t ReadCard(std::uint32_t address, Clock::time_point now);
    void WriteCard(std::uint32_t address, std::uint8_t value);
    std::uint8_t Status(Clock::time_point now);
    void AdvanceInterface(Clock::time_point now);
    bool PoweredUp(Clock::time_point now) const;
    void ServeCard(Clock::time_point now);
    void StopServingRings(InterfaceState state);

    std::mutex m_Mutex;
    std::vector<std::uint8_t> m_Memory;
    CVirtualFlash m_Flash;
    std::uint8_t m_TypeByte;
    std::array<std::uint8_t, 9> m_Registers{};
    std::uint16_t m_WindowOffset = 0;
    bool m_FlashAccess = false;
    int m_OpenHandles = 0;

    Clock::time_point m_PoweredAt;
    std::chrono::milliseconds m_ReadyDelay{0};
    bool m_NeverReady = false;
    InterfaceState m_Interface = InterfaceState::Running;
    std::chrono::milliseconds m_ResetTime{100};
    Clock::time_point m_ResetDoneAt{};

    std::unique_ptr<CPcmciaCarrier> m_Carrier;
    bool m_RingsLaidOut = false;

    void WaitWhileHeld(std::uint32_t code);

    std::mutex m_HoldMutex; // apart from m_Mutex: a held request must not block the others
    std::condition_variable m_HoldReleased;
    std::optional<std::uint32_t> m_HeldCode;

    std::map<std::uint32_t, int> m_Failures;
    bool m_FailOpen = false;
    std::uint64_t m_RequestCount = 0;
    bool m_Tracing = false;
    std::vector<TraceEntry> m_Trace;

    friend class CVirtualPcmciaHandle;
};

// The program's start-up serves the virtual slots with this (CVirtualPcmciaDevice::ServeVirtualSlots).
void ServeVirtualPcmciaSlots();

} // namespace kolvra
