/*
 * A dialog that edits a working copy of a card's configuration (m_Edit). The constructor limits
 * the controls to what the card type and version support, fills them from the record, applies the
 * enabling rules and then connects the handlers. Check boxes, radio buttons, combos and spins
 * write to Block() as the user changes them. Typed numbers and names are checked when their edit
 * is left and are either stored or refused. Addresses and manager MAC bytes are read only in
 * CommitAndValidate, which Save, Summary and Program run first. The Apply*Rule functions derive
 * which controls are enabled from the current control states.
 */
#include "ui/config/CardCfgDlg.h"

#include "app/Options.h"
#include "app/TextUtil.h"
#include "ui/config/ExtCardCfgDlg.h"
#include "ui_CardCfgDlg.h"

#include <QApplication>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QTimer>

namespace kolvra {

namespace {

using namespace CardConfig;

// Typed limit for the unit name. Fill may raise the edit's max length to show a longer stored
// name, and OnUnitNameLeft lowers it again once a valid name is stored.
constexpr int kUnitNameLimit = 15;
constexpr std::uint8_t kDefaultEscape = 0x05;
// Combo entry 2 stands for stored diversity 3. FillOptions and the diversity handler translate in
// opposite directions, so stored value 2 has no entry.
constexpr int kDiversitySecondaryEntry = 2;
constexpr std::uint8_t kDiversitySecondary = 3;
// The power-save algorithm that enables the beacon spins. It is also the top of the algorithm
// spin's range when FeaturePspMode11 is supported; otherwise the top is 10.
constexpr std::uint8_t kAlgorithmWithBeacons = 11;

// Stored byte values that the radio buttons map to in FillConnection and in the click handlers. A
// stored value outside these checks no button.
enum ProtocolValue : std::uint8_t { kUdp = 2, kTcp = 3, kTelnet = 4, kLpd = 5 };
enum InitiativeValue : std::uint8_t { kListen = 1, kCallRemote = 2 };
enum FormatValue : std::uint8_t { kStream = 0, kFrame = 1, kDirect = 2 };

// Any number of digits, so that every refused value reaches the check on leaving.
QValidator* DigitsValidator(QObject* parent)
{
    // The empty text and overlong numbers pass typing, so LeaveNumber's parse and range check
    // decide and show the field's own message.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

// One number of a dotted IPv4 address, 0 to 255.
const QString kIpv4Octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])");

// What can be typed on the way to an address; CommitAndValidate takes only whole ones.
QValidator* Ipv4Validator(QObject* parent)
{
    // Accepts text on the way to an address, from nothing to four octets. "192.168.1." passes
    // while typing, but "256" or a fifth dot cannot be typed.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(%1\\.){0,3}(%1)?").arg(kIpv4Octet)),
                                           parent);
}

// Four numbers, or nothing at all: an empty field is 0.0.0.0, as a blank address control is.
bool IsWholeIpv4OrEmpty(const QString& text)
{
    // Anchored, so only empty text or exactly four octets match. "10.0.0" and "10.0.0." fail and
    // are reported by AddressesAreWhole.
    static const QRegularExpression whole(QStringLiteral("^((%1\\.){3}%1)?$").arg(kIpv4Octet));
    return whole.match(text).hasMatch();
}

// A decimal number from low to high is stored; anything else is refused with message and the
// stored value is put back. An unchanged text is left alone, so a card's out-of-range value does
// not trap the focus in its edit.
void LeaveNumber(QWidget* owner, QLineEdit* edit, unsigned stored, unsigned low, unsigned high,
                 const QString& message, const std::function<void(unsigned)>& store)
{
    const QString storedText = QString::number(stored);
    // Text is compared rather than values. With port stored as 0, outside 1..65535, the untouched
    // text "0" returns here with no box.
    if (edit->text() == storedText)
        return;
    bool ok = false;
    // Empty or non-numeric text fails the parse, and "70000" parses but exceeds a 65535 limit;
    // both end in the error box.
    const unsigned value = edit->text().toUInt(&ok, 10);
    if (ok && value >= low && value <= high) {
        store(value);
        return;
    }
    ShowErrorBox(owner, message);
    RefuseEdit(edit, storedText);
}

void SoundWarningBeeps()
{
    // Three short beeps; the bell has one pitch and length here.
    for (int beep = 0; beep < 3; ++beep) {
        // Each beep is padded by 10 ms before and 150 ms after so the three are heard apart. The
        // GUI thread blocks for about 480 ms.
        QThread::msleep(10);
        QApplication::beep();
        QThread::msleep(150);
    }
}

} // namespace

CCardCfgDlg::CCardCfgDlg(const CardConfigEdit& edit, CardCfgDlgSeams seams, QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::CardCfgDlg>()), m_Edit(edit), m_Seams(std::move(seams))
{
    m_Ui->setupUi(this);
    // Extended config is never suppressed on opening, whatever the passed edit held; the check box
    // then shows this.
    m_Edit.SuppressExtended = false;
    // Each row holds its edit and that edit's byte index in the manager MAC address, used by Fill,
    // OnManagerMacLeft and CommitAndValidate. The last member names the following edit, null for
    // the sixth. The rows must exist before LimitToFeatures, which may disable them.
    m_ManagerMac = {{{m_Ui->managerMac0, 0, 0, m_Ui->managerMac1},
                     {m_Ui->managerMac1, 0, 1, m_Ui->managerMac2},
                     {m_Ui->managerMac2, 0, 2, m_Ui->managerMac3},
                     {m_Ui->managerMac3, 0, 3, m_Ui->managerMac4},
                     {m_Ui->managerMac4, 0, 4, m_Ui->managerMac5},
                     {m_Ui->managerMac5, 0, 5, nullptr}}};
    // The order matters. Combo entries and validators exist before Fill picks indexes, spin ranges
    // are set before values, and Connect runs last so filling does not fire the user handlers.
    LimitToFeatures();
    SetupSpins();
    Fill();
    m_Ui->suppressExtendedCheck->setEnabled(Has(FeatureExtendedConfig));
    m_Ui->suppressExtendedCheck->setChecked(m_Edit.SuppressExtended);
    ApplyExtendedRule();
    m_Ui->saveButton->setEnabled(m_Seams.Saver != nullptr);
    m_Ui->restoreButton->setEnabled(m_Seams.Restorer != nullptr);
    m_Ui->summaryButton->setEnabled(m_Seams.Summary != nullptr);
    Connect();
    // Until this is set, ApplyAlgorithmRule does nothing, so the constructor's Fill leaves the
    // beacon enabling as SetupSpins derived it.
    m_Initialised = true;
}

