#pragma once

#include "platform/MessageTarget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

namespace kolvra {

// The steps the worker reports, in the order they can happen. A failure (DirectNoCard ..
// DirectUnknownFlash, DirectFlashFailed) is always the worker's last report.
enum DirectUpdateStep : int {
    DirectStarted = 0,          // 0
    DirectNoCard = 1,           // 0: the driver could not be opened or the card not read
    DirectUnknownCard = 2,      // the card type byte, sign-extended
    DirectInvalidMac = 3,       // 0: the MAC at 0xF0000 is all 0x00 or all 0xFF
    DirectFileUnreadable = 4,   // -1 the file could not be opened, 0 nothing could be read
    DirectWrongLength = 5,      // bytes read
    DirectChecksumError = 6,    // 0
    DirectUnknownFlash = 7,     // the sector size the driver gave
    DirectProgramming = 8,      // the image size
    DirectProgress = 9,         // bytes of the flash area handled so far
    DirectCompleted = 10,       // 0
    DirectFlashFailed = 11,     // the failing result or error code
};

// The two kinds of direct image and where they go in card memory.
inline constexpr std::uint32_t kDirectSmallImage = 65536;   // cards 0x20 and 0x61, at 0xF0000
inline constexpr std::uint32_t kDirectLargeImage = 524288;  // card 0x31, at 0x80000
inline constexpr std::uint32_t kDirectLargeMacOffset = 0x70000; // lands on the card's MAC

// The image checks the card's boot code makes: a 64 KB image carries a header checksum (the
// low 16 bits of the sum of the 31 little-endian words before it, at offset 62) and a body
// checksum (the same over offsets 64 .. 65533, at 65534); a 512 KB image has no stored sum,
// but the sum of all its words must not be 0 modulo 65536. Any other size fails.
bool DirectImageChecksumOk(std::span<const std::uint8_t> image);

// Writes a firmware image straight into the flash of the OEM card in the PCMCIA slot, on a
// worker thread of its own (which starts one flash-writer thread per sector through the
// driver), reporting each step by posting the report message (wParam a DirectUpdateStep,
// lParam its value). The worker opens its own
// driver object on the device path, so the PCMCIA interface must be stopped while it runs; the
// device is closed again before the worker's last report is posted, so the receiver may restart
// the interface as soon as that report arrives.
//
// The update cannot be interrupted (a half-written flash leaves the card unusable): destroying
// this object waits for the worker to finish.
class CDirectFlashUpdate {
public:
    // devicePath: the driver's device path, as CPcmciaDriver::SetDevicePath takes it;
    // reportMessage: the message number the reports are posted with.
    CDirectFlashUpdate(std::string devicePath, std::uint32_t reportMessage);
    ~CDirectFlashUpdate();
    CDirectFlashUpdate(const CDirectFlashUpdate&) = delete;
    CDirectFlashUpdate& operator=(const CDirectFlashUpdate&) = delete;

    // The driver's device path for the next start (the setting may change between updates).
    void SetDevicePath(std::string devicePath) { m_DevicePath = std::move(devicePath); }
    // Starts the worker on the image file; target receives the reports and must outlive this
    // object. 0 started; -2 no target; -1 the worker could not be started (or one still runs).
    int FwDirectUpdate(const std::string& imagePath, CMessageTarget* target);
    // True from a successful start until the worker has posted its last report.
    bool Running() const { return m_Running.load(); }
    // Waits for the worker to end and collects it.
    void Wait();

private:
    void Run();

    std::string m_DevicePath;
    std::uint32_t m_ReportMessage;
    std::string m_ImagePath;
    CMessageTarget* m_Target = nullptr;
    std::atomic<bool> m_Running{false};
    std::thread m_Worker;
};

} // namespace kolvra
