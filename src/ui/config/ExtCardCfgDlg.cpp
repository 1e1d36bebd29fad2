/*
 * Edits a card's extended configuration block. The constructor copies the block, builds the tables
 * of MAC and WEP key byte edits, and fills every control from the copy. Only after that does it
 * connect the handlers and set m_Initialised. Each handler acts only while Handling() allows it,
 * and done and the destructor set m_Ending so that leaving an edit while closing checks nothing.
 * Filling may already normalise the copy (the WEP key index and lengths, the ad hoc channel). OK
 * checks the rates first, then writes each group of controls back into m_Block, and only then
 * accepts.
 */
#include "ui/config/ExtCardCfgDlg.h"

#include "ui_ExtCardCfgDlg.h"

#include <QTimer>

namespace kolvra {

namespace {

using namespace ExtConfig;

// Indexed by the key length combo's entry (kNoKey, kKey40, kKey128), giving the key length that
// every slot stores.
constexpr std::uint8_t kKeyLengthBytes[] = {0, kWepKeyLength40, kWepKeyLength128};
constexpr int kKey40Bytes = kWepKeyLength40;
constexpr int kChannels = 11;
// Bit masks for the four rate check boxes, in the same order as m_BasicRates and m_TxRates.
constexpr std::array<std::uint8_t, 4> kRateBits = {RateBits::Rate1, RateBits::Rate2, RateBits::Rate5_5, RateBits::Rate11};
// Shown in a WEP byte edit in place of the card's byte; the card's key bytes are never put into an
// edit.
const QString kHiddenKeyByte = QStringLiteral("**");

// ORs together the masks of the checked boxes; e.g. with the first and last boxes checked the
// result is Rate1 | Rate11.
std::uint8_t RatesOf(const std::array<QCheckBox*, 4>& boxes)
{
    std::uint8_t rates = 0;
    for (std::size_t bit = 0; bit < boxes.size(); ++bit)
        if (boxes[bit]->isChecked())
            rates |= kRateBits[bit];
    return rates;
}

bool AnyChecked(const std::array<QCheckBox*, 4>& boxes)
{
    return RatesOf(boxes) != 0;
}

} // namespace

CExtCardCfgDlg::CExtCardCfgDlg(const ConfigBlock& block, std::uint8_t cardType, FirmwareVersion version,
                               QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui::ExtCardCfgDlg>()), m_Block(block), m_CardType(cardType),
      m_Version(version)
{
    m_Ui->setupUi(this);
    BuildTables();
    m_Ui->structLabel->setText(QStringLiteral("Config Structure:\nLength=%1\nVersion=%2")
                                   .arg(m_Block.Get<StructLength>())
                                   .arg(m_Block.Get<StructVersion>()));
    FillMacs();
    FillWep();
    FillPowerDown();
    FillMiscellaneous();
    FillAdHoc();
    Connect();
    m_Initialised = true;
}

CExtCardCfgDlg::~CExtCardCfgDlg()
{
    // Hidden while the controls and their handlers still exist: hiding moves the focus out of
    // an edit, and leaving an edit as the dialog goes checks nothing.
    m_Ending = true;
    hide();
}

void CExtCardCfgDlg::done(int result)
{
    // Leaving an edit as the dialog closes checks nothing.
    m_Ending = true;
    QDialog::done(result);
}

bool CExtCardCfgDlg::Has(int feature) const
{
    // Whether this card type and firmware version support the feature; this decides whether the
    // preferred access point address is shown and stored.
    return FeatureSupported(m_CardType, m_Version, feature);
}

// The MAC table (preferred, then mandatory access point, six bytes each) and the WEP key table
// (four keys of thirteen bytes); the focus advances within one address or one key.
void CExtCardCfgDlg::BuildTables()
{
    const std::pair<MacSelector, const char*> macs[] = {{kPreferred, "preferredMac%1"}, {kMandatory, "mandatoryMac%1"}};
    for (const auto& [selector, pattern] : macs) {
        for (int byte = 0; byte < 6; ++byte) {
            auto* edit = findChild<QLineEdit*>(QString::fromLatin1(pattern).arg(byte));
            // The last byte of each address gets no next edit, so typing does not run on into the
            // other address.
            auto* next = byte + 1 < 6 ? findChild<QLineEdit*>(QString::fromLatin1(pattern).arg(byte + 1)) : nullptr;
            m_MacRows.push_back({edit, selector, byte, next});
        }
    }
    for (int slot = 0; slot < kWepKeySlots; ++slot) {
        for (int byte = 0; byte < int(kWepKeyBytes); ++byte) {
            // Edits are named wepKey<slot>_<byte>; e.g. slot 2, byte 5 is "wepKey2_5".
            auto name = [slot](int index) { return QStringLiteral("wepKey%1_%2").arg(slot).arg(index); };
            auto* next = byte + 1 < int(kWepKeyBytes) ? findChild<QLineEdit*>(name(byte + 1)) : nullptr;
            m_WepRows.push_back({findChild<QLineEdit*>(name(byte)), slot, byte, next});
        }
    }
    const std::array<QRadioButton*, kWepKeySlots> keys = {m_Ui->useKey1Radio, m_Ui->useKey2Radio, m_Ui->useKey3Radio,
                                                          m_Ui->useKey4Radio};
    for (int slot = 0; slot < kWepKeySlots; ++slot)
        m_Ui->keyButtons->setId(keys[std::size_t(slot)], slot);
    m_BasicRates = {m_Ui->basicRate1Check, m_Ui->basicRate2Check, m_Ui->basicRate5_5Check, m_Ui->basicRate11Check};
    m_TxRates = {m_Ui->txRate1Check, m_Ui->txRate2Check, m_Ui->txRate5_5Check, m_Ui->txRate11Check};
}

// ---- Filling ----

void CExtCardCfgDlg::FillMacs()
{
    const bool preferred = Has(FeaturePreferredBssAp);
    m_Ui->preferredMacLabel->setEnabled(preferred);
    for (const ByteEditRow& row : m_MacRows) {
        // Without the feature these edits are disabled and empty, and StoreMacs leaves the stored
        // address alone.
        if (row.Selector == kPreferred && !preferred) {
            row.Edit->setEnabled(false);
            row.Edit->clear();
        } else {
            row.Edit->setText(HexByteText(StoredMacByte(row)));
        }
    }
}

// The four slots carry one key length, taken from the slot in use; a length other than 40 or
// 128 bits, or an unknown authentication, means no WEP.
void CExtCardCfgDlg::FillWep()
{
    // Every key byte starts hidden; only the bytes the user types replace the card's.
    for (const ByteEditRow& row : m_WepRows)
        row.Edit->setText(kHiddenKeyByte);
    // An index above 3 names no key; the card uses key 1 for it, and from here on so does the
    // record.
    const int slot = m_Block.WepKeyIndexInUse();
    m_Block.Set<WepKeyIndex>(std::uint8_t(slot));
    const std::uint8_t length = m_Block.GetWepKey(slot).Length;
    // E.g. if the slot in use has length kWepKeyLength128, kKey128 is chosen; any length other
    // than the two known ones gives kNoKey.
    KeyLengthEntry entry = length == kWepKeyLength40 ? kKey40 : length == kWepKeyLength128 ? kKey128 : kNoKey;
    const std::uint8_t auth = m_Block.Get<AuthAlgorithm>();
    if (auth != 1 && auth != 2)
        entry = kNoKey;
    // Every slot gets the chosen length, so a card whose slots had different lengths now holds a
    // single length.
    for (int each = 0; each < kWepKeySlots; ++each) {
        WepKey key = m_Block.GetWepKey(each);
        key.Length = kKeyLengthBytes[entry];
        m_Block.SetWepKey(each, key);
    }
    // Authentication 2 selects the second entry and any other value the first; StoreWep writes the
    // index plus one back.
    m_Ui->authCombo->setCurrentIndex(auth == 2 ? 1 : 0);
    m_Ui->keyLengthCombo->setCurrentIndex(entry);
    m_Ui->xmitEncryptedCheck->setChecked(m_Block.Bits<WepFlags>(WepFlagBits::EncryptTx));
    m_Ui->recvUnencryptedCheck->setChecked(m_Block.Bits<WepFlags>(WepFlagBits::RejectUnencrypted));
    // With no WEP, no key radio is checked, and StoreWep then keeps the stored key index.
    CheckInGroup(m_Ui->keyButtons, entry != kNoKey ? m_Ui->keyButtons->button(slot) : nullptr);
    ApplyKeyFieldRule();
}

void CExtCardCfgDlg::FillPowerDown()
{
    m_Ui->powerDownEnableCheck->setChecked(m_Block.Get<PowerDownEnable>() != 0);
    const std::pair<CByteSpinBox*, std::uint8_t> spins[] = {{m_Ui->offSpin, m_Block.Get<PowerOffTimeout>()},
                                                             {m_Ui->onSpin, m_Block.Get<MinPowerOnTime>()},
                                                             {m_Ui->idleSpin, m_Block.Get<PowerOffIdleTimeout>()}};
    for (const auto& [spin, value] : spins) {
        spin->SetStepRange(1, 255, false);
        spin->SetByte(value);
    }
    ApplyPowerDownRule();
}

void CExtCardCfgDlg::FillMiscellaneous()
{
    m_Ui->restartDelaySpin->SetStepRange(36, 127, false);
    m_Ui->restartDelaySpin->SetByte(m_Block.Get<RestartDelay188>());
    const int baud = m_Block.Get<Serial2Baud>();
    // A baud index beyond the combo's entries shows no selection, and StoreNumbers then keeps the
    // stored value.
    m_Ui->port2BaudCombo->setCurrentIndex(baud < m_Ui->port2BaudCombo->count() ? baud : -1);
    // A preamble value of 0 means the long preamble; any other value leaves the box unchecked.
    m_Ui->longPreambleCheck->setChecked(m_Block.Get<RfPreamble>() == 0);
    m_Ui->enableApplicationCheck->setChecked(m_Block.Get<EnableApplication>() != 0);
}

void CExtCardCfgDlg::FillAdHoc()
{
    const bool adHoc = m_Block.Get<AdHocEnable>() != 0;
    m_Ui->adHocEnableCheck->setChecked(adHoc);
    m_Ui->txPowerSpin->SetStepRange(0, 4, false);
    m_Ui->txPowerSpin->SetByte(m_Block.Get<TxPower>());
    // Ad hoc needs a channel: if ad hoc is on with channel 0, the channel becomes 1; if ad hoc is
    // off, the channel is always cleared to 0.
    if (adHoc && m_Block.Get<OverrideChannel>() == 0)
        m_Block.Set<OverrideChannel>(1);
    if (!adHoc)
        m_Block.Set<OverrideChannel>(0);
    SelectChannel();
    for (std::size_t bit = 0; bit < kRateBits.size(); ++bit) {
        m_BasicRates[bit]->setChecked(m_Block.Get<BasicRates>() & kRateBits[bit]);
        m_TxRates[bit]->setChecked(m_Block.Get<TxRates>() & kRateBits[bit]);
    }
    ApplyAdHocRule();
}

void CExtCardCfgDlg::SelectChannel()
{
    const int channel = m_Block.Get<OverrideChannel>();
    // Channels 1 to 11 are combo entries 0 to 10; e.g. channel 6 selects entry 5, while 0 or 12
    // selects nothing.
    m_Ui->channelCombo->setCurrentIndex(channel >= 1 && channel <= kChannels ? channel - 1 : -1);
}

std::uint8_t CExtCardCfgDlg::StoredMacByte(const ByteEditRow& row) const
{
    const MacAddress mac = row.Selector == kPreferred ? m_Block.Get<PreferredApMac>() : m_Block.Get<MandatoryApMac>();
    // Index runs from 0 to 5, as BuildTables created the rows.
    return mac[std::size_t(row.Index)];
}

// ---- Rules ----

void CExtCardCfgDlg::ApplyAdHocRule()
{
    const bool adHoc = m_Ui->adHocEnableCheck->isChecked();
    SetEnabled({m_Ui->txPowerSpin, m_Ui->txPowerLabel, m_Ui->channelCombo, m_Ui->channelLabel, m_Ui->basicLabel,
                m_Ui->txLabel},
               adHoc);
    for (std::size_t bit = 0; bit < kRateBits.size(); ++bit)
        SetEnabled({m_BasicRates[bit], m_TxRates[bit]}, adHoc);
}

void CExtCardCfgDlg::ApplyPowerDownRule()
{
    SetEnabled({m_Ui->secondsLabel, m_Ui->onSpin, m_Ui->onLabel, m_Ui->offSpin, m_Ui->offLabel, m_Ui->idleSpin,
                m_Ui->idleLabel},
               m_Ui->powerDownEnableCheck->isChecked());
}

void CExtCardCfgDlg::ApplyKeyFieldRule()
{
    const int entry = m_Ui->keyLengthCombo->currentIndex();
    // The key radios follow the length combo. With a 40-bit key only the first kKey40Bytes bytes
    // of each key can be edited; with a 128-bit key all of them can.
    for (QAbstractButton* radio : m_Ui->keyButtons->buttons())
        radio->setEnabled(entry != kNoKey);
    for (const ByteEditRow& row : m_WepRows)
        row.Edit->setEnabled(entry == kKey128 || (entry == kKey40 && row.Index < kKey40Bytes));
}

// ---- Handlers ----

void CExtCardCfgDlg::Connect()
{
    // Applies the same channel rule as FillAdHoc to the block straight away, so that SelectChannel
    // shows the result.
    connect(m_Ui->adHocEnableCheck, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked && m_Block.Get<OverrideChannel>() == 0)
            m_Block.Set<OverrideChannel>(1);
        if (!checked)
            m_Block.Set<OverrideChannel>(0);
        SelectChannel();
        ApplyAdHocRule();
    });
    connect(m_Ui->powerDownEnableCheck, &QCheckBox::clicked, this, [this] { ApplyPowerDownRule(); });
    // Changing the authentication only reapplies the key field rule, which itself depends only on
    // the length combo.
    connect(m_Ui->authCombo, &QComboBox::activated, this, [this] { ApplyKeyFieldRule(); });
    connect(m_Ui->keyLengthCombo, &QComboBox::activated, this, [this](int entry) {
        // Choosing a key turns encryption on both ways; choosing none turns it off.
        m_Ui->xmitEncryptedCheck->setChecked(entry != kNoKey);
        m_Ui->recvUnencryptedCheck->setChecked(entry != kNoKey);
        ApplyKeyFieldRule();
    });
    connect(m_Ui->okButton, &QPushButton::clicked, this, &CExtCardCfgDlg::accept);
    connect(m_Ui->cancelButton, &QPushButton::clicked, this, &CExtCardCfgDlg::reject);
    ConnectMacs();
    ConnectWepKeys();
}

