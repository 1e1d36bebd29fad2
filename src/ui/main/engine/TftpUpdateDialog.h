#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace kolvra {

// The seam of "Update Firmware via TFTP" (dialog 135): asks for the TFTP server and the file,
// confirms, and has the start command sent. Registered in UserPrompts::Dialogs().
class TftpUpdateDialog {
public:
    // Sends WNMP_TFTPSTART with this payload to the card being updated.
    using Sender = std::function<void(std::span<const std::uint8_t> payload)>;

    virtual ~TftpUpdateDialog() = default;
    // keyIndex selects the Restore keys (0: those ending in 0, 1: those ending in 1, others:
    // none). True when the start command was sent.
    virtual bool Run(int keyIndex, const Sender& send) = 0;
};

} // namespace kolvra
