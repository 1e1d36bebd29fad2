#pragma once

#include "ui/main/engine/Engine.h"
#include "ui/main/engine/FirmwareFileDialog.h"
#include "ui/main/engine/FirmwareProgress.h"
#include "ui/main/engine/TftpUpdateDialog.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kolvra::test {

// The firmware update's dialogs for engine tests: the TFTP dialog sends the payload it is given,
// the file dialog answers with the choice it is given (and keeps what it was asked), and the
// progress window is a record of its state.
class FakeFirmwareSeams : public TftpUpdateDialog, public FirmwareFileDialog, public FirmwareProgress {
public:
    struct Asked {
        bool direct;
        bool local;
        int cardType;
    };

    void Register(DialogSeams& dialogs)
    {
        dialogs.Set<TftpUpdateDialog>(this);
        dialogs.Set<FirmwareFileDialog>(this);
        dialogs.Set<FirmwareProgress>(this);
    }

    // The user presses the progress window's Cancel: the window goes, its message is posted.
    void PressCancel(Engine& engine)
    {
        progressOpen = false;
        engine.Post(cancelMessage, 0, 0);
    }

    bool Run(int keyIndex, const Sender& send) override
    {
        tftpKeyIndex = keyIndex;
        if (tftpPayload.empty())
            return false;
        send(tftpPayload);
        return true;
    }
    std::optional<FirmwareFileChoice> Run(bool directAllowed, bool localAllowed, int cardType) override
    {
        asked = Asked{directAllowed, localAllowed, cardType};
        return choice;
    }
    void Open(int range, std::string_view text, std::uint32_t cancel) override
    {
        progressOpen = true;
        progressRange = range;
        progressText = text;
        cancelMessage = cancel;
        progressPos = 0;
        ++opened;
        if (onOpen)
            onOpen();
    }
    void SetPos(int position) override { progressPos = position; }
    void Close() override { progressOpen = false; }

    std::vector<std::uint8_t> tftpPayload; // empty: the dialog is cancelled
    int tftpKeyIndex = -1;
    std::optional<FirmwareFileChoice> choice;
    std::optional<Asked> asked;
    bool progressOpen = false;
    int progressRange = 0;
    int progressPos = 0;
    std::string progressText;
    std::uint32_t cancelMessage = 0;
    int opened = 0;
    std::function<void()> onOpen; // called when the progress window opens
};

} // namespace kolvra::test
