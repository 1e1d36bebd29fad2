/*
 * Drives the extended card configuration dialog the way a user would, and checks both what it
 * shows and what it writes back into the configuration block. Each test builds a block from
 * factory defaults plus fixed WEP keys and a mandatory access point address. It opens a fresh
 * dialog on that block through the fixture, then types, clicks or picks combo entries, and presses
 * OK or Cancel before reading the dialog's Record(). Message boxes go to a recorder instead of the
 * screen, so their text, caption and count can be checked after each step.
 */
#include "support/DialogInput.h"
#include "support/MessageBoxRecorder.h"
#include "ui/config/ByteSpinBox.h"
#include "ui/config/ExtCardCfgDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace ExtConfig;
using test::Child;
using test::Leave;
using test::MessageBoxRecorder;
using test::TypeInto;

constexpr FirmwareVersion kDs112{1, 12};

// Starts from the DS card's factory defaults and fills every WEP slot with a 40-bit key whose last
// byte grows with the slot number, so slot 3 ends in 0x17. Key index 1 is the key in use.
ConfigBlock Extended()
{
    ConfigBlock block = ConfigBlock::FactoryDefaults(kCardTypeDs, kDs112);
    block.Set<MandatoryApMac>({0x00, 0x40, 0x96, 0x01, 0x02, 0x03});
    for (int slot = 0; slot < kWepKeySlots; ++slot)
        block.SetWepKey(slot, {kWepKeyLength40, {0x10, 0x11, 0x12, 0x13, std::uint8_t(0x14 + slot)}});
    block.Set<WepKeyIndex>(1);
    block.Set<WepFlags>(0xF1); // reserved bits kept
    return block;
}

class ExtCardCfgDlgTest : public ::testing::Test {
protected:
    // Each call destroys any earlier dialog and opens a new one on the block passed in, so a test
    // can start over from the same block. The card type is always the DS type.
    CExtCardCfgDlg& Open(const ConfigBlock& block, FirmwareVersion version = kDs112)
    {
        m_Dialog = std::make_unique<CExtCardCfgDlg>(block, kCardTypeDs, version);
        test::ShowActive(*m_Dialog);
        return *m_Dialog;
    }

    template <class Widget>
    Widget* Get(const char* name)
    {
        return Child<Widget>(*m_Dialog, name);
    }
    // Builds names such as wepKey2_4 for slot 2, byte 4; both numbers count from zero.
    QLineEdit* Key(int slot, int byte) { return Get<QLineEdit>(QStringLiteral("wepKey%1_%2").arg(slot).arg(byte).toLatin1()); }
    void Choose(const char* name, int entry)
    {
        auto* combo = Get<QComboBox>(name);
        combo->setCurrentIndex(entry);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
        // the signal is raised by hand to reach the dialog's handlers.
        emit combo->activated(entry);
    }
    const ConfigBlock& Record() const { return m_Dialog->Record(); }
    // Any other focusable widget can take focus away from a field so that its leave handling runs.
    // The Cancel button is only focused through this, never clicked.
    QWidget* Elsewhere() { return Get<QWidget>("cancelButton"); }
    // Returns false when validation refused OK and left the dialog open, so a test can then check
    // the message and focus that followed.
    bool Ok()
    {
        Get<QPushButton>("okButton")->click();
        return m_Dialog->result() == QDialog::Accepted;
    }

    // Declared before the dialog, so it is destroyed after it and captures message boxes for the
    // dialog's whole life.
    MessageBoxRecorder boxes;
    std::unique_ptr<CExtCardCfgDlg> m_Dialog;
};

// ---- WEP ----

struct WepCase {
    const char* name;
    std::uint8_t slotLength;
    std::uint8_t auth;
    std::uint8_t keyIndex;
    const char* keyLength; // shown
    int checkedKey;        // -1: none
    int enabledBytes;      // of each key
    // Length expected in every slot after OK, not only in the slot of the key in use.
    std::uint8_t writtenLength;
};