void CExtCardCfgDlg::ConnectMacs()
{
    for (const ByteEditRow& row : m_MacRows) {
        OnFocusIn(row.Edit, [this, edit = row.Edit] {
            // Selecting waits until the focus change has finished, so the click that brought the
            // focus does not undo the selection.
            if (Handling())
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        });
        connect(row.Edit, &QLineEdit::textEdited, this, [this, row] { if (Handling()) AdvanceWhenFull(row); });
        connect(row.Edit, &QLineEdit::editingFinished, this, [this, row] { if (Handling()) OnMacLeft(row); });
    }
}

void CExtCardCfgDlg::ConnectWepKeys()
{
    for (const ByteEditRow& row : m_WepRows) {
        OnFocusIn(row.Edit, [this, edit = row.Edit] { if (Handling()) OnWepEntered(edit); });
        connect(row.Edit, &QLineEdit::textEdited, this, [this, row] { if (Handling()) AdvanceWhenFull(row); });
        connect(row.Edit, &QLineEdit::editingFinished, this, [this, edit = row.Edit] { if (Handling()) OnWepLeft(edit); });
    }
}

void CExtCardCfgDlg::OnMacLeft(const ByteEditRow& row)
{
    // A refused byte gets the stored byte back rather than the typed text, and the focus returns
    // to the edit.
    if (IsTwoHexDigits(row.Edit->text()))
        return;
    ShowErrorBox(this, QStringLiteral("MAC byte fields must be two hex digits"));
    RefuseEdit(row.Edit, HexByteText(StoredMacByte(row)));
}

