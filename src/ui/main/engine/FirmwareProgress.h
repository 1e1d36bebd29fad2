#pragma once

#include <cstdint>
#include <string_view>

namespace kolvra {

// The seam of the firmware update's progress window (dialog 149, modeless). Registered in
// UserPrompts::Dialogs().
class FirmwareProgress {
public:
    virtual ~FirmwareProgress() = default;
    // Shows the window centred over the main window with the bar over 0..range. cancelMessage
    // non-zero: a Cancel button that posts that message (0, 0) to the engine and removes the
    // window; 0: no Cancel.
    virtual void Open(int range, std::string_view text, std::uint32_t cancelMessage) = 0;
    virtual void SetPos(int position) = 0;
    // Closes and deletes the window, if it is still there.
    virtual void Close() = 0;
};

} // namespace kolvra