class ExtCardCfgDlgWep : public ExtCardCfgDlgTest, public ::testing::WithParamInterface<WepCase> {};

TEST_P(ExtCardCfgDlgWep, KeyLengthOfTheKeyInUseDecidesWhatIsShownAndWritten)
{
    const WepCase& c = GetParam();
    ConfigBlock block = Extended();
    // Copies the key in use (slot 1 in Extended) so that only its length changes. An index above 3
    // maps to slot 0, the same mapping the dialog is expected to make.
    WepKey key = block.GetWepKey(block.Get<WepKeyIndex>() > 3 ? 0 : block.Get<WepKeyIndex>());
    block.Set<WepKeyIndex>(c.keyIndex);
    key.Length = c.slotLength;
    block.SetWepKey(c.keyIndex > 3 ? 0 : c.keyIndex, key);
    block.Set<AuthAlgorithm>(c.auth);
    Open(block);

    EXPECT_EQ(Get<QComboBox>("keyLengthCombo")->currentText(), c.keyLength);
    EXPECT_EQ(Get<QButtonGroup>("keyButtons")->checkedId(), c.checkedKey);
    EXPECT_EQ(Get<QRadioButton>("useKey1Radio")->isEnabled(), c.enabledBytes > 0);
    for (int slot = 0; slot < kWepKeySlots; ++slot)
        for (int byte = 0; byte < int(kWepKeyBytes); ++byte) {
            // Key bytes are never shown: each field holds the placeholder "**" whatever its value.
            EXPECT_EQ(Key(slot, byte)->text(), "**");
            EXPECT_EQ(Key(slot, byte)->isEnabled(), byte < c.enabledBytes) << slot << " " << byte;
        }
    ASSERT_TRUE(Ok());
    for (int slot = 0; slot < kWepKeySlots; ++slot)
        EXPECT_EQ(Record().GetWepKey(slot).Length, c.writtenLength) << slot;
    EXPECT_EQ(Record().GetWepKey(3).Bytes[4], 0x17); // key bytes never shown, never lost
    EXPECT_EQ(Record().Get<WepKeyIndex>(), c.keyIndex > 3 ? 0 : c.keyIndex);
}

// In UnknownAuthenticationMeansNone the key in use is a valid 40-bit key, but authentication value
// 3 alone makes the dialog show "0", check no key and close every byte.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ExtCardCfgDlgWep,
    ::testing::Values(WepCase{"Forty", 5, 1, 1, "40", 1, 5, 5},
                      WepCase{"OneTwentyEight", 13, 2, 2, "128", 2, 13, 13},
                      WepCase{"SevenMeansNone", 7, 1, 1, "0", -1, 0, 0},
                      WepCase{"UnknownAuthenticationMeansNone", 5, 3, 1, "0", -1, 0, 0},
                      // An index above 3 names key 1, shown checked, and becomes 0.
                      WepCase{"IndexAboveThree", 13, 1, 7, "128", 0, 13, 13}),
    [](const ::testing::TestParamInfo<WepCase>& info) { return info.param.name; });