CCardCfgDlg::~CCardCfgDlg()
{
    // Hidden while the controls and their handlers still exist: hiding moves the focus out of
    // an edit, and leaving an edit as the dialog goes checks nothing.
    m_Ending = true;
    // The destructor hides the dialog as its last act.
    hide();
}

void CCardCfgDlg::done(int result)
{
    // Leaving an edit as the dialog closes checks nothing: the working copy is settled.
    m_Ending = true;
    QDialog::done(result);
}

void CCardCfgDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show opens the caution window; later shows, such as after hiding, do not.
    if (m_Shown)
        return;
    m_Shown = true;
    // Over the dialog, once it is on the screen.
    if (m_Seams.Caution != nullptr && Options().CautionWindow)
        QTimer::singleShot(0, this, [this] { m_Seams.Caution->Show(this, Has(FeatureExtendedConfig)); });
}

bool CCardCfgDlg::Has(int feature) const
{
    // Every feature test goes by the working copy's card type and version.
    return FeatureSupported(m_Edit.CardType, m_Edit.Version, feature);
}

void CCardCfgDlg::LimitToFeatures()
{
    m_Ui->unitNameEdit->setMaxLength(kUnitNameLimit);
    m_Ui->essIdEdit->setMaxLength(int(EssId.width));
    // The group-name label names DHCP option 60 on cards with FeatureNoDhcpOption77, and option 77
    // on all others.
    m_Ui->groupNameLabel->setText(Has(FeatureNoDhcpOption77) ? QStringLiteral("Option 60 Group Name")
                                                             : QStringLiteral("Option 77 Group Name"));
    if (!Has(FeatureDhcp))
        DisableDhcpGroup();
    if (!Has(FeatureCloseOutOfRange)) {
        m_Ui->closeSocketCheck->setChecked(false);
        m_Ui->closeSocketCheck->setEnabled(false);
    }
    if (!Has(FeatureFlashBroadcastEssId)) {
        m_Ui->flashEssIdCheck->setChecked(false);
        m_Ui->flashEssIdCheck->setEnabled(false);
    }
    m_Ui->diversityCombo->addItems({QStringLiteral("0 - Primary"), QStringLiteral("1 - Both")});
    if (Has(FeatureDiversitySecondary))
        m_Ui->diversityCombo->addItem(QStringLiteral("3 - Secondary"));
    if (!Has(FeaturePassthru)) {
        m_Ui->managerMacLabel->setEnabled(false);
        for (const ByteEditRow& row : m_ManagerMac)
            row.Edit->setEnabled(false);
    }
    for (QLineEdit* edit : {m_Ui->localIpEdit, m_Ui->remoteIpEdit, m_Ui->gatewayIpEdit, m_Ui->maskEdit})
        edit->setValidator(Ipv4Validator(edit));
    for (QLineEdit* edit : {m_Ui->portEdit, m_Ui->retryEdit, m_Ui->dhcpTimeoutEdit})
        edit->setValidator(DigitsValidator(edit));
}

void CCardCfgDlg::DisableDhcpGroup()
{
    for (QCheckBox* box : {m_Ui->dhcpEnableCheck, m_Ui->flashDhcpCheck, m_Ui->sendUnitNameCheck,
                           m_Ui->replaceRemoteIpCheck}) {
        box->setChecked(false);
        box->setEnabled(false);
    }
    m_Ui->dhcpTimeoutEdit->setText(QStringLiteral("0"));
    m_Ui->option11Combo->setCurrentIndex(0);
    m_Ui->groupNameCombo->setCurrentIndex(0);
    SetEnabled({m_Ui->dhcpTimeoutEdit, m_Ui->dhcpTimeoutLabel, m_Ui->dhcpTimeoutUnitLabel, m_Ui->option11Combo,
                m_Ui->option11Label, m_Ui->groupNameCombo, m_Ui->groupNameLabel},
               false);
}

void CCardCfgDlg::SetupSpins()
{
    constexpr bool kWrap = true;
    // The algorithm spin wraps over 1..11 when algorithm 11 is supported, else over 1..10. The
    // beacon spins wrap over 1..10.
    m_Ui->algorithmSpin->SetStepRange(1, Has(FeaturePspMode11) ? kAlgorithmWithBeacons : 10, kWrap);
    m_Ui->beaconMinSpin->SetStepRange(1, 10, kWrap);
    m_Ui->beaconMaxSpin->SetStepRange(1, 10, kWrap);
    // Beacon spins start enabled only when power save is on and algorithm 11 is stored on a card
    // that supports it.
    const bool beacons = Has(FeaturePspMode11) && Block().Get<PowerMode>() != 0 &&
                         Block().Get<PspAlgorithm>() == kAlgorithmWithBeacons;
    SetEnabled({m_Ui->beaconMinSpin, m_Ui->beaconMinLabel, m_Ui->beaconMaxSpin, m_Ui->beaconMaxLabel}, beacons);
}

// ---- Filling the controls from the working copy (also after Restore from File) ----

