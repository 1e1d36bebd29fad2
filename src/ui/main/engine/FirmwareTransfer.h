#pragma once

#include "driver/DirectFlashUpdate.h"
#include "ui/main/engine/Engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvra {

// Loading new firmware into a card, in the three ways the Update Firmware button offers:
// - network method: the card fetches a file from a TFTP server by itself (dialog 135); nothing
//   is followed afterwards;
// - serial and PCMCIA methods: the image is read from a file and sent in WNMP_FWDATA blocks of
//   512 bytes, one per acknowledgement, under a progress window with Cancel and a time-out per
//   block (timer 1042); the card is discovered again 4500 ms after the last acknowledgement;
// - PCMCIA method, direct access: the PCMCIA interface is stopped and the direct flash worker
//   writes the image into the card's flash, reporting each step (WM_KOLVRA_FWUPDATE_DIRECT);
//   afterwards the card leaves the list, the method restarts and the card is discovered again.
//
// The transfer's state lives only while a local transfer runs: an acknowledgement, a card's
// failure message or a Cancel that arrives when none runs changes nothing.
class FirmwareTransfer : public EnginePart {
public:
    static constexpr std::size_t kMaxImage = 524288;
    static constexpr std::size_t kBlockSize = 512;

    explicit FirmwareTransfer(Engine& engine);
    ~FirmwareTransfer() override;

    // The "Update Firmware" button.
    void OnUpdateFirmware();

    // A local transfer holds its image.
    bool Transferring() const { return m_Image.has_value(); }
    // The direct flash worker still runs.
    bool DirectUpdateRunning() const { return m_Direct.Running(); }

private:
    void OnFwUpdateRequest(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFwUpdateResponse(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFwUpdateFail(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFwUpdateCancel(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFwUpdateDirect(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFwUpdateTimer();

    void UpdateViaTftp();
    void UpdateLocallyOrDirectly();
    void StartDirectUpdate(const std::string& path);
    void StartLocalTransfer(UnitKey key);
    void SendNextBlock(UnitKey key);
    // Reads the firmware file into the image; false after the failure's log line and box.
    bool LoadImage();

    // The card the transfer works on, by the current unit key.
    CCommId CurrentCard() const;
    // Frees the image and clears the transfer's flags.
    void ClearTransfer();
    // The main window back in the user's hands: progress window gone, window enabled, arrow.
    void ReleaseWindow();
    void SetContinuousMode(bool on);
    void ErrorBox(const std::string& text);
    // The card took the whole image; its report that it could not write it (run-time code) is
    // the update's failure.
    void FlashWriteFailed(int code);
    // The end of every direct update: the card out of the list, the PCMCIA method back, the
    // card discovered again.
    void EndDirectUpdate();

    Engine& m_Engine;
    std::string m_FirmwarePath;
    std::optional<std::vector<std::uint8_t>> m_Image; // the file's bytes while a transfer runs
    std::size_t m_NextBlock = 0;                      // first byte not yet sent
    CDirectFlashUpdate m_Direct;
};

} // namespace kolvra