TEST_F(ExtCardCfgDlgTest, ChoosingAKeyLengthTurnsEncryptionOnAndOpensItsBytes)
{
    ConfigBlock block = Extended();
    // With every key empty and the flags cleared, no length applies, so every key byte starts
    // closed.
    for (int slot = 0; slot < kWepKeySlots; ++slot)
        block.SetWepKey(slot, {});
    block.Set<WepFlags>(0);
    Open(block);
    EXPECT_FALSE(Key(0, 0)->isEnabled());
    // Entry 1 selects 40-bit keys. This also checks both encryption boxes and opens bytes 0 to 4
    // of every key.
    Choose("keyLengthCombo", 1);
    EXPECT_TRUE(Get<QCheckBox>("xmitEncryptedCheck")->isChecked());
    EXPECT_TRUE(Get<QCheckBox>("recvUnencryptedCheck")->isChecked());
    EXPECT_TRUE(Key(2, 4)->isEnabled());
    EXPECT_FALSE(Key(2, 5)->isEnabled());
    Get<QRadioButton>("useKey3Radio")->click();
    Choose("authCombo", 1);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Record().GetWepKey(0).Length, kWepKeyLength40);
    // The third radio button is stored as the zero-based index 2.
    EXPECT_EQ(Record().Get<WepKeyIndex>(), 2);
    // Authentication combo entry 1 is stored as 2, so entries are not written as their position.
    EXPECT_EQ(Record().Get<AuthAlgorithm>(), 2);
    // Starting from flags of 0, the two checked encryption boxes give 0x03.
    EXPECT_EQ(Record().Get<WepFlags>(), 0x03);
    // Reopens on the local block, which OK never changed; the earlier OK wrote only into the old
    // dialog's record.
    Open(block);
    Choose("keyLengthCombo", 2);
    // Going to 128-bit and then back to entry 0 shows that choosing no length clears the transmit
    // box and closes the bytes again.
    Choose("keyLengthCombo", 0);
    EXPECT_FALSE(Get<QCheckBox>("xmitEncryptedCheck")->isChecked());
    EXPECT_FALSE(Key(0, 0)->isEnabled());
}

TEST_F(ExtCardCfgDlgTest, KeyByteEditsHideTheKeyCheckWhatIsTypedAndAdvanceAlongTheKey)
{
    Open(Extended());
    QLineEdit* first = Key(1, 0);
    first->setFocus();
    // Focus empties the field so that a new byte can be typed over the hidden one.
    EXPECT_EQ(first->text(), ""); // "**" goes on entering
    Leave(Elsewhere());
    EXPECT_EQ(first->text(), "**"); // left empty: the card's byte stays

    // A single digit is not a byte. Leaving the field raises the error box, empties the field and
    // returns focus to it, and Bytes[1] keeps 0x11.
    TypeInto(Key(1, 1), "A");
    Leave(Elsewhere());
    // Lets queued events run, so that any box raised after the focus change is recorded before the
    // boxes are counted.
    QApplication::processEvents();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "WEP key fields must be two hex digits");
    EXPECT_EQ(boxes.Shown()[0].caption, "Error");
    EXPECT_EQ(Key(1, 1)->text(), "");
    EXPECT_TRUE(Key(1, 1)->hasFocus());

    // Two digits fill a byte and move focus to the next field of the same key.
    TypeInto(Key(1, 3), "c3");
    EXPECT_TRUE(Key(1, 4)->hasFocus());
    TypeInto(Key(1, 4), "FF");
    EXPECT_TRUE(Key(1, 4)->hasFocus()); // byte 5 is closed for a 40-bit key
    Leave(Elsewhere());
    ASSERT_TRUE(Ok());
    const WepKey key = Record().GetWepKey(1);
    // Byte 0 was left empty and byte 1 was refused, so both keep the card's values.
    EXPECT_EQ(key.Bytes[0], 0x10);
    EXPECT_EQ(key.Bytes[1], 0x11);
    EXPECT_EQ(key.Bytes[3], 0xC3);
    EXPECT_EQ(key.Bytes[4], 0xFF);
}

// ---- Access point addresses ----