void CCardCfgDlg::Fill()
{
    const QString unitName = StoredUnitName();
    // A card may send 16 characters; they are shown whole, and refused on leaving unless shortened.
    m_Ui->unitNameEdit->setMaxLength(std::max<int>(kUnitNameLimit, int(unitName.size())));
    m_Ui->unitNameEdit->setText(unitName);
    m_Ui->localIpEdit->setText(QString::fromStdString(Ipv4AddressText(Block().Get<LocalIpAddr>())));
    m_Ui->remoteIpEdit->setText(QString::fromStdString(Ipv4AddressText(Block().Get<RemoteIpAddr>())));
    m_Ui->gatewayIpEdit->setText(QString::fromStdString(Ipv4AddressText(Block().Get<GatewayIpAddr>())));
    m_Ui->maskEdit->setText(QString::fromStdString(Ipv4AddressText(Block().Get<SubnetMask>())));
    if (Has(FeatureDhcp))
        FillDhcp();
    m_Ui->essIdEdit->setText(StoredEssId());
    if (Has(FeatureFlashBroadcastEssId))
        m_Ui->flashEssIdCheck->setChecked(Block().Bits<DhcpFlags>(DhcpFlagBits::CaptureBroadcastEssId));
    // Called directly because the ESS ID handler is not yet connected during the constructor's
    // Fill.
    ApplyEssIdRule();
    FillOptions();
    FillPowerSave();
    FillConnection();
    FillCommunications();
}

void CCardCfgDlg::FillDhcp()
{
    m_Ui->dhcpEnableCheck->setChecked(Block().Bits<DhcpFlags>(DhcpFlagBits::DhcpInUse));
    m_Ui->flashDhcpCheck->setChecked(Block().Bits<DhcpFlags>(DhcpFlagBits::FlashDhcpSettings));
    m_Ui->dhcpTimeoutEdit->setText(QString::number(Block().Get<DhcpTimeout>()));
    m_Ui->sendUnitNameCheck->setChecked(!Block().Bits<ConnFlags>(ConnFlagBits::NoUnitNameInOption61));
    m_Ui->option11Combo->setCurrentIndex(int(Block().Bits<DhcpFlags>(DhcpFlagBits::Option11Index)));
    m_Ui->groupNameCombo->setCurrentIndex(int(Block().Bits<ConnFlags>(ConnFlagBits::GroupNameIndex)));
    m_Ui->replaceRemoteIpCheck->setChecked(Block().Bits<DhcpFlags>(DhcpFlagBits::ReplaceRemoteIp));
    ApplyDhcpRule();
}

void CCardCfgDlg::FillOptions()
{
    // Diversity 2 (unused) and 3 on a card without the secondary antenna show no entry.
    const std::uint8_t diversity = Block().Get<Diversity>();
    // Stored 3 maps to entry 2, which is shown only when the combo has three entries. Stored 2 is
    // blanked by the second test. Stored 0 and 1 map to their own entries, and anything above 3 is
    // at least the count and also blanks the combo (-1).
    const int entry = diversity == kDiversitySecondary ? kDiversitySecondaryEntry : diversity;
    m_Ui->diversityCombo->setCurrentIndex(entry < m_Ui->diversityCombo->count() && diversity != kDiversitySecondaryEntry
                                              ? entry
                                              : -1);
    // Any nonzero IoMode shows as ISA.
    CheckInGroup(m_Ui->ioModeButtons, Block().Get<IoMode>() != 0 ? m_Ui->isaRadio : m_Ui->serialRadio);
    if (Has(FeaturePassthru)) {
        const MacAddress mac = Block().Get<ManagerMacAddr>();
        for (const ByteEditRow& row : m_ManagerMac)
            row.Edit->setText(HexByteText(mac[std::size_t(row.Index)]));
    }
    CheckInGroup(m_Ui->wakeupButtons, Block().Get<Wakeup>() != 0 ? m_Ui->wakeupYesRadio : m_Ui->wakeupNoRadio);
}

void CCardCfgDlg::FillPowerSave()
{
    m_Ui->powerSaveCheck->setChecked(Block().Get<PowerMode>() != 0);
    // Shows the stored byte even outside the step range, so an untouched algorithm is written back
    // as read.
    m_Ui->algorithmSpin->SetByte(Block().Get<PspAlgorithm>());
    if (Has(FeaturePspMode11)) {
        m_Ui->beaconMinSpin->SetByte(Block().Get<PspBeaconMin>());
        m_Ui->beaconMaxSpin->SetByte(Block().Get<PspBeaconMax>());
    } else {
        // Empty beacon spins tell CommitAndValidate to leave the card's beacon bytes as they are.
        m_Ui->beaconMinSpin->SetEmpty();
        m_Ui->beaconMaxSpin->SetEmpty();
    }
    ApplyPowerSaveRule();
}

void CCardCfgDlg::FillConnection()
{
    QAbstractButton* protocol = nullptr;
    // A protocol value outside the four known ones leaves protocol null.
    switch (Block().Get<Protocol>()) {
    case kUdp: protocol = m_Ui->udpRadio; break;
    case kTcp: protocol = m_Ui->tcpRadio; break;
    case kTelnet: protocol = m_Ui->telnetRadio; break;
    case kLpd: protocol = m_Ui->lpdRadio; break;
    }
    CheckInGroup(m_Ui->protocolButtons, protocol);
    if (Has(FeatureCloseOutOfRange))
        m_Ui->closeSocketCheck->setChecked(Block().Bits<ConnFlags>(ConnFlagBits::CloseOutOfRange));
    QAbstractButton* initiative = nullptr;
    switch (Block().Get<ConnInitiative>()) {
    case kListen: initiative = m_Ui->listenRadio; break;
    case kCallRemote: initiative = m_Ui->callRemoteRadio; break;
    }
    CheckInGroup(m_Ui->initiativeButtons, initiative);
    // The retry rule runs after the initiative button is checked, and the port rule after the
    // protocol button, because both read those buttons.
    ApplyRetryRule();
    m_Ui->portEdit->setText(QString::number(Block().Get<TcpUdpPort>()));
    m_Ui->retryEdit->setText(QString::number(Block().Get<RetryTimeout>()));
    ApplyPortRule();
}

