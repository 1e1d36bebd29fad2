/*
 * Asks for a TFTP server address and a firmware file name, then sends the card a start command to
 * fetch that file. The constructor fills both fields from the settings slot chosen by keyIndex.
 * Each edit re-runs Validate, which enables Start Transfer only for a complete nonzero address and
 * a nonempty name. OnStartTransfer parses the address again and asks for confirmation. It then
 * sends the payload through the sender, stores the address and name back, and closes the dialog
 * with Accepted.
 */
#include "ui/main/FwUpdNetDlg.h"

#include "app/Log.h"
#include "app/TextUtil.h"
#include "protocol/TftpStart.h"
#include "ui/main/FirmwareCautions.h"
#include "ui_FwUpdNetDlg.h"

#include <QRegularExpressionValidator>

namespace kolvra {

namespace {

// Up to four dot-separated fields of up to three digits: what an address field lets one type.
const QRegularExpression kAddressTyping(QStringLiteral(R"(\d{0,3}(\.\d{0,3}){0,3})"));

constexpr std::size_t kServerAddressMax = 19;

// The dotted text of an address whose first octet is in the top byte.
std::string DottedAddress(std::uint32_t address)
{
    // The loop moves byte 3-i to byte i, so 0xC0A80001 becomes 0x0100A8C0 before Ipv4Text formats
    // it.
    std::uint32_t lowestFirst = 0;
    for (int i = 0; i < 4; ++i)
        lowestFirst |= ((address >> (8 * (3 - i))) & 0xFF) << (8 * i);
    return Ipv4Text(lowestFirst);
}

bool ValidKeyIndex(int keyIndex)
{
    return keyIndex == 0 || keyIndex == 1;
}

} // namespace

CFwUpdNetDlg::CFwUpdNetDlg(CSettings settings, int keyIndex, TftpStartSender send, QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::FwUpdNetDlg>()), m_Settings(std::move(settings)),
      m_KeyIndex(keyIndex), m_Send(std::move(send))
{
    m_Ui->setupUi(this);
    // The validator only limits what can be typed and still accepts partial text such as "10.1",
    // so ServerAddress must check for four complete fields.
    m_Ui->serverAddressEdit->setValidator(new QRegularExpressionValidator(kAddressTyping, this));
    if (ValidKeyIndex(keyIndex)) {
        std::string server = m_Settings.Read(setting::TftpServerIP[keyIndex], kServerAddressMax);
        m_Ui->serverAddressEdit->setText(QString::fromStdString(DottedAddress(Ipv4Parse(server.c_str()))));
        m_Ui->fileNameEdit->setText(QString::fromStdString(m_Settings.Read(setting::TftpFile[keyIndex])));
    }
    connect(m_Ui->serverAddressEdit, &QLineEdit::textChanged, this, &CFwUpdNetDlg::Validate);
    connect(m_Ui->fileNameEdit, &QLineEdit::textChanged, this, &CFwUpdNetDlg::Validate);
    connect(m_Ui->startTransferButton, &QPushButton::clicked, this, &CFwUpdNetDlg::OnStartTransfer);
    // Run once here so the button matches the fields loaded from the settings before any edit.
    Validate();
}

CFwUpdNetDlg::~CFwUpdNetDlg() = default;

bool CFwUpdNetDlg::ServerAddress(std::uint32_t& address) const
{
    const QStringList fields = m_Ui->serverAddressEdit->text().split(QLatin1Char('.'));
    if (fields.size() != 4)
        return false;
    address = 0;
    for (const QString& field : fields) {
        bool number = false;
        const uint value = field.toUInt(&number);
        // An empty field, as in "10..0.5", fails here, and so does "300", although the validator
        // lets three digits through.
        if (field.isEmpty() || !number || value > 255)
            return false;
        address = address << 8 | value;
    }
    return true;
}

void CFwUpdNetDlg::Validate()
{
    std::uint32_t address = 0;
    const bool usable = ServerAddress(address) && address != 0 && !m_Ui->fileNameEdit->text().isEmpty();
    m_Ui->startTransferButton->setEnabled(usable);
}

void CFwUpdNetDlg::OnStartTransfer()
{
    std::uint32_t address = 0;
    // Nothing is sent when there is no sender, when the text is not a full address, or when the
    // user declines the watchdog caution.
    if (!m_Send || !ServerAddress(address) || !ConfirmFirmwareUpdate(kCautionWatchdog, this))
        return;
    const std::string server = DottedAddress(address);
    const std::string file = m_Ui->fileNameEdit->text().toStdString();
    KLOG(LogInfo, "CFwUpdNetDlg::OnStartTransfer", "Updating firmware using file %s on TFPT server %s",
         file.c_str(), server.c_str());
    m_Send(TftpStartPayload(address, file));
    m_Started = true;
    const int keys = m_KeyIndex == 0 ? 0 : 1;
    // The settings are written only after the command has gone out; any keyIndex other than 0
    // stores into the slot at index 1.
    m_Settings.Write(setting::TftpServerIP[keys], server);
    m_Settings.Write(setting::TftpFile[keys], file);
    accept();
}

} // namespace kolvra