TEST_F(ExtCardCfgDlgTest, MacBytesAdvanceAndRefuseWhatIsNotTwoHexDigits)
{
    ConfigBlock block = Extended();
    block.Set<PreferredApMac>({1, 2, 3, 4, 5, 6});
    Open(block);
    // No card offers the preferred access point yet: empty, disabled and kept.
    EXPECT_FALSE(Get<QLabel>("preferredMacLabel")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>("preferredMac0")->isEnabled());
    EXPECT_EQ(Get<QLineEdit>("preferredMac0")->text(), "");
    // Mandatory bytes are shown as two upper-case hex digits, so 0x96 appears as "96".
    EXPECT_EQ(Get<QLineEdit>("mandatoryMac2")->text(), "96");

    // Lower-case hex is accepted and is written as 0x0A.
    TypeInto(Get<QLineEdit>("mandatoryMac0"), "0a");
    EXPECT_TRUE(Get<QLineEdit>("mandatoryMac1")->hasFocus());
    // A refused WEP byte is emptied, but a refused MAC byte gets its previous text "40" back.
    TypeInto(Get<QLineEdit>("mandatoryMac1"), "1G");
    QApplication::processEvents();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "MAC byte fields must be two hex digits");
    EXPECT_EQ(Get<QLineEdit>("mandatoryMac1")->text(), "40");
    EXPECT_TRUE(Get<QLineEdit>("mandatoryMac1")->hasFocus());
    TypeInto(Get<QLineEdit>("mandatoryMac5"), "FE");
    Leave(Elsewhere());
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Record().Get<MandatoryApMac>(), (MacAddress{0x0A, 0x40, 0x96, 0x01, 0x02, 0xFE}));
    // The disabled preferred address still comes back unchanged after OK.
    EXPECT_EQ(Record().Get<PreferredApMac>(), (MacAddress{1, 2, 3, 4, 5, 6}));
}

// ---- Ad hoc mode, rates, spins ----

TEST_F(ExtCardCfgDlgTest, AdHocModeChoosesChannelOneAndOffClearsTheChannel)
{
    Open(Extended()); // ad hoc off
    // With ad hoc off, the channel, rate and power controls are disabled and no channel is
    // selected.
    EXPECT_FALSE(Get<QWidget>("channelCombo")->isEnabled());
    EXPECT_FALSE(Get<QWidget>("txRate11Check")->isEnabled());
    EXPECT_EQ(Get<QComboBox>("channelCombo")->currentIndex(), -1);
    Get<QCheckBox>("adHocEnableCheck")->click();
    EXPECT_EQ(Get<QComboBox>("channelCombo")->currentText(), "Chan 01");
    EXPECT_TRUE(Get<QWidget>("txPowerSpin")->isEnabled());
    // Entries start at channel 1, so entry 10 is written as channel 11.
    Choose("channelCombo", 10);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Record().Get<AdHocEnable>(), 1);
    EXPECT_EQ(Record().Get<OverrideChannel>(), 11);

    ConfigBlock block = Extended();
    block.Set<AdHocEnable>(1);
    block.Set<OverrideChannel>(4);
    Open(block);
    EXPECT_EQ(Get<QComboBox>("channelCombo")->currentText(), "Chan 04");
    // Turning ad hoc off empties the channel choice, and that empty choice is written as channel
    // 0.
    Get<QCheckBox>("adHocEnableCheck")->click();
    EXPECT_EQ(Get<QComboBox>("channelCombo")->currentIndex(), -1);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(Record().Get<AdHocEnable>(), 0);
    EXPECT_EQ(Record().Get<OverrideChannel>(), 0);
}

TEST_F(ExtCardCfgDlgTest, AdHocModeNeedsABasicAndATxRate)
{
    ConfigBlock block = Extended();
    block.Set<AdHocEnable>(1);
    block.Set<OverrideChannel>(3);
    block.Set<BasicRates>(0x13); // reserved bit 4 is dropped
    block.Set<TxRates>(RateBits::Rate11);
    Open(block);
    // Clicking the only checked Tx rate unchecks it and leaves none.
    Get<QCheckBox>("txRate11Check")->click();
    Get<QCheckBox>("longPreambleCheck")->click();
    EXPECT_FALSE(Ok());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "At least one Tx rate must be checked");
    EXPECT_TRUE(Get<QWidget>("txRate1Check")->hasFocus());
    // A refused OK leaves the record untouched, so the preamble click is lost.
    EXPECT_EQ(Record().Get<RfPreamble>(), 0); // nothing stored

    for (const char* name : {"basicRate1Check", "basicRate2Check"})
        Get<QCheckBox>(name)->click();
    // The Tx rates are still all unchecked, so getting the Basic message here shows that the Basic
    // rule is checked before the Tx rule.
    EXPECT_FALSE(Ok());
    EXPECT_EQ(boxes.Shown().back().text, "At least one Basic rate must be checked");
    EXPECT_TRUE(Get<QWidget>("basicRate1Check")->hasFocus());

    Get<QCheckBox>("basicRate2Check")->click();
    Get<QCheckBox>("txRate5_5Check")->click();
    ASSERT_TRUE(Ok());
    // Basic rate 2 is the only one left and is written as 0x02.
    EXPECT_EQ(Record().Get<BasicRates>(), 0x02);
    EXPECT_EQ(Record().Get<TxRates>(), RateBits::Rate5_5);

    Open(block);
    ASSERT_TRUE(Ok());
    // Even without edits, OK writes the rates back in their masked form.
    EXPECT_EQ(Record().Get<BasicRates>(), 0x03);
}

