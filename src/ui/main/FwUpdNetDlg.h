#pragma once

#include "app/Settings.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class FwUpdNetDlg;
}

namespace kolvra {

// "Update Firmware via TFTP": tells a card on the network to fetch new firmware from a TFTP
// server by itself. The server address and file name start from the Restore keys of the card's
// kind and are written back when the transfer is started.
class CFwUpdNetDlg : public QDialog {
    Q_OBJECT
public:
    // Sends WNMP_TFTPSTART with this payload to the card (with the next sequence number).
    using TftpStartSender = std::function<void(const std::vector<std::uint8_t>& payload)>;

    // keyIndex: 0 for the keys ending in 0, 1 for those ending in 1, anything else: no keys and
    // empty fields. send: empty outside the network method, where Start Transfer does nothing.
    CFwUpdNetDlg(CSettings settings, int keyIndex, TftpStartSender send, QWidget* parent = nullptr);
    ~CFwUpdNetDlg() override;

    // Set once the start command was sent.
    bool Started() const { return m_Started; }

    // "Start Transfer".
    void OnStartTransfer();

private:
    // The address typed so far, first octet in the top byte; false unless all four fields hold
    // a number of 0..255.
    bool ServerAddress(std::uint32_t& address) const;
    void Validate();

    std::unique_ptr<Ui::FwUpdNetDlg> m_Ui;
    CSettings m_Settings;
    int m_KeyIndex;
    TftpStartSender m_Send;
    bool m_Started = false;
};

} // namespace kolvra