void CCardCfgDlg::FillCommunications()
{
    // Baud is stored from 1 and the combo counts from 0. Stored 3 selects entry 2; stored 0 gives
    // -1, and too large a value also gives -1, so the combo shows no entry.
    const int baudEntry = Block().Get<SerialBaud>() - 1;
    m_Ui->baudCombo->setCurrentIndex(baudEntry < m_Ui->baudCombo->count() ? baudEntry : -1);
    QAbstractButton* format = nullptr;
    switch (Block().Get<DataFormat>()) {
    case kStream: format = m_Ui->streamRadio; break;
    case kFrame: format = m_Ui->frameRadio; break;
    case kDirect: format = m_Ui->directRadio; break;
    }
    CheckInGroup(m_Ui->formatButtons, format);
    ApplyFormatRule();
    m_Ui->escapeEdit->setText(StoredEscape());
    m_Ui->byteStuffingCheck->setChecked(Block().Bits<CmdEscape>(CmdEscapeBits::ByteStuffing));
    m_Ui->prefixEdit->setText(StoredPrefix());
    m_Ui->quietCheck->setChecked(Block().Get<QuietFlag>() != 0);
    ApplyPrefixRule();
}

QString CCardCfgDlg::StoredUnitName() const
{
    return CardText(m_Edit.Record.Get<UnitName>());
}

QString CCardCfgDlg::StoredEssId() const
{
    return CardText(m_Edit.Record.Get<EssId>());
}

QString CCardCfgDlg::StoredEscape() const
{
    // Only the character bits of CmdEscape are shown; the byte-stuffing bit has its own check box.
    return HexByteText(std::uint8_t(m_Edit.Record.Bits<CmdEscape>(CmdEscapeBits::Character)));
}

QString CCardCfgDlg::StoredPrefix() const
{
    const std::uint8_t prefix = m_Edit.Record.Get<MsgPrefix>();
    // A zero prefix shows as empty text. Any other byte shows as the one character with that code.
    return prefix == 0 ? QString() : QString(QChar(prefix));
}

// ---- Enabling rules ----

void CCardCfgDlg::ApplyPortRule()
{
    // Telnet, LPD or no protocol disables the port.
    const bool port = m_Ui->tcpRadio->isChecked() || m_Ui->udpRadio->isChecked();
    SetEnabled({m_Ui->portEdit, m_Ui->portLabel}, port);
}

void CCardCfgDlg::ApplyRetryRule()
{
    SetEnabled({m_Ui->retryEdit, m_Ui->retryLabel, m_Ui->retryUnitLabel}, m_Ui->callRemoteRadio->isChecked());
}

void CCardCfgDlg::ApplyFormatRule()
{
    // Serial I/O and Direct format exclude each other: whichever is checked disables the other,
    // and with neither checked both stay enabled.
    m_Ui->serialRadio->setEnabled(!m_Ui->directRadio->isChecked());
    m_Ui->directRadio->setEnabled(!m_Ui->serialRadio->isChecked());
}

void CCardCfgDlg::ApplyPowerSaveRule()
{
    // With power save off, the algorithm and both beacon spins are disabled. With it on, the
    // algorithm is enabled and the beacon spins are left to ApplyAlgorithmRule.
    if (!m_Ui->powerSaveCheck->isChecked()) {
        SetEnabled({m_Ui->algorithmSpin, m_Ui->algorithmLabel, m_Ui->beaconMinSpin, m_Ui->beaconMinLabel,
                    m_Ui->beaconMaxSpin, m_Ui->beaconMaxLabel},
                   false);
        return;
    }
    SetEnabled({m_Ui->algorithmSpin, m_Ui->algorithmLabel}, true);
    ApplyAlgorithmRule();
}

void CCardCfgDlg::ApplyAlgorithmRule()
{
    // Without FeaturePspMode11 the beacon spins stay disabled as SetupSpins left them, since this
    // rule is their only enabler after the constructor.
    if (!m_Initialised || !Has(FeaturePspMode11))
        return;
    // The spin's value goes into the block at once, so an arrow step is stored and the beacon test
    // below reads it.
    Block().Set<PspAlgorithm>(LowByte(m_Ui->algorithmSpin->value()));
    const bool beacons = Block().Get<PspAlgorithm>() == kAlgorithmWithBeacons;
    SetEnabled({m_Ui->beaconMinSpin, m_Ui->beaconMinLabel, m_Ui->beaconMaxSpin, m_Ui->beaconMaxLabel}, beacons);
}

void CCardCfgDlg::ApplyDhcpRule()
{
    if (!Has(FeatureDhcp))
        return;
    const bool dhcp = m_Ui->dhcpEnableCheck->isChecked();
    SetEnabled({m_Ui->flashDhcpCheck, m_Ui->groupNameCombo, m_Ui->groupNameLabel, m_Ui->dhcpTimeoutEdit,
                m_Ui->dhcpTimeoutLabel, m_Ui->dhcpTimeoutUnitLabel},
               dhcp);
    // With DHCP off, option 11 and sending the unit name are disabled too, and the replace check
    // names BOOTP instead of DHCP.
    if (!dhcp) {
        SetEnabled({m_Ui->option11Combo, m_Ui->option11Label, m_Ui->sendUnitNameCheck}, false);
        m_Ui->replaceRemoteIpCheck->setText(QStringLiteral("Replace static remote IP with BOOTP server IP"));
        return;
    }
    if (m_Ui->replaceRemoteIpCheck->isChecked()) {
        // The server's address replaces the remote IP, so option 11 is not asked for.
        m_Ui->option11Combo->setCurrentIndex(0);
        // The block's option 11 index is cleared as well as the combo, so turning the replace
        // check off later shows entry 0.
        Block().SetBits<DhcpFlags>(DhcpFlagBits::Option11Index, 0);
        SetEnabled({m_Ui->option11Combo, m_Ui->option11Label}, false);
    } else {
        SetEnabled({m_Ui->option11Combo, m_Ui->option11Label}, true);
        // The combo is reloaded from the block so it shows the stored index again after being
        // forced to 0 in the display.
        m_Ui->option11Combo->setCurrentIndex(int(Block().Bits<DhcpFlags>(DhcpFlagBits::Option11Index)));
    }
    // textEdited on the unit name reruns this rule, so typing a first character re-enables the
    // send check and clearing the name disables it again.
    if (m_Ui->unitNameEdit->text().isEmpty()) {
        // No name to send as option 61.
        m_Ui->sendUnitNameCheck->setChecked(false);
        m_Ui->sendUnitNameCheck->setEnabled(false);
        Block().SetBits<ConnFlags>(ConnFlagBits::NoUnitNameInOption61, 1);
    } else {
        m_Ui->sendUnitNameCheck->setEnabled(true);
    }
    m_Ui->replaceRemoteIpCheck->setText(QStringLiteral("Replace static remote IP with DHCP server IP"));
}

