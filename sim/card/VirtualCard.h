#pragma once

#include "protocol/ConfigBlock.h"
#include "protocol/FirmwareVersion.h"
#include "protocol/StatusRecord.h"
#include "protocol/Wnmp.h"
#include "sim/card/VirtualCardSettings.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kolvra {

// Something a card sends: a reply to a request or one of its run-time messages.
struct VirtualCardOutput {
    // The WNMP message; a run-time message in its WNMP_INFO form (payload "#00nn"), which is how
    // it travels on the network.
    std::vector<std::uint8_t> message;
    // Non-zero for a run-time message: its code and the prefix character the card uses, for
    // media that carry run-time messages as text ("#00nn", 0x0D, 0x0A).
    unsigned runTimeCode = 0;
    std::uint8_t runTimePrefix = '#';
    // Fault switch: the carrier sends it with framing the host must reject.
    bool corruptFraming = false;
};

// One OEM card as the host sees it through WNMP, with no medium of its own: carriers hand it the
// messages the host sent (already unframed), ask it what to send, and frame that for their medium.
//
// Time is the carrier's clock, in milliseconds from any epoch, passed into every call; the card
// never reads a clock itself, so tests drive it fast and exactly. Answers fall due at the time
// they were asked plus the fault switches' delay; a reset, a firmware update and a SAR test make
// the card deaf for a while and then announce its restart with run-time messages.
//
// A configuration written to the card is stored at once but, as on the real firmware, its
// addresses, name and line settings (command character, run-time prefix, quiet flag, baud rate)
// take effect when the card next starts.
//
// Not thread-safe: a carrier serialises its calls.
class CVirtualCard {
public:
    using Time = std::chrono::milliseconds;

    static constexpr std::size_t kFirmwareBlockSize = 512;
    static constexpr std::size_t kMaxFirmwareImage = 524288;

    // A card that has been running for a while at `now`: answering at once, no start-up messages.
    explicit CVirtualCard(const VirtualCardSettings& settings, Time now = Time{0});

    // A message the host sent to this card (or to every card).
    void Receive(WnmpBytes message, Time now);
    // Everything due by now, in the order it is to be sent.
    std::vector<VirtualCardOutput> TakeDue(Time now);
    // When the next output falls due, if any is waiting.
    std::optional<Time> NextDue() const;

    // Listening to requests (not restarting, updating its flash or running a SAR test).
    bool Listening(Time now) const { return now >= m_DeafUntil; }

    // Line settings in force since the card's last start.
    std::uint8_t CommandEscape() const;
    std::uint8_t MessagePrefix() const;
    bool RunTimeMessagesHidden() const;
    int SerialBaudRate() const; // bits per second; 0 for a code outside the table

    const VirtualCardSettings& Settings() const { return m_Settings; }
    FirmwareVersion Version() const { return {m_Settings.firmwareMajor, m_Settings.firmwareMinor}; }
    const ConfigBlock& Config() const { return m_Config; }
    const StatusRecord& Status() const { return m_Status; }
    // The image of the last local firmware update that completed; the card then runs the
    // firmware version its trailer names (VirtualFirmware.h).
    const std::vector<std::uint8_t>& FirmwareImage() const { return m_LastImage; }
    int Restarts() const { return m_Restarts; }
    // The number the next local firmware block must carry (1 before an update).
    std::uint16_t NextFirmwareBlock() const { return m_NextBlock; }

    VirtualCardFaults& Faults() { return m_Faults; }
    VirtualCardTiming& Timing() { return m_Timing; }

private:
    void Dispatch(WnmpBytes message, Time now);
    void DispatchExtended(WnmpBytes message, Time now);

    void SendStatus(WnmpBytes request, Time now);
    void SendConfig(WnmpBytes request, Time now);
    void SetConfig(WnmpBytes request, Time now);
    void SendExtConfig(WnmpBytes request, Time now);
    void SetExtConfig(WnmpBytes request, Time now);
    void SendStats(WnmpBytes request, Time now);
    void SendExpansionInfo(WnmpBytes request, Time now);
    void StartTransfer(WnmpBytes request, Time now);
    void StartLocalUpdate(WnmpBytes request, Time now);
    void StartTftpUpdate(WnmpBytes request, Time now);
    void TakeFirmwareBlock(WnmpBytes request, Time now);
    void AbandonUpdate(unsigned runTimeCode, Time now, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void FailFlashWrite(WnmpBytes lastBlock, Time now);
    void StartSarTest(WnmpBytes request, Time now);

    bool Has(int feature) const;
    // A configuration record as the card takes it: its own bytes where it does not let the host
    // write, its own record length and version.
    void TakeConfig(const std::uint8_t* record, std::size_t length);
    std::vector<std::uint8_t> ConfigAck(std::size_t length);
    void BuildStatus();

    void Reply(std::uint16_t command, WnmpBytes request, WnmpBytes payload, Time now);
    void ReplyExtended(std::uint16_t subCommand, WnmpBytes request, WnmpBytes data, Time now);
    void Queue(std::vector<std::uint8_t> message, Time now);
    void RunTime(unsigned code, Time due);
    // The card goes deaf for deafFor, forgets what it had not sent yet, starts again with its
    // stored configuration and announces itself ("#0001", then "#0002" once associated).
    void Restart(Time now, Time deafFor);

    VirtualCardSettings m_Settings;
    VirtualCardTiming m_Timing;
    VirtualCardFaults m_Faults;
    ConfigBlock m_Config;  // as stored
    ConfigBlock m_Running; // as at the last start
    StatusRecord m_Status;
    std::multimap<Time, VirtualCardOutput> m_Pending; // equal times keep their order
    Time m_StartedAt;
    Time m_DeafUntil{0};
    int m_Restarts = 0;

    std::uint16_t m_Received = 0;
    std::uint16_t m_Transmitted = 0;
    std::uint16_t m_Invalid = 0;

    bool m_Updating = false;
    std::uint16_t m_NextBlock = 1; // the sequence number the next firmware block must carry
    std::vector<std::uint8_t> m_Image;
    std::vector<std::uint8_t> m_LastImage;
};

} // namespace kolvra
