#pragma once

#include <optional>
#include <string>

namespace kolvra {

// What the local/direct firmware dialog (dialog 136) hands back when it ends with OK.
struct FirmwareFileChoice {
    bool direct = false; // written straight into the flash, not sent block by block
    std::string path;
};

// The seam of "Firmware Update via Local Interface or Direct PCMCIA Access". Registered in
// UserPrompts::Dialogs().
class FirmwareFileDialog {
public:
    virtual ~FirmwareFileDialog() = default;
    // Nothing when cancelled (also at once when neither kind is allowed).
    virtual std::optional<FirmwareFileChoice> Run(bool directAllowed, bool localAllowed, int cardType) = 0;
};

} // namespace kolvra