void CCardCfgDlg::ApplyEssIdRule()
{
    // The broadcast ESS ID may be flashed only while the ESS ID is empty; textChanged keeps this
    // current as the user types.
    m_Ui->flashEssIdCheck->setEnabled(m_Ui->essIdEdit->text().isEmpty() && Has(FeatureFlashBroadcastEssId));
}

void CCardCfgDlg::ApplyPrefixRule()
{
    SetEnabled({m_Ui->prefixEdit, m_Ui->prefixLabel, m_Ui->prefixAsciiLabel}, !m_Ui->quietCheck->isChecked());
}

void CCardCfgDlg::ApplyExtendedRule()
{
    // An extended record too long for the block or too short for its fields is not offered for
    // editing; such a record cannot be written to a card either.
    const bool carriable = Block().RecordLength(ConfigRecordKind::Extended) > 0;
    m_Ui->extendedButton->setEnabled(Has(FeatureExtendedConfig) && carriable &&
                                     !m_Ui->suppressExtendedCheck->isChecked());
}

// ---- Control handlers ----

void CCardCfgDlg::Connect()
{
    ConnectBlockEdits();
    ConnectDhcp();
    ConnectOptions();
    ConnectManagerMac();
    ConnectButtons();
}

void CCardCfgDlg::ConnectBlockEdits()
{
    // editingFinished fires on Return and on losing focus. textEdited fires only for user typing,
    // so Fill's setText never reaches these handlers.
    connect(m_Ui->unitNameEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnUnitNameLeft(); });
    connect(m_Ui->unitNameEdit, &QLineEdit::textEdited, this, [this] { if (Handling()) ApplyDhcpRule(); });
    connect(m_Ui->essIdEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnEssIdLeft(); });
    // textChanged also fires for setText, so the rule follows a Restore's Fill too; it only
    // enables a control.
    connect(m_Ui->essIdEdit, &QLineEdit::textChanged, this, [this] { ApplyEssIdRule(); });
    connect(m_Ui->dhcpTimeoutEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnDhcpTimeoutLeft(); });
    connect(m_Ui->portEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnPortLeft(); });
    connect(m_Ui->retryEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnRetryLeft(); });
    connect(m_Ui->escapeEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnEscapeLeft(); });
    connect(m_Ui->prefixEdit, &QLineEdit::editingFinished, this, [this] { if (Handling()) OnPrefixLeft(); });
}

void CCardCfgDlg::ConnectDhcp()
{
    // clicked fires only on a user click, with the new state, so setChecked during Fill writes
    // nothing back.
    connect(m_Ui->flashEssIdCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<DhcpFlags>(DhcpFlagBits::CaptureBroadcastEssId, checked);
    });
    connect(m_Ui->dhcpEnableCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<DhcpFlags>(DhcpFlagBits::DhcpInUse, checked);
        ApplyDhcpRule();
    });
    connect(m_Ui->flashDhcpCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<DhcpFlags>(DhcpFlagBits::FlashDhcpSettings, checked);
    });
    connect(m_Ui->replaceRemoteIpCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<DhcpFlags>(DhcpFlagBits::ReplaceRemoteIp, checked);
        ApplyDhcpRule();
    });
    // activated fires only when the user picks an entry; the rule then re-derives option 11's
    // enabling.
    connect(m_Ui->option11Combo, &QComboBox::activated, this, [this](int entry) {
        Block().SetBits<DhcpFlags>(DhcpFlagBits::Option11Index, unsigned(entry));
        ApplyDhcpRule();
    });
    connect(m_Ui->groupNameCombo, &QComboBox::activated, this, [this](int entry) {
        Block().SetBits<ConnFlags>(ConnFlagBits::GroupNameIndex, unsigned(entry));
    });
    connect(m_Ui->sendUnitNameCheck, &QCheckBox::clicked, this, [this](bool checked) {
        // The block holds the opposite sense: a checked box clears NoUnitNameInOption61.
        Block().SetBits<ConnFlags>(ConnFlagBits::NoUnitNameInOption61, !checked);
    });
}