void CExtCardCfgDlg::OnWepEntered(QLineEdit* edit)
{
    // Entering a hidden byte empties it for typing; a byte the user already typed is kept and
    // selected.
    if (edit->text() == kHiddenKeyByte)
        edit->clear();
    QTimer::singleShot(0, edit, &QLineEdit::selectAll);
}

void CExtCardCfgDlg::OnWepLeft(QLineEdit* edit)
{
    // Left empty, the card's byte stays and is hidden again.
    if (edit->text().isEmpty()) {
        edit->setText(kHiddenKeyByte);
        return;
    }
    if (IsTwoHexDigits(edit->text()))
        return;
    ShowErrorBox(this, QStringLiteral("WEP key fields must be two hex digits"));
    // A refused key byte is emptied; if it is left empty again, it is hidden once more and the
    // card's byte stays.
    RefuseEdit(edit, QString());
}

// ---- OK ----

void CExtCardCfgDlg::accept()
{
    // A failed rate check keeps the dialog open and leaves the block untouched.
    if (!CheckRates())
        return;
    StoreMacs();
    StoreWep();
    StoreNumbers();
    StoreAdHoc();
    QDialog::accept();
}

bool CExtCardCfgDlg::CheckRates()
{
    // Rates matter only with ad hoc on; otherwise all of their boxes may be clear.
    if (!m_Ui->adHocEnableCheck->isChecked())
        return true;
    if (!AnyChecked(m_BasicRates)) {
        ShowErrorBox(this, QStringLiteral("At least one Basic rate must be checked"));
        m_BasicRates[0]->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!AnyChecked(m_TxRates)) {
        ShowErrorBox(this, QStringLiteral("At least one Tx rate must be checked"));
        m_TxRates[0]->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

void CExtCardCfgDlg::StoreMacs()
{
    MacAddress preferred = m_Block.Get<PreferredApMac>();
    MacAddress mandatory = m_Block.Get<MandatoryApMac>();
    for (const ByteEditRow& row : m_MacRows) {
        // Without the preferred access point feature its address is not shown and stays as it is.
        if (row.Selector == kPreferred && !Has(FeaturePreferredBssAp))
            continue;
        MacAddress& mac = row.Selector == kPreferred ? preferred : mandatory;
        // HexByteValue reads the leading hex digits of the edit's text; an empty edit gives 0.
        mac[std::size_t(row.Index)] = HexByteValue(row.Edit->text());
    }
    m_Block.Set<PreferredApMac>(preferred);
    m_Block.Set<MandatoryApMac>(mandatory);
}

void CExtCardCfgDlg::StoreWep()
{
    // Combo index i is stored as authentication i + 1, the reverse of FillWep's mapping.
    if (m_Ui->authCombo->currentIndex() >= 0)
        m_Block.Set<AuthAlgorithm>(std::uint8_t(m_Ui->authCombo->currentIndex() + 1));
    // When no key length is selected (index -1), the first entry's length is used.
    const std::uint8_t length = kKeyLengthBytes[std::max(0, m_Ui->keyLengthCombo->currentIndex())];
    for (int slot = 0; slot < kWepKeySlots; ++slot) {
        WepKey key = m_Block.GetWepKey(slot);
        key.Length = length;
        m_Block.SetWepKey(slot, key);
    }
    for (const ByteEditRow& row : m_WepRows) {
        const QString text = row.Edit->text();
        // Hidden or empty bytes keep the card's value; only bytes the user typed overwrite it.
        if (text == kHiddenKeyByte || text.isEmpty())
            continue;
        WepKey key = m_Block.GetWepKey(row.Selector);
        key.Bytes[std::size_t(row.Index)] = HexByteValue(text);
        m_Block.SetWepKey(row.Selector, key);
    }
    const int chosen = m_Ui->keyButtons->checkedId();
    // A value of -1 (no key radio checked, as with no WEP) keeps the stored index.
    if (chosen >= 0)
        m_Block.Set<WepKeyIndex>(std::uint8_t(chosen));
    m_Block.SetBits<WepFlags>(WepFlagBits::EncryptTx, m_Ui->xmitEncryptedCheck->isChecked());
    m_Block.SetBits<WepFlags>(WepFlagBits::RejectUnencrypted, m_Ui->recvUnencryptedCheck->isChecked());
}

void CExtCardCfgDlg::StoreNumbers()
{
    m_Block.Set<PowerDownEnable>(FlagByte(m_Block.Get<PowerDownEnable>(), m_Ui->powerDownEnableCheck->isChecked()));
    m_Block.Set<PowerOffTimeout>(LowByte(m_Ui->offSpin->value()));
    m_Block.Set<MinPowerOnTime>(LowByte(m_Ui->onSpin->value()));
    m_Block.Set<PowerOffIdleTimeout>(LowByte(m_Ui->idleSpin->value()));
    m_Block.Set<RestartDelay188>(LowByte(m_Ui->restartDelaySpin->value()));
    if (m_Ui->port2BaudCombo->currentIndex() >= 0)
        m_Block.Set<Serial2Baud>(std::uint8_t(m_Ui->port2BaudCombo->currentIndex()));
    // "Long RF Preamble" is the preamble value 0; a value other than 0 or 1 stays until the box changes.
    const bool longPreamble = m_Ui->longPreambleCheck->isChecked();
    // E.g. a stored 3 with the box unchecked stays 3; checking the box writes 0, and unchecking it
    // over a stored 0 writes 1.
    if (longPreamble != (m_Block.Get<RfPreamble>() == 0))
        m_Block.Set<RfPreamble>(longPreamble ? 0 : 1);
    m_Block.Set<EnableApplication>(
        FlagByte(m_Block.Get<EnableApplication>(), m_Ui->enableApplicationCheck->isChecked()));
    m_Block.Set<AdHocEnable>(FlagByte(m_Block.Get<AdHocEnable>(), m_Ui->adHocEnableCheck->isChecked()));
    m_Block.Set<TxPower>(LowByte(m_Ui->txPowerSpin->value()));
}

void CExtCardCfgDlg::StoreAdHoc()
{
    // A channel beyond the list (as a card may hold) stays until another one is chosen.
    if (!m_Ui->adHocEnableCheck->isChecked())
        m_Block.Set<OverrideChannel>(0);
    else if (m_Ui->channelCombo->currentIndex() >= 0)
        m_Block.Set<OverrideChannel>(std::uint8_t(m_Ui->channelCombo->currentIndex() + 1));
    // Both rate bytes are written even with ad hoc off, taken from whichever boxes are checked.
    m_Block.Set<BasicRates>(RatesOf(m_BasicRates));
    m_Block.Set<TxRates>(RatesOf(m_TxRates));
}

} // namespace kolvra