TEST_F(ExtCardCfgDlgTest, SpinsStopAtTheEndsAndOutOfRangeValuesStayUntilStepped)
{
    ConfigBlock block = Extended();
    block.Set<RestartDelay188>(200);
    block.Set<PowerDownEnable>(1);
    block.Set<PowerOffIdleTimeout>(0);
    Open(block);
    auto* txPower = Get<CByteSpinBox>("txPowerSpin");
    auto* restart = Get<CByteSpinBox>("restartDelaySpin");
    auto* idle = Get<CByteSpinBox>("idleSpin");
    // Stored values outside the spin range, 200 and 0, are shown as they are.
    EXPECT_EQ(restart->text(), "200");
    EXPECT_EQ(idle->text(), "0");
    txPower->stepBy(1);
    // Transmit power starts at its factory value of 3, so one step gives 4.
    EXPECT_EQ(txPower->value(), 4);
    txPower->stepBy(-10);
    // Stepping stops at the lower end, 0, and never goes negative.
    EXPECT_EQ(txPower->value(), 0);
    idle->stepBy(-1);
    // A step down from the out-of-range 0 lands on the minimum, 1.
    EXPECT_EQ(idle->value(), 1);
    // Unchecking power down disables the idle spin and its label, but the idle value is still
    // written.
    Get<QCheckBox>("powerDownEnableCheck")->click();
    EXPECT_FALSE(idle->isEnabled());
    EXPECT_FALSE(Get<QWidget>("secondsLabel")->isEnabled());
    ASSERT_TRUE(Ok());
    // An out-of-range value that is never stepped is written back unchanged.
    EXPECT_EQ(Record().Get<RestartDelay188>(), 200);
    EXPECT_EQ(Record().Get<TxPower>(), 0);
    EXPECT_EQ(Record().Get<PowerOffIdleTimeout>(), 1);
    EXPECT_EQ(Record().Get<PowerDownEnable>(), 0);

    Open(block);
    Get<CByteSpinBox>("restartDelaySpin")->stepBy(-1);
    ASSERT_TRUE(Ok());
    // One step down from 200 lands on the maximum, 127.
    EXPECT_EQ(Record().Get<RestartDelay188>(), 127);
}

TEST_F(ExtCardCfgDlgTest, StructureIsShownAndCancelKeepsTheBlock)
{
    ConfigBlock block = Extended();
    Open(block);
    EXPECT_EQ(Get<QLabel>("structLabel")->text(), "Config Structure:\nLength=541\nVersion=1");
    Choose("port2BaudCombo", 3);
    Get<QCheckBox>("enableApplicationCheck")->click();
    Get<QPushButton>("cancelButton")->click();
    EXPECT_EQ(m_Dialog->result(), QDialog::Rejected);
    // Cancel discards both edits; 8 is the factory value, which Extended never changes.
    EXPECT_EQ(Record().Get<Serial2Baud>(), 8);
    Open(block);
    Choose("port2BaudCombo", 3);
    Get<QCheckBox>("enableApplicationCheck")->click();
    ASSERT_TRUE(Ok());
    // Baud combo entry 3 is written as 3.
    EXPECT_EQ(Record().Get<Serial2Baud>(), 3);
    EXPECT_EQ(Record().Get<EnableApplication>(), 1);
}

} // namespace
} // namespace kolvra