void CCardCfgDlg::ConnectOptions()
{
    connect(m_Ui->diversityCombo, &QComboBox::activated, this, [this](int entry) {
        // Entry 2 is stored as 3; entries 0 and 1 are stored as is.
        Block().Set<Diversity>(entry == kDiversitySecondaryEntry ? kDiversitySecondary : std::uint8_t(entry));
    });
    auto onIoMode = [this](std::uint8_t mode) {
        Block().Set<IoMode>(mode);
        ApplyFormatRule();
    };
    // The helper lambda is copied into each connection; it captures this, so it works on the
    // dialog's block.
    connect(m_Ui->isaRadio, &QRadioButton::clicked, this, [onIoMode] { onIoMode(1); });
    connect(m_Ui->serialRadio, &QRadioButton::clicked, this, [onIoMode] { onIoMode(0); });
    connect(m_Ui->wakeupYesRadio, &QRadioButton::clicked, this, [this] { Block().Set<Wakeup>(1); });
    connect(m_Ui->wakeupNoRadio, &QRadioButton::clicked, this, [this] { Block().Set<Wakeup>(0); });
    connect(m_Ui->powerSaveCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().Set<PowerMode>(checked ? 1 : 0);
        ApplyPowerSaveRule();
    });
    // The algorithm value itself is stored by ApplyAlgorithmRule, which reads the spin.
    connect(m_Ui->algorithmSpin, &CByteSpinBox::Stepped, this, [this] { ApplyAlgorithmRule(); });
    connect(m_Ui->beaconMinSpin, &CByteSpinBox::Stepped, this,
            [this](int value) { Block().Set<PspBeaconMin>(LowByte(value)); });
    connect(m_Ui->beaconMaxSpin, &CByteSpinBox::Stepped, this,
            [this](int value) { Block().Set<PspBeaconMax>(LowByte(value)); });
    auto onProtocol = [this](std::uint8_t protocol) {
        Block().Set<Protocol>(protocol);
        ApplyPortRule();
    };
    connect(m_Ui->tcpRadio, &QRadioButton::clicked, this, [onProtocol] { onProtocol(kTcp); });
    connect(m_Ui->udpRadio, &QRadioButton::clicked, this, [onProtocol] { onProtocol(kUdp); });
    connect(m_Ui->lpdRadio, &QRadioButton::clicked, this, [onProtocol] { onProtocol(kLpd); });
    connect(m_Ui->telnetRadio, &QRadioButton::clicked, this, [onProtocol] { onProtocol(kTelnet); });
    auto onInitiative = [this](std::uint8_t initiative) {
        Block().Set<ConnInitiative>(initiative);
        ApplyRetryRule();
    };
    connect(m_Ui->callRemoteRadio, &QRadioButton::clicked, this, [onInitiative] { onInitiative(kCallRemote); });
    connect(m_Ui->listenRadio, &QRadioButton::clicked, this, [onInitiative] { onInitiative(kListen); });
    connect(m_Ui->closeSocketCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<ConnFlags>(ConnFlagBits::CloseOutOfRange, checked);
    });
    connect(m_Ui->baudCombo, &QComboBox::activated, this,
            [this](int entry) { Block().Set<SerialBaud>(std::uint8_t(entry + 1)); });
    connect(m_Ui->directRadio, &QRadioButton::clicked, this, [this] { OnFormat(kDirect); });
    connect(m_Ui->streamRadio, &QRadioButton::clicked, this, [this] { OnFormat(kStream); });
    connect(m_Ui->frameRadio, &QRadioButton::clicked, this, [this] { OnFormat(kFrame); });
    connect(m_Ui->byteStuffingCheck, &QCheckBox::clicked, this, [this](bool checked) {
        Block().SetBits<CmdEscape>(CmdEscapeBits::ByteStuffing, checked);
    });
    connect(m_Ui->quietCheck, &QCheckBox::clicked, this, [this](bool checked) { OnQuiet(checked); });
}

void CCardCfgDlg::ConnectManagerMac()
{
    for (const ByteEditRow& row : m_ManagerMac) {
        // Selecting is deferred to the event loop so it runs after the focus change has finished,
        // not inside it.
        OnFocusIn(row.Edit, [this, edit = row.Edit] {
            if (Handling())
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        });
        connect(row.Edit, &QLineEdit::textEdited, this, [this, row] { if (Handling()) AdvanceWhenFull(row); });
        connect(row.Edit, &QLineEdit::editingFinished, this, [this, row] { if (Handling()) OnManagerMacLeft(row); });
    }
}

void CCardCfgDlg::ConnectButtons()
{
    connect(m_Ui->suppressExtendedCheck, &QCheckBox::clicked, this, [this](bool checked) {
        // The choice is kept in the working copy, so it is handed on with the edit when the dialog
        // closes.
        m_Edit.SuppressExtended = checked;
        ApplyExtendedRule();
    });
    connect(m_Ui->extendedButton, &QPushButton::clicked, this, [this] { OnExtended(); });
    connect(m_Ui->saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_Ui->restoreButton, &QPushButton::clicked, this, [this] { OnRestore(); });
    connect(m_Ui->summaryButton, &QPushButton::clicked, this, [this] { OnSummary(); });
    connect(m_Ui->programButton, &QPushButton::clicked, this, [this] { OnProgram(); });
    // Cancel goes through reject and so through done, which marks the dialog as ending.
    connect(m_Ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CCardCfgDlg::OnUnitNameLeft()
{
    const QString name = m_Ui->unitNameEdit->text();
    // An untouched name is accepted even when longer than 15 characters.
    if (name == StoredUnitName())
        return;
    if (name.size() <= kUnitNameLimit) {
        Block().Set<UnitName>(CardBytes(name));
        // Once a valid name is stored, the max length drops back from a stored 16 to 15.
        m_Ui->unitNameEdit->setMaxLength(kUnitNameLimit);
        return;
    }
    ShowErrorBox(this, QStringLiteral("Unit Name must be 15 characters or less"));
    // The too-long text stays in the edit with the focus, for the user to shorten.
    TakeFocus(m_Ui->unitNameEdit);
}

void CCardCfgDlg::OnEssIdLeft()
{
    const QString essId = m_Ui->essIdEdit->text();
    if (essId == StoredEssId())
        return;
    // A leading space is only warned about; the ESS ID is still stored below.
    if (essId.startsWith(u' '))
        ShowWarningBox(this, QStringLiteral("The ESS ID contains a leading space.\nThis is legal but not recommended."),
                       MessageIcon::Warning);
    // Text beyond the field's width is cut off before storing.
    Block().Set<EssId>(CardBytes(essId.left(int(EssId.width))));
}

void CCardCfgDlg::OnDhcpTimeoutLeft()
{
    // LeaveNumber compares against the stored value's text, so an unchanged timeout needs no
    // check.
    LeaveNumber(this, m_Ui->dhcpTimeoutEdit, Block().Get<DhcpTimeout>(), 0, 255,
                QStringLiteral("The DHCP response timeout value must be between 0 and 255 seconds"),
                [this](unsigned value) { Block().Set<DhcpTimeout>(std::uint8_t(value)); });
}

void CCardCfgDlg::OnPortLeft()
{
    LeaveNumber(this, m_Ui->portEdit, Block().Get<TcpUdpPort>(), 1, 65535,
                QStringLiteral("The TCP/UDP port must be a decimal number between 1 and 65535"),
                [this](unsigned value) { Block().Set<TcpUdpPort>(std::uint16_t(value)); });
}

void CCardCfgDlg::OnRetryLeft()
{
    // Retry is refused below 100 ms; the edit is enabled only in Call Remote mode.
    LeaveNumber(this, m_Ui->retryEdit, Block().Get<RetryTimeout>(), 100, 65535,
                QStringLiteral("The connection retry value must be between 100 and 65535 milliseconds"),
                [this](unsigned value) { Block().Set<RetryTimeout>(std::uint16_t(value)); });
}

void CCardCfgDlg::OnEscapeLeft()
{
    const QString text = m_Ui->escapeEdit->text();
    if (text == StoredEscape())
        return;
    // Read as hexadecimal up to the first other character, as the card's own tools do.
    const std::uint32_t value = HexNumberParse(text.toLatin1().constData());
    // Refused when empty, longer than two characters, below 0x02 or above the
    // CmdEscapeBits::Character mask value.
    if (text.isEmpty() || text.size() > 2 || value < 0x02 || value > CmdEscapeBits::Character) {
        ShowErrorBox(this, QStringLiteral("The Command Escape Character must be a hexadecimal number between 02 and 7F"));
    } else if (value == kDefaultEscape || ConfirmEscapeCharacter()) {
        Block().SetBits<CmdEscape>(CmdEscapeBits::Character, value);
        // The text is redrawn from the block in the stored format, replacing what was typed.
        m_Ui->escapeEdit->setText(StoredEscape());
        return;
    }
    RefuseEdit(m_Ui->escapeEdit, StoredEscape());
}

bool CCardCfgDlg::ConfirmEscapeCharacter()
{
    // A WarningBeeps seam, when set, replaces the real beeps.
    if (m_Seams.WarningBeeps)
        m_Seams.WarningBeeps();
    else
        SoundWarningBeeps();
    // Cancel is the default button, so a bare Return refuses the change.
    const int answer = ShowMessageBox(
        {this,
         QStringLiteral("Setting the Command Escape Character to any value other than 0x05\nwill prevent most "
                        "configuration utilities (including this one) from communicating\nwith the card.\n\nSelect "
                        "OK to continue and accept the change anyway."),
         QStringLiteral("Danger!"), MessageIcon::Error, MessageButtons::OkCancel, IdCancel});
    return answer == IdOk;
}

void CCardCfgDlg::OnPrefixLeft()
{
    const QString text = m_Ui->prefixEdit->text();
    if (text == StoredPrefix())
        return;
    // One character that is one byte on the card; the refused text stays for the user to mend.
    if (text.size() == 1 && text[0].unicode() > 0 && text[0].unicode() <= 0xFF) {
        Block().Set<MsgPrefix>(std::uint8_t(text[0].unicode()));
        return;
    }
    ShowErrorBox(this, QStringLiteral("You must specify a single character for the Message Prefix Character."));
    TakeFocus(m_Ui->prefixEdit);
}

void CCardCfgDlg::OnManagerMacLeft(const ByteEditRow& row)
{
    // This only checks the format; the byte is read into the block in CommitAndValidate.
    if (IsTwoHexDigits(row.Edit->text()))
        return;
    ShowErrorBox(this, QStringLiteral("MAC byte fields must be two hex digits"));
    // A wrong field is reset to the byte the block holds for this row.
    RefuseEdit(row.Edit, HexByteText(Block().Get<ManagerMacAddr>()[std::size_t(row.Index)]));
}

void CCardCfgDlg::OnFormat(std::uint8_t format)
{
    const std::uint8_t previous = Block().Get<DataFormat>();
    Block().Set<DataFormat>(format);
    ApplyFormatRule();
    // The warning appears only when leaving Direct format and the price-checker warnings option is
    // on.
    if (format != kDirect && previous == kDirect && Options().PriceCheckerWarnings)
        ShowWarningBox(this,
                       QStringLiteral("Any setting other than Direct Data Format will disable normal Ruzud Uriviva "
                                      "operation."),
                       MessageIcon::Information);
}

void CCardCfgDlg::OnQuiet(bool checked)
{
    Block().Set<QuietFlag>(checked ? 1 : 0);
    ApplyPrefixRule();
    // The warning appears only when checking the box, not when clearing it.
    if (checked && Options().PriceCheckerWarnings)
        ShowWarningBox(this,
                       QStringLiteral("Inhibiting run-time messages may cause erratic operation of Ruzud Uriviva units."),
                       MessageIcon::Information);
}

// ---- Buttons ----

void CCardCfgDlg::OnExtended()
{
    CExtCardCfgDlg extended(Block(), m_Edit.CardType, m_Edit.Version, this);
    // The block is replaced with the extended dialog's record only when that dialog is accepted.
    if (extended.exec() == QDialog::Accepted)
        Block() = extended.Record();
}

void CCardCfgDlg::OnSave()
{
    // A failing check stops the save; the check has already reported itself.
    if (m_Seams.Saver != nullptr && CommitAndValidate())
        m_Seams.Saver->Save(this, m_Edit);
}

void CCardCfgDlg::OnRestore()
{
    // Controls are refilled only when the restore reports success.
    if (m_Seams.Restorer != nullptr && m_Seams.Restorer->Restore(this, m_Edit))
        Fill();
}

void CCardCfgDlg::OnSummary()
{
    if (m_Seams.Summary != nullptr && CommitAndValidate())
        m_Seams.Summary->Show(this, m_Edit);
}

void CCardCfgDlg::OnProgram()
{
    // Commit runs first, so the extended-record test sees the final block.
    if (!CommitAndValidate() || !ExtendedRecordWritable())
        return;
    const int answer = ShowMessageBox({this, QStringLiteral("Ready to update the card.  Ok to proceed?"),
                                       QStringLiteral("Update Card"), MessageIcon::Warning, MessageButtons::OkCancel,
                                       IdCancel});
    if (answer == IdOk)
        accept();
}

// An 11 Mbit card is programmed with the extended record unless Suppress Extended Config is
// checked; a record whose length cannot be carried (a basic file restored into the dialog) would
// be refused only after the dialog closed, and the edits lost. Asked here instead: the basic
// record alone, or back to the dialog.
bool CCardCfgDlg::ExtendedRecordWritable()
{
    // Nothing to ask unless this is a DS card, extended config is not suppressed, and the record
    // length cannot be carried.
    if (m_Edit.CardType != kCardTypeDs || m_Edit.SuppressExtended || Block().RecordLength(ConfigRecordKind::Extended) > 0)
        return true;
    const QString text =
        QStringLiteral("The extended configuration cannot be written: its record length (%1 bytes) is not one the "
                       "card takes.\r\nWrite the basic configuration only?")
            .arg(Block().Get<ExtConfig::StructLength>());
    const int answer = ShowMessageBox({this, text, QStringLiteral("Update Card"), MessageIcon::Warning,
                                       MessageButtons::YesNo, IdNo});
    if (answer != IdYes)
        return false;
    // On Yes the working copy, the check box and the Extended button all switch to basic-only
    // before programming goes on.
    m_Edit.SuppressExtended = true;
    m_Ui->suppressExtendedCheck->setChecked(true);
    ApplyExtendedRule();
    return true;
}

// A part of an address ("192.168.1.") is refused rather than stored with zeros for the missing
// numbers: the box names the field and the focus goes back to it, with the text as typed.
bool CCardCfgDlg::AddressesAreWhole()
{
    const struct {
        QLineEdit* edit;
        const char* name;
    } fields[] = {{m_Ui->localIpEdit, "local IP address"},
                  {m_Ui->remoteIpEdit, "remote IP address"},
                  {m_Ui->gatewayIpEdit, "gateway IP address"},
                  {m_Ui->maskEdit, "IP subnet mask"}};
    for (const auto& field : fields) {
        if (IsWholeIpv4OrEmpty(field.edit->text()))
            continue;
        ShowErrorBox(this, QStringLiteral("The %1 \"%2\" is incomplete.\r\nType all four numbers, 0 to 255, "
                                          "separated by dots.")
                               .arg(QLatin1String(field.name), field.edit->text()));
        // Stops at the first incomplete field, in the order listed, and leaves its text as typed.
        field.edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// The edits that are read only here, then the checks that keep a card reachable. The first
// failing check names its control and stops the operation.
bool CCardCfgDlg::CommitAndValidate()
{
    if (!AddressesAreWhole())
        return false;
    if (!m_Ui->algorithmSpin->IsEmpty())
        Block().Set<PspAlgorithm>(LowByte(m_Ui->algorithmSpin->value()));
    // Empty beacon edits (a card without algorithm 11) keep what the card holds.
    if (!m_Ui->beaconMinSpin->IsEmpty())
        Block().Set<PspBeaconMin>(LowByte(m_Ui->beaconMinSpin->value()));
    if (!m_Ui->beaconMaxSpin->IsEmpty())
        Block().Set<PspBeaconMax>(LowByte(m_Ui->beaconMaxSpin->value()));
    auto address = [](const QLineEdit* edit) { return Ipv4AddressParse(edit->text().toLatin1().constData()); };
    Block().Set<LocalIpAddr>(address(m_Ui->localIpEdit));
    Block().Set<RemoteIpAddr>(address(m_Ui->remoteIpEdit));
    Block().Set<GatewayIpAddr>(address(m_Ui->gatewayIpEdit));
    Block().Set<SubnetMask>(address(m_Ui->maskEdit));
    // Manager MAC bytes are read only when passthru is supported; otherwise the stored address is
    // kept.
    if (Has(FeaturePassthru)) {
        MacAddress mac{};
        for (const ByteEditRow& row : m_ManagerMac)
            mac[std::size_t(row.Index)] = HexByteValue(row.Edit->text());
        Block().Set<ManagerMacAddr>(mac);
    }

    struct Check {
        bool failed;
        const char* message;
        QWidget* control;
    };
    const Ipv4Address none{};
    const bool bootp = Has(FeatureBootp);
    // Checks run in this order and only the first failure is shown. Without BOOTP support, the
    // local IP and subnet mask must be nonzero, and the remote IP only in Call Remote mode. The
    // beacon check applies on every card: algorithm 11 with minimum 5 and maximum 3 fails and
    // focuses the maximum spin.
    const Check checks[] = {
        {!bootp && Block().Get<LocalIpAddr>() == none,
         "Card does not support BOOTP/DHCP.\r\nThe local IP address must not be 0.0.0.0.", m_Ui->localIpEdit},
        {!bootp && Block().Get<RemoteIpAddr>() == none && Block().Get<ConnInitiative>() == kCallRemote,
         "Card does not support BOOTP/DHCP.\r\nFor Call Remote mode, the remote IP address\r\nmust not be 0.0.0.0.",
         m_Ui->remoteIpEdit},
        {!bootp && Block().Get<SubnetMask>() == none,
         "Card does not support BOOTP/DHCP.\r\nThe IP subnet mask must not be 0.0.0.0.", m_Ui->maskEdit},
        {Block().Get<PspAlgorithm>() == kAlgorithmWithBeacons && Block().Get<PspBeaconMax>() < Block().Get<PspBeaconMin>(),
         "For Power Save Algorithm 11, Beacon Maximum cannot be less than Beacon Minimum", m_Ui->beaconMaxSpin},
    };
    for (const Check& check : checks) {
        if (check.failed) {
            ShowErrorBox(this, QString::fromLatin1(check.message));
            // Focus moves to the failing control so the user lands on the field named in the box.
            check.control->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

} // namespace kolvra
