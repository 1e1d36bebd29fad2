/*
 * Drives the card-configuration dialog through its widgets, found by object name. The tests cover
 * which controls each firmware version offers, how edits are checked when focus leaves them, which
 * record bytes each click writes, the checks run by Program, Save and Summary, and round trips
 * that must keep every byte. Card() builds a known record, and RecordingSeams stands in for the
 * dialog's services so tests can see what it handed out. MessageBoxRecorder captures each box and
 * answers it from a queue. The fixture saves the process-wide Options and puts them back around
 * each test.
 */
#include "app/Options.h"
#include "support/DialogInput.h"
#include "support/MessageBoxRecorder.h"
#include "ui/config/ByteSpinBox.h"
#include "ui/config/CardCfgDlg.h"
#include "ui/config/CardCfgDlgEditor.h"
#include "ui/config/ExtCardCfgDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using namespace CardConfig;
using test::Child;
using test::Leave;
using test::MessageBoxRecorder;
using test::TypeInto;

constexpr FirmwareVersion kFh505{5, 5};  // 1/2 Mbit card with every basic feature but 7 and 18
constexpr FirmwareVersion kDs112{1, 12}; // 11 Mbit card with the manager MAC address

// Starts from the factory defaults for the type and version, then sets values tests look for:
// DhcpFlags with DhcpInUse and low bits 3 selects option-11 entry 3, and ConnFlags 0x05 selects
// group-name entry 5, as the DHCP rule test expects.
CardConfigEdit Card(std::uint8_t cardType, FirmwareVersion version)
{
    CardConfigEdit edit;
    edit.CardType = cardType;
    edit.Version = version;
    edit.Record = ConfigBlock::FactoryDefaults(cardType, version);
    edit.Record.Set<UnitName>("KIOSK-07");
    edit.Record.Set<EssId>("ZEPHRA-NET");
    edit.Record.Set<DhcpFlags>(DhcpFlagBits::DhcpInUse | 3);
    edit.Record.Set<ConnFlags>(0x05);
    edit.Record.Set<ManagerMacAddr>({0x00, 0x20, 0xA6, 0x11, 0x22, 0x33});
    return edit;
}

// One object implements all four service interfaces and keeps a copy of each record it is given.
// Restore refuses by returning false unless restoreWith is set, in which case it overwrites the
// dialog's record.
struct RecordingSeams : ConfigFileSaver, ConfigFileRestorer, ConfigSummaryViewer, CautionViewer {
    void Save(QWidget*, const CardConfigEdit& edit) override { saved.push_back(edit.Record); }
    bool Restore(QWidget*, CardConfigEdit& edit) override
    {
        if (!restoreWith)
            return false;
        edit.Record = *restoreWith;
        return true;
    }
    void Show(QWidget*, const CardConfigEdit& edit) override { summarised.push_back(edit.Record); }
    void Show(QWidget*, bool extendedConfig) override { cautions.push_back(extendedConfig); }

    CardCfgDlgSeams Seams()
    {
        // The same object fills the saver, restorer, summary and caution slots, and the lambda
        // counts beep calls so the escape-character test can count warnings.
        return {this, this, this, this, [this] { ++beeps; }};
    }

    // Records passed to Save and to the summary Show, in call order.
    std::vector<ConfigBlock> saved;
    std::vector<ConfigBlock> summarised;
    // The extendedConfig flag of each caution-window request.
    std::vector<bool> cautions;
    // Empty means Restore refuses and nothing changes.
    std::optional<ConfigBlock> restoreWith;
    int beeps = 0;
};

class CardCfgDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options() is shared by the whole process, so it is copied before any change. With the
        // caution window off most tests see no caution request, and with PriceCheckerWarnings on
        // the Direct-format warning can appear.
        m_SavedOptions = Options();
        Options().CautionWindow = false;
        Options().PriceCheckerWarnings = true;
    }
    void TearDown() override { Options() = m_SavedOptions; }

    CCardCfgDlg& Open(const CardConfigEdit& edit)
    {
        // Replaces any earlier dialog, which destroys it. With m_NoSeams the dialog gets no
        // services at all. The dialog is shown active because its edits are checked when focus
        // leaves them.
        m_Dialog = std::make_unique<CCardCfgDlg>(edit, m_NoSeams ? CardCfgDlgSeams{} : seams.Seams());
        test::ShowActive(*m_Dialog);
        return *m_Dialog;
    }

    template <class Widget>
    Widget* Get(const char* name)
    {
        return Child<Widget>(*m_Dialog, name);
    }
    QLineEdit* Edit(const char* name) { return Get<QLineEdit>(name); }
    void Click(const char* name) { Get<QAbstractButton>(name)->click(); }
    // The dialog's working copy: it holds only what has been stored, not text still sitting in an
    // edit.
    const ConfigBlock& Record() const { return m_Dialog->Edited().Record; }
    // Moving focus onto the cancel button, without clicking it, makes the focused edit run its
    // leave check.
    QWidget* Elsewhere() { return Get<QWidget>("cancelButton"); }

    // Presses "Program Card and Exit" and answers "Update Card" with answer.
    void Program(int answer = IdOk)
    {
        // The answer is queued before the click because the Update Card box comes up during it.
        boxes.QueueAnswers({answer});
        Click("programButton");
    }

    // Lives for the whole test, so boxes pile up across several Open calls, as the beacon test's
    // counts rely on.
    MessageBoxRecorder boxes;
    RecordingSeams seams;
    bool m_NoSeams = false;
    std::unique_ptr<CCardCfgDlg> m_Dialog;

private:
    ProcessOptions m_SavedOptions;
};

// ---- What each card is offered ----

struct Offer {
    // One row per firmware boundary: whether each control is enabled, whether the beacon spins are
    // empty, the number of diversity entries, the group-name caption, and where the algorithm spin
    // goes from 10.
    const char* name;
    std::uint8_t cardType;
    FirmwareVersion version;
    bool dhcp, closeSocket, flashEssId, managerMac, extended, beacons;
    int diversityEntries;
    const char* groupLabel;
    int algorithmAfterTen; // stepping up from 10
};

class CardCfgDlgOffers : public CardCfgDlgTest, public ::testing::WithParamInterface<Offer> {};

TEST_P(CardCfgDlgOffers, ControlsListsAndCaptionsFollowTheFirmwareFeatures)
{
    // The ESS ID is emptied because the flash box is enabled only while it is empty. Power save is
    // on, so the algorithm spin is live. One step up from 10 reaches 11 on cards with beacon
    // limits and wraps to 1 on the others.
    const Offer& offer = GetParam();
    CardConfigEdit edit = Card(offer.cardType, offer.version);
    edit.Record.Set<EssId>("");
    edit.Record.Set<PowerMode>(1);
    edit.Record.Set<PspAlgorithm>(10);
    Open(edit);

    EXPECT_EQ(Get<QCheckBox>("dhcpEnableCheck")->isEnabled(), offer.dhcp);
    EXPECT_EQ(Get<QComboBox>("option11Combo")->isEnabled(), offer.dhcp);
    EXPECT_EQ(Edit("dhcpTimeoutEdit")->isEnabled(), offer.dhcp);
    EXPECT_EQ(Get<QCheckBox>("closeSocketCheck")->isEnabled(), offer.closeSocket);
    EXPECT_EQ(Get<QCheckBox>("flashEssIdCheck")->isEnabled(), offer.flashEssId);
    EXPECT_EQ(Edit("managerMac0")->isEnabled(), offer.managerMac);
    EXPECT_EQ(Get<QLabel>("managerMacLabel")->isEnabled(), offer.managerMac);
    EXPECT_EQ(Get<QPushButton>("extendedButton")->isEnabled(), offer.extended);
    EXPECT_EQ(Get<QCheckBox>("suppressExtendedCheck")->isEnabled(), offer.extended);
    EXPECT_EQ(Get<CByteSpinBox>("beaconMinSpin")->IsEmpty(), !offer.beacons);
    EXPECT_EQ(Get<QLabel>("groupNameLabel")->text(), offer.groupLabel);
    auto* diversity = Get<QComboBox>("diversityCombo");
    ASSERT_EQ(diversity->count(), offer.diversityEntries);
    EXPECT_EQ(diversity->itemText(0), "0 - Primary");
    EXPECT_EQ(diversity->itemText(1), "1 - Both");
    if (offer.diversityEntries == 3) {
        EXPECT_EQ(diversity->itemText(2), "3 - Secondary");
    }
    auto* algorithm = Get<CByteSpinBox>("algorithmSpin");
    algorithm->stepBy(1);
    EXPECT_EQ(algorithm->value(), offer.algorithmAfterTen);
}

// Neighbouring versions pin each feature's first version. DHCP appears between 1.1 and 4.40 and
// the flash box at 4.43. The close-socket box and the option-77 caption appear at 4.69. Type 1
// cards have the extended button, three diversity entries and no beacons, and 1.11 differs from
// 1.12 only in the manager MAC.
INSTANTIATE_TEST_SUITE_P(
    FeatureBoundaries, CardCfgDlgOffers,
    ::testing::Values(
        // name, type, version, dhcp, close, flash, mac, ext, beacons, diversity, group label, algorithm
        Offer{"Fh101", 0, {1, 1}, false, false, false, false, false, false, 2, "Option 60 Group Name", 1},
        Offer{"Fh440", 0, {4, 40}, true, false, false, false, false, true, 2, "Option 60 Group Name", 11},
        Offer{"Fh443", 0, {4, 43}, true, false, true, false, false, true, 2, "Option 60 Group Name", 11},
        Offer{"Fh469", 0, {4, 69}, true, true, true, false, false, true, 2, "Option 77 Group Name", 11},
        Offer{"Ds111", 1, {1, 11}, true, true, true, false, true, false, 3, "Option 77 Group Name", 1},
        Offer{"Ds112", 1, {1, 12}, true, true, true, true, true, false, 3, "Option 77 Group Name", 1}),
    [](const ::testing::TestParamInfo<Offer>& info) { return info.param.name; });

TEST_F(CardCfgDlgTest, DhcpGroupOfACardWithoutDhcpShowsNothingAndKeepsTheFlags)
{
    // Version 4.39 sits just below the first DHCP version in the table. Card() still sets the DHCP
    // flags: the controls show them off, but Program writes the record back unchanged, so the
    // hidden flags survive.
    CardConfigEdit edit = Card(0, {4, 39});
    Open(edit);
    EXPECT_FALSE(Get<QCheckBox>("dhcpEnableCheck")->isChecked());
    EXPECT_EQ(Edit("dhcpTimeoutEdit")->text(), "0");
    EXPECT_EQ(Get<QComboBox>("option11Combo")->currentIndex(), 0);
    EXPECT_FALSE(Get<QLabel>("groupNameLabel")->isEnabled());
    EXPECT_FALSE(Get<QCheckBox>("replaceRemoteIpCheck")->isEnabled());
    EXPECT_EQ(Get<QCheckBox>("replaceRemoteIpCheck")->text(), "Replace static remote IP with BOOTP/DHCP server IP");
    Program();
    EXPECT_EQ(Record(), edit.Record);
}

TEST_F(CardCfgDlgTest, ExtendedRecordThatCannotBeCarriedWholeIsNotOfferedForEditing)
{
    // Neither length is taken for the extended record, so its button stays disabled while the
    // suppress box remains usable.
    for (std::uint16_t length : {540, 1041}) {
        CardConfigEdit edit = Card(kCardTypeDs, kDs112);
        edit.Record.Set<ExtConfig::StructLength>(length);
        Open(edit);
        EXPECT_FALSE(Get<QWidget>("extendedButton")->isEnabled()) << length;
        EXPECT_TRUE(Get<QWidget>("suppressExtendedCheck")->isEnabled());
    }
}

// ---- Edits checked on leaving ----

struct EditCase {
    // Names the edit, the text typed, the expected box, the text shown afterwards, and the record
    // offset and bytes that must follow.
    const char* edit;
    const char* typed;
    const char* box;    // nullptr: accepted
    const char* shown;  // the edit's text afterwards
    std::size_t offset; // the field's bytes
    std::vector<std::uint8_t> bytes;
};

class CardCfgDlgEdits : public CardCfgDlgTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(CardCfgDlgEdits, AcceptedValuesAreStoredAndRefusedOnesPutTheStoredValueBack)
{
    const EditCase& c = GetParam();
    CardConfigEdit edit = Card(kCardTypeDs, kDs112);
    // ConnInitiative 2 is Call Remote, so the retry edit can take focus. After typing, focus is
    // moved away unless it has already moved, and processEvents lets the leave check finish.
    edit.Record.Set<ConnInitiative>(2); // Call Remote: the retry edit is enabled
    Open(edit);
    QLineEdit* field = Edit(c.edit);
    TypeInto(field, QString::fromLatin1(c.typed));
    if (field->hasFocus()) // a full manager MAC byte has moved on by itself
        Leave(Elsewhere());
    QApplication::processEvents();

    if (c.box == nullptr) {
        // gtest evaluates the streamed message only when the check fails, so Shown()[0] is read
        // only when a box exists.
        EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text.toStdString();
    } else {
        // A refused value shows exactly one Error box, keeps focus in the field and restores the
        // stored value in the record.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, c.box);
        EXPECT_EQ(boxes.Shown()[0].caption, "Error");
        EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Error);
        EXPECT_TRUE(field->hasFocus());
    }
    EXPECT_EQ(field->text(), c.shown);
    // Raw bytes are compared, so multi-byte fields show their order. The default port 8000 is
    // 0x1F40 and is stored as 40 1F, low byte first.
    const std::vector<std::uint8_t> stored(Record().Data() + c.offset, Record().Data() + c.offset + c.bytes.size());
    EXPECT_EQ(stored, c.bytes);
}

const char* const kPortBox = "The TCP/UDP port must be a decimal number between 1 and 65535";
const char* const kRetryBox = "The connection retry value must be between 100 and 65535 milliseconds";
const char* const kDhcpBox = "The DHCP response timeout value must be between 0 and 255 seconds";
const char* const kUnitNameBox = "Unit Name must be 15 characters or less";
const char* const kEscapeBox = "The Command Escape Character must be a hexadecimal number between 02 and 7F";
const char* const kMacBox = "MAC byte fields must be two hex digits";
const char* const kPrefixBox = "You must specify a single character for the Message Prefix Character.";

// Refused entries leave the defaults in place: port 8000, retry 1000 (E8 03), DHCP timeout 10,
// escape 05 and prefix '#'. A single escape digit is padded to "05", but a single manager MAC
// digit is refused. The sixteen-letter unit name is cut at 15, so byte 29, just past the 15
// characters from offset 14, stays 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, CardCfgDlgEdits,
    ::testing::Values(
        EditCase{"portEdit", "1", nullptr, "1", 61, {0x01, 0x00}},
        EditCase{"portEdit", "65535", nullptr, "65535", 61, {0xFF, 0xFF}},
        EditCase{"portEdit", "0", kPortBox, "8000", 61, {0x40, 0x1F}},
        EditCase{"portEdit", "65536", kPortBox, "8000", 61, {0x40, 0x1F}},
        EditCase{"portEdit", "", kPortBox, "8000", 61, {0x40, 0x1F}},
        EditCase{"portEdit", "8x0", nullptr, "80", 61, {80, 0x00}}, // the letter cannot be typed
        EditCase{"retryEdit", "100", nullptr, "100", 85, {100, 0x00}},
        EditCase{"retryEdit", "99", kRetryBox, "1000", 85, {0xE8, 0x03}},
        EditCase{"retryEdit", "70000", kRetryBox, "1000", 85, {0xE8, 0x03}},
        EditCase{"dhcpTimeoutEdit", "0", nullptr, "0", 90, {0}},
        EditCase{"dhcpTimeoutEdit", "255", nullptr, "255", 90, {255}},
        EditCase{"dhcpTimeoutEdit", "256", kDhcpBox, "10", 90, {10}},
        EditCase{"unitNameEdit", "ABCDEFGHIJKLMNO", nullptr, "ABCDEFGHIJKLMNO", 14,
                 {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0}},
        // Typing stops at 15 characters.
        EditCase{"unitNameEdit", "ABCDEFGHIJKLMNOP", nullptr, "ABCDEFGHIJKLMNO", 29, {0}},
        EditCase{"escapeEdit", "05", nullptr, "05", 83, {0x05}},
        EditCase{"escapeEdit", "5", nullptr, "05", 83, {0x05}},
        EditCase{"escapeEdit", "01", kEscapeBox, "05", 83, {0x05}},
        EditCase{"escapeEdit", "80", kEscapeBox, "05", 83, {0x05}},
        EditCase{"escapeEdit", "", kEscapeBox, "05", 83, {0x05}},
        EditCase{"escapeEdit", "G5", kEscapeBox, "05", 83, {0x05}},
        EditCase{"prefixEdit", "!", nullptr, "!", 92, {'!'}},
        EditCase{"prefixEdit", "", kPrefixBox, "", 92, {'#'}}, // the typed text stays
        EditCase{"managerMac1", "1G", kMacBox, "20", 45, {0x00, 0x20}},
        EditCase{"managerMac1", "7", kMacBox, "20", 45, {0x00, 0x20}},
        EditCase{"essIdEdit", "AP-1", nullptr, "AP-1", 95, {'A', 'P', '-', '1', 0, 0, 0}}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(CardCfgDlgTest, ManagerMacBytesAreStoredOnlyByTheCommitStep)
{
    // Leaving byte 5 keeps the record at 0x33; only the commit run by Program writes AB.
    Open(Card(kCardTypeDs, kDs112));
    TypeInto(Edit("managerMac5"), "ab");
    Leave(Elsewhere());
    EXPECT_EQ(Record().Get<ManagerMacAddr>()[5], 0x33);
    Program();
    EXPECT_EQ(Record().Get<ManagerMacAddr>(), (MacAddress{0x00, 0x20, 0xA6, 0x11, 0x22, 0xAB}));
}

TEST_F(CardCfgDlgTest, TwoCharactersInAManagerMacByteMoveTheFocusToTheNextByte)
{
    // The second character moves focus on to the next byte, and no box is raised for the move.
    Open(Card(kCardTypeDs, kDs112));
    TypeInto(Edit("managerMac0"), "1E");
    EXPECT_TRUE(Edit("managerMac1")->hasFocus());
    TypeInto(Edit("managerMac5"), "FF");
    EXPECT_TRUE(Edit("managerMac5")->hasFocus()); // the last byte has none to move to
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(CardCfgDlgTest, EssIdWithALeadingSpaceIsWarnedAboutAndStoredAnyway)
{
    // The warning is a Warning box rather than an Error box, and the text is still stored with its
    // space.
    Open(Card(kCardTypeDs, kDs112));
    TypeInto(Edit("essIdEdit"), " lobby");
    Leave(Elsewhere());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "The ESS ID contains a leading space.\nThis is legal but not recommended.");
    EXPECT_EQ(boxes.Shown()[0].caption, "Warning");
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(Record().Get<EssId>(), " lobby");
}

// The card's field holds 32 characters: the edit takes no more, so nothing is cut unseen.
TEST_F(CardCfgDlgTest, EssIdTakesAtMostThirtyTwoCharacters)
{
    Open(Card(kCardTypeDs, kDs112));
    // These 36 characters reach the record as the first 32.
    const QString typed = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    TypeInto(Edit("essIdEdit"), typed);
    EXPECT_EQ(Edit("essIdEdit")->text(), typed.left(32));
    Leave(Elsewhere());
    EXPECT_EQ(Record().Get<EssId>(), typed.left(32).toStdString());
}

TEST_F(CardCfgDlgTest, ClearingTheEssIdOffersTheFlashBroadcastBox)
{
    // Card() set a non-empty ESS ID, so the box starts disabled. Clearing the ID enables it, and a
    // click sets CaptureBroadcastEssId in DhcpFlags.
    Open(Card(kCardTypeDs, kDs112));
    auto* flash = Get<QCheckBox>("flashEssIdCheck");
    EXPECT_FALSE(flash->isEnabled());
    TypeInto(Edit("essIdEdit"), "");
    EXPECT_TRUE(flash->isEnabled());
    flash->click();
    EXPECT_TRUE(Record().Bits<DhcpFlags>(DhcpFlagBits::CaptureBroadcastEssId));
}

TEST_F(CardCfgDlgTest, SixteenCharacterNameFromTheCardIsShownWholeAndKeptUntilEdited)
{
    // A 16-character name read from the card is shown whole, past the edit's 15-character rule.
    // Passing through the field unchanged raises no box. Once the text is edited the rule applies:
    // leaving shows the Unit Name box, focus stays, and the record keeps the card's name.
    CardConfigEdit edit = Card(kCardTypeFh, kFh505);
    edit.Record.Set<UnitName>("ABCDEFGHIJKLMNOP");
    Open(edit);
    EXPECT_EQ(Edit("unitNameEdit")->text(), "ABCDEFGHIJKLMNOP");
    Edit("unitNameEdit")->setFocus();
    Leave(Elsewhere());
    EXPECT_TRUE(boxes.Shown().empty());
    Edit("unitNameEdit")->setFocus();
    QTest::keyClicks(Edit("unitNameEdit"), "Q");
    Edit("unitNameEdit")->end(false);
    QTest::keyClick(Edit("unitNameEdit"), Qt::Key_Backspace);
    QTest::keyClicks(Edit("unitNameEdit"), "Z");
    Leave(Elsewhere());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kUnitNameBox);
    EXPECT_TRUE(Edit("unitNameEdit")->hasFocus());
    EXPECT_EQ(Record().Get<UnitName>(), "ABCDEFGHIJKLMNOP");
}

// ---- Escape character ----

TEST_F(CardCfgDlgTest, EscapeCharacterOtherThan05BeepsAndAsks)
{
    // The record byte holds the escape character in its low seven bits and byte stuffing in the
    // top bit. 0x85 is escape 05 with stuffing on, so typing "1b" and answering OK stores 0x80 |
    // 0x1B = 0x9B. Cancel puts "05" back and leaves the byte alone. Going back to 05 causes no
    // beep and no box, and stores 0x85.
    CardConfigEdit edit = Card(kCardTypeDs, kDs112);
    edit.Record.Set<CmdEscape>(0x85); // byte stuffing on
    Open(edit);
    boxes.QueueAnswers({IdCancel});
    TypeInto(Edit("escapeEdit"), "06");
    Leave(Elsewhere());
    // Each refusal or acceptance of a value other than 05 calls the beep function once.
    EXPECT_EQ(seams.beeps, 1); // one call sounds the three beeps
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Danger!");
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(boxes.Shown()[0].defaultButton, IdCancel);
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(
        "Setting the Command Escape Character to any value other than 0x05\nwill prevent most"));
    EXPECT_EQ(Edit("escapeEdit")->text(), "05");
    EXPECT_TRUE(Edit("escapeEdit")->hasFocus());
    EXPECT_EQ(Record().Get<CmdEscape>(), 0x85);

    boxes.QueueAnswers({IdOk});
    TypeInto(Edit("escapeEdit"), "1b");
    Leave(Elsewhere());
    EXPECT_EQ(seams.beeps, 2);
    EXPECT_EQ(Edit("escapeEdit")->text(), "1B");
    EXPECT_EQ(Record().Get<CmdEscape>(), 0x9B);

    TypeInto(Edit("escapeEdit"), "05");
    Leave(Elsewhere());
    EXPECT_EQ(seams.beeps, 2);
    EXPECT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(Record().Get<CmdEscape>(), 0x85);
}

// ---- Enabling rules and the fields the clicks write ----

TEST_F(CardCfgDlgTest, PortFollowsTcpOrUdpAndRetryFollowsCallRemote)
{
    // Offset 93 is the protocol byte: UDP 2, TCP 3, telnet 4, LPD 5. Offset 38 is the connection
    // initiative: Listen 1, Call Remote 2. The port edit is enabled only for TCP or UDP, and the
    // retry edit only with Call Remote.
    Open(Card(kCardTypeDs, kDs112));
    struct Step {
        const char* radio;
        std::size_t offset;
        std::uint8_t value;
        bool port, retry;
    };
    const Step steps[] = {
        {"udpRadio", 93, 2, true, false},   {"lpdRadio", 93, 5, false, false},
        {"telnetRadio", 93, 4, false, false}, {"tcpRadio", 93, 3, true, false},
        {"callRemoteRadio", 38, 2, true, true}, {"listenRadio", 38, 1, true, false},
    };
    for (const Step& step : steps) {
        Click(step.radio);
        EXPECT_EQ(Record().Data()[step.offset], step.value) << step.radio;
        EXPECT_EQ(Edit("portEdit")->isEnabled(), step.port) << step.radio;
        EXPECT_EQ(Edit("retryEdit")->isEnabled(), step.retry) << step.radio;
    }
}

TEST_F(CardCfgDlgTest, DirectFormatAndSerialIoModeExcludeEachOtherAndLeavingDirectWarns)
{
    // While Direct is chosen, Serial is disabled, and while Serial is chosen, Direct is disabled.
    // Stream stores DataFormat 0 and Serial stores IoMode 0. Leaving Direct shows one Information
    // box, but moving between other formats shows none.
    Open(Card(kCardTypeDs, kDs112)); // ISA, Direct
    EXPECT_FALSE(Get<QRadioButton>("serialRadio")->isEnabled());
    Click("streamRadio");
    EXPECT_EQ(Record().Get<DataFormat>(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "Any setting other than Direct Data Format will disable normal Ruzud Uriviva operation.");
    EXPECT_EQ(boxes.Shown()[0].caption, "Warning");
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Information);
    Click("frameRadio"); // not from Direct: no warning
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(Get<QRadioButton>("serialRadio")->isEnabled());
    Click("serialRadio");
    EXPECT_EQ(Record().Get<IoMode>(), 0);
    EXPECT_FALSE(Get<QRadioButton>("directRadio")->isEnabled());
    Click("isaRadio");
    Click("directRadio");
    // With the option off, leaving Direct again adds no box, so the count stays at one.
    Options().PriceCheckerWarnings = false;
    Click("streamRadio");
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(CardCfgDlgTest, InhibitingRunTimeMessagesDisablesThePrefixAndWarns)
{
    // The first click sets QuietFlag 1, disables the prefix edit and warns. The second click
    // clears it and adds no box.
    Open(Card(kCardTypeDs, kDs112));
    Click("quietCheck");
    EXPECT_EQ(Record().Get<QuietFlag>(), 1);
    EXPECT_FALSE(Edit("prefixEdit")->isEnabled());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Inhibiting run-time messages may cause erratic operation of Ruzud Uriviva units.");
    Click("quietCheck");
    EXPECT_EQ(Record().Get<QuietFlag>(), 0);
    EXPECT_TRUE(Edit("prefixEdit")->isEnabled());
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(CardCfgDlgTest, DhcpRuleFollowsTheUnitNameAndTheReplaceBox)
{
    // An empty unit name unchecks and disables the send-name box and sets NoUnitNameInOption61.
    // Typing a name again re-enables the box without checking it. The replace box sets option 11
    // to entry 0 and disables it, so DhcpFlags loses its index 3. Turning DHCP off keeps only
    // ReplaceRemoteIp and changes the caption to BOOTP.
    Open(Card(kCardTypeDs, kDs112)); // DHCP on, option 11 index 3, group 5
    auto* sendName = Get<QCheckBox>("sendUnitNameCheck");
    auto* replace = Get<QCheckBox>("replaceRemoteIpCheck");
    auto* option11 = Get<QComboBox>("option11Combo");
    EXPECT_EQ(option11->currentIndex(), 3);
    EXPECT_EQ(Get<QComboBox>("groupNameCombo")->currentText(), "ZEPHRALINK OEM5");
    EXPECT_TRUE(sendName->isChecked());
    EXPECT_EQ(replace->text(), "Replace static remote IP with DHCP server IP");

    TypeInto(Edit("unitNameEdit"), "");
    EXPECT_FALSE(sendName->isChecked());
    EXPECT_FALSE(sendName->isEnabled());
    EXPECT_TRUE(Record().Bits<ConnFlags>(ConnFlagBits::NoUnitNameInOption61));
    TypeInto(Edit("unitNameEdit"), "X");
    EXPECT_TRUE(sendName->isEnabled());
    EXPECT_FALSE(sendName->isChecked());

    replace->click();
    EXPECT_EQ(option11->currentIndex(), 0);
    EXPECT_FALSE(option11->isEnabled());
    EXPECT_EQ(Record().Get<DhcpFlags>(), DhcpFlagBits::DhcpInUse | DhcpFlagBits::ReplaceRemoteIp);

    Click("dhcpEnableCheck");
    EXPECT_EQ(replace->text(), "Replace static remote IP with BOOTP server IP");
    for (const char* name : {"flashDhcpCheck", "sendUnitNameCheck", "dhcpTimeoutEdit", "groupNameCombo", "option11Combo"})
        EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(replace->isEnabled());
    EXPECT_EQ(Record().Get<DhcpFlags>(), DhcpFlagBits::ReplaceRemoteIp);
}

TEST_F(CardCfgDlgTest, PowerSaveAlgorithmElevenOpensTheBeaconsAndEverySpinWraps)
{
    // The algorithm spin is enabled only with power save on, and the beacon spins only at
    // algorithm 11. The algorithm spin wraps 11 to 1 and back. The beacon spins wrap too: min
    // steps down from 1 to 10 and max up from 1 to 2. Power save off disables the whole group.
    CardConfigEdit edit = Card(kCardTypeFh, kFh505);
    edit.Record.Set<PspAlgorithm>(10);
    Open(edit);
    auto* algorithm = Get<CByteSpinBox>("algorithmSpin");
    auto* beaconMin = Get<CByteSpinBox>("beaconMinSpin");
    auto* beaconMax = Get<CByteSpinBox>("beaconMaxSpin");
    EXPECT_FALSE(algorithm->isEnabled());
    Click("powerSaveCheck");
    EXPECT_EQ(Record().Get<PowerMode>(), 1);
    EXPECT_TRUE(algorithm->isEnabled());
    EXPECT_FALSE(beaconMin->isEnabled());

    algorithm->stepBy(1);
    EXPECT_EQ(Record().Get<PspAlgorithm>(), 11);
    EXPECT_TRUE(beaconMin->isEnabled());
    EXPECT_TRUE(beaconMax->isEnabled());
    algorithm->stepBy(1);
    EXPECT_EQ(algorithm->value(), 1); // 11 wraps to 1
    EXPECT_FALSE(beaconMin->isEnabled());
    algorithm->stepBy(-1);
    EXPECT_EQ(algorithm->value(), 11);

    beaconMin->stepBy(-1); // 1 wraps to 10
    EXPECT_EQ(Record().Get<PspBeaconMin>(), 10);
    beaconMax->stepBy(1);
    EXPECT_EQ(Record().Get<PspBeaconMax>(), 2);

    Click("powerSaveCheck");
    EXPECT_EQ(Record().Get<PowerMode>(), 0);
    for (const char* name : {"algorithmSpin", "algorithmLabel", "beaconMinSpin", "beaconMaxLabel"})
        EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
}

TEST_F(CardCfgDlgTest, ComboAndCheckSelectionsWriteTheirFields)
{
    Open(Card(kCardTypeDs, kDs112));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to act as a user.
    auto choose = [this](const char* name, int entry) {
        auto* combo = Get<QComboBox>(name);
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
    };
    // Stored values are not always entry numbers. Diversity entry 2 stores 3, because the entries
    // are 0, 1 and 3. Baud entry 6 stores 7, one above the entry, as entry 1 storing 2 shows
    // later.
    choose("diversityCombo", 2);
    EXPECT_EQ(Record().Get<Diversity>(), 3);
    choose("diversityCombo", 0);
    EXPECT_EQ(Record().Get<Diversity>(), 0);
    choose("baudCombo", 6);
    EXPECT_EQ(Record().Get<SerialBaud>(), 7);
    choose("groupNameCombo", 15);
    EXPECT_EQ(Record().Bits<ConnFlags>(ConnFlagBits::GroupNameIndex), 15u);
    choose("option11Combo", 15);
    EXPECT_EQ(Record().Bits<DhcpFlags>(DhcpFlagBits::Option11Index), 15u);
    Click("closeSocketCheck");
    Click("byteStuffingCheck");
    Click("flashDhcpCheck");
    Click("wakeupYesRadio");
    EXPECT_TRUE(Record().Bits<ConnFlags>(ConnFlagBits::CloseOutOfRange));
    EXPECT_EQ(Record().Get<CmdEscape>(), 0x85);
    EXPECT_TRUE(Record().Bits<DhcpFlags>(DhcpFlagBits::FlashDhcpSettings));
    EXPECT_EQ(Record().Get<Wakeup>(), 1);
}

// ---- Commit-and-validate, Program, the other buttons ----

struct CommitCase {
    // The commit check named here fails on Program, Save and Summary alike.
    const char* name;
    FirmwareVersion version;
    const char* edit;
    const char* typed;
    const char* box;
    const char* focus;
};

class CardCfgDlgCommit : public CardCfgDlgTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CardCfgDlgCommit, FailingCheckStopsProgramSaveAndSummary)
{
    // Leaving the field raises no box, since these checks run only at commit. Each button press
    // shows the same Error box, moves focus to the named control and keeps the typed text. The
    // saver and summary are never called, and the dialog stays open.
    const CommitCase& c = GetParam();
    CardConfigEdit edit = Card(kCardTypeFh, c.version);
    edit.Record.Set<ConnInitiative>(2);
    Open(edit);
    TypeInto(Edit(c.edit), QString::fromLatin1(c.typed));
    Leave(Elsewhere());
    std::size_t shown = 0;
    for (const char* button : {"programButton", "saveButton", "summaryButton"}) {
        Click(button);
        ASSERT_EQ(boxes.Shown().size(), ++shown) << button;
        EXPECT_EQ(boxes.Shown().back().text, c.box);
        EXPECT_EQ(boxes.Shown().back().caption, "Error");
        EXPECT_TRUE(Get<QWidget>(c.focus)->hasFocus());
        EXPECT_EQ(Edit(c.edit)->text(), QString::fromLatin1(c.typed)); // nothing typed is lost
    }
    EXPECT_TRUE(seams.saved.empty());
    EXPECT_TRUE(seams.summarised.empty());
    EXPECT_TRUE(Get<QWidget>("programButton")->isVisible());
}

// Version 1.1 has no BOOTP/DHCP, so zero addresses are refused there, and an empty mask counts as
// 0.0.0.0. Partial addresses are refused on any version.
INSTANTIATE_TEST_SUITE_P(
    Checks, CardCfgDlgCommit,
    ::testing::Values(
        CommitCase{"LocalWithoutBootp", {1, 1}, "localIpEdit", "0.0.0.0",
                   "Card does not support BOOTP/DHCP.\r\nThe local IP address must not be 0.0.0.0.", "localIpEdit"},
        CommitCase{"RemoteWithoutBootp", {1, 1}, "remoteIpEdit", "0.0.0.0",
                   "Card does not support BOOTP/DHCP.\r\nFor Call Remote mode, the remote IP address\r\nmust not be "
                   "0.0.0.0.",
                   "remoteIpEdit"},
        CommitCase{"MaskWithoutBootp", {1, 1}, "maskEdit", "",
                   "Card does not support BOOTP/DHCP.\r\nThe IP subnet mask must not be 0.0.0.0.", "maskEdit"},
        // A part of an address is refused, whatever the card: missing numbers are not zeros.
        CommitCase{"PartialLocal", kFh505, "localIpEdit", "192.168.1.",
                   "The local IP address \"192.168.1.\" is incomplete.\r\nType all four numbers, 0 to 255, separated "
                   "by dots.",
                   "localIpEdit"},
        CommitCase{"PartialRemote", kFh505, "remoteIpEdit", "10.0.0",
                   "The remote IP address \"10.0.0\" is incomplete.\r\nType all four numbers, 0 to 255, separated by "
                   "dots.",
                   "remoteIpEdit"},
        CommitCase{"PartialGateway", {1, 1}, "gatewayIpEdit", "10",
                   "The gateway IP address \"10\" is incomplete.\r\nType all four numbers, 0 to 255, separated by "
                   "dots.",
                   "gatewayIpEdit"},
        CommitCase{"PartialMask", kFh505, "maskEdit", "255.255.255.",
                   "The IP subnet mask \"255.255.255.\" is incomplete.\r\nType all four numbers, 0 to 255, "
                   "separated by dots.",
                   "maskEdit"}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return info.param.name; });

TEST_F(CardCfgDlgTest, AddressesOfZeroPassOnACardWithBootp)
{
    // On 1.2 zero local and mask addresses pass: the only box is Update Card, and both are stored
    // as all zeros.
    Open(Card(kCardTypeFh, {1, 2}));
    TypeInto(Edit("localIpEdit"), "0.0.0.0");
    TypeInto(Edit("maskEdit"), "");
    Program();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Update Card");
    EXPECT_EQ(Record().Get<LocalIpAddr>(), Ipv4Address{});
    EXPECT_EQ(Record().Get<SubnetMask>(), Ipv4Address{});
}

TEST_F(CardCfgDlgTest, BeaconMaximumBelowMinimumIsRefusedForAlgorithmElevenEvenWithPowerSaveOff)
{
    // Max 4 below min 5 fails at algorithm 11 whatever the power mode. Boxes pile up across the
    // loop, so 2u - powerMode is 1 after the first pass and 2 after the second. Focus goes to the
    // max spin only while power save keeps it enabled.
    CardConfigEdit edit = Card(kCardTypeFh, kFh505);
    edit.Record.Set<PspAlgorithm>(11);
    edit.Record.Set<PspBeaconMin>(5);
    edit.Record.Set<PspBeaconMax>(4);
    for (std::uint8_t powerMode : {1, 0}) {
        edit.Record.Set<PowerMode>(powerMode);
        Open(edit);
        Program();
        ASSERT_EQ(boxes.Shown().size(), 2u - powerMode);
        EXPECT_EQ(boxes.Shown().back().text,
                  "For Power Save Algorithm 11, Beacon Maximum cannot be less than Beacon Minimum");
        EXPECT_TRUE(m_Dialog->isVisible());
        if (powerMode == 1) {
            EXPECT_TRUE(Get<QWidget>("beaconMaxSpin")->hasFocus());
        }
    }
}

TEST_F(CardCfgDlgTest, ProgramAsksUpdateCardAndOnlyOkEndsTheDialog)
{
    // The Update Card box is OK/Cancel with Cancel as the default. Cancel keeps the dialog open,
    // and OK closes it as Accepted.
    CCardCfgDlg& dialog = Open(Card(kCardTypeDs, kDs112));
    Program(IdCancel);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Ready to update the card.  Ok to proceed?");
    EXPECT_EQ(boxes.Shown()[0].caption, "Update Card");
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(boxes.Shown()[0].defaultButton, IdCancel);
    EXPECT_TRUE(dialog.isVisible());
    Program(IdOk);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A basic file restored into an 11 Mbit card's dialog leaves an extended record the card would
// refuse: Program says so before the dialog closes, and offers the basic record alone.
TEST_F(CardCfgDlgTest, ProgramOffersTheBasicRecordWhenTheExtendedOneCannotBeWritten)
{
    // The restored basic record has an extended length of 0. Answering No returns to the dialog
    // with the edits kept and suppression off. Answering Yes sets SuppressExtended and goes on to
    // the usual Update Card box, so three boxes are shown in all.
    CCardCfgDlg& dialog = Open(Card(kCardTypeDs, kDs112));
    seams.restoreWith = ConfigBlock::FactoryDefaults(kCardTypeFh, kFh505); // no extended record
    Click("restoreButton");
    TypeInto(Edit("unitNameEdit"), "LOBBY-2");
    Leave(Elsewhere());
    const QString expected = QString::fromLatin1("The extended configuration cannot be written: its record length (0 bytes) is not "
                                 "one the card takes.\r\nWrite the basic configuration only?");

    Program(IdNo);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, expected);
    EXPECT_EQ(boxes.Shown()[0].caption, "Update Card");
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes.Shown()[0].defaultButton, IdNo);
    EXPECT_TRUE(dialog.isVisible()); // back to the dialog, the edits kept
    EXPECT_EQ(Edit("unitNameEdit")->text(), "LOBBY-2");
    EXPECT_FALSE(dialog.Edited().SuppressExtended);

    boxes.QueueAnswers({IdYes, IdOk});
    Click("programButton");
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[1].text, expected);
    EXPECT_EQ(boxes.Shown()[2].text, "Ready to update the card.  Ok to proceed?");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Edited().SuppressExtended);
    EXPECT_EQ(dialog.Edited().Record.Get<UnitName>(), "LOBBY-2");
}

TEST_F(CardCfgDlgTest, SaveAndSummaryGetTheCommittedCopyAndRestoreFillsTheControlsAgain)
{
    Open(Card(kCardTypeDs, kDs112));
    TypeInto(Edit("gatewayIpEdit"), "10.1.2.3");
    Click("saveButton");
    Click("summaryButton");
    ASSERT_EQ(seams.saved.size(), 1u);
    ASSERT_EQ(seams.summarised.size(), 1u);
    EXPECT_EQ(seams.saved[0].Get<GatewayIpAddr>(), (Ipv4Address{10, 1, 2, 3}));
    EXPECT_EQ(seams.summarised[0], seams.saved[0]);

    Click("restoreButton"); // the restorer refuses: nothing changes
    EXPECT_EQ(Edit("unitNameEdit")->text(), "KIOSK-07");
    ConfigBlock restored = Card(kCardTypeDs, kDs112).Record;
    restored.Set<UnitName>("FROM-FILE");
    restored.Set<TcpUdpPort>(9100);
    seams.restoreWith = restored;
    Click("restoreButton");
    EXPECT_EQ(Edit("unitNameEdit")->text(), "FROM-FILE");
    EXPECT_EQ(Edit("portEdit")->text(), "9100");
    EXPECT_EQ(Edit("gatewayIpEdit")->text(), "192.168.1.1");
    EXPECT_EQ(Record(), restored);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(CardCfgDlgTest, ButtonsWithoutTheirServiceAreDisabled)
{
    // With no services the three buttons that need them are disabled.
    m_NoSeams = true;
    Open(Card(kCardTypeDs, kDs112));
    for (const char* name : {"saveButton", "restoreButton", "summaryButton"})
        EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
}

TEST_F(CardCfgDlgTest, SuppressExtendedConfigDisablesTheExtendedButtonAndIsHandedBack)
{
    // A suppression flag passed in is cleared as the dialog opens, and the checkbox's final state
    // is what Edited() hands back.
    CardConfigEdit edit = Card(kCardTypeDs, kDs112);
    edit.SuppressExtended = true; // cleared as the dialog opens
    CCardCfgDlg& dialog = Open(edit);
    EXPECT_FALSE(Get<QCheckBox>("suppressExtendedCheck")->isChecked());
    EXPECT_TRUE(Get<QWidget>("extendedButton")->isEnabled());
    Click("suppressExtendedCheck");
    EXPECT_FALSE(Get<QWidget>("extendedButton")->isEnabled());
    Program();
    EXPECT_TRUE(dialog.Edited().SuppressExtended);
}

TEST_F(CardCfgDlgTest, ExtendedDialogReplacesTheWorkingCopyOnlyOnOk)
{
    Open(Card(kCardTypeDs, kDs112));
    // The timer callback is queued before the click and runs once events are processed while the
    // extended dialog is open. It toggles long preamble, then accepts or rejects. Rejecting leaves
    // RfPreamble at 0, and accepting writes 1.
    auto answerExtended = [this](bool ok) {
        QTimer::singleShot(0, [this, ok] {
            auto* extended = m_Dialog->findChild<CExtCardCfgDlg*>();
            ASSERT_NE(extended, nullptr);
            Child<QAbstractButton>(*extended, "longPreambleCheck")->click();
            if (ok)
                extended->accept();
            else
                extended->reject();
        });
        Click("extendedButton");
    };
    answerExtended(false);
    EXPECT_EQ(Record().Get<ExtConfig::RfPreamble>(), 0);
    answerExtended(true);
    EXPECT_EQ(Record().Get<ExtConfig::RfPreamble>(), 1);
}

TEST_F(CardCfgDlgTest, CautionWindowShowsOverTheDialogWhileTheOptionIsOn)
{
    // The caution request is deferred until events are processed. It is made with extendedConfig
    // true for the type 1 card, and no request is made once the option is off.
    Options().CautionWindow = true;
    Open(Card(kCardTypeDs, kDs112));
    QApplication::processEvents();
    EXPECT_EQ(seams.cautions, std::vector<bool>{true});
    Options().CautionWindow = false;
    Open(Card(kCardTypeFh, kFh505));
    QApplication::processEvents();
    EXPECT_EQ(seams.cautions, std::vector<bool>{true});
}

// ---- Round trip ----

TEST_F(CardCfgDlgTest, OpeningAndProgrammingUnchangedKeepsEveryByte)
{
    // Bytes are planted at scattered offsets with 0xA0 plus the offset mod 16: offset 34 gets 0xA2
    // and offset 1039 gets 0xAF. Beacon limits are planted even on cards without them, along with
    // extended fields and WEP keys. Programming unchanged must return every byte.
    for (const CardConfigEdit& original : {Card(kCardTypeFh, kFh505), Card(kCardTypeFh, {1, 1}), Card(kCardTypeDs, kDs112)}) {
        CardConfigEdit edit = original;
        for (std::size_t reserved : {0u, 1u, 34u, 39u, 51u, 60u, 91u, 211u, 300u, 600u, 1039u})
            edit.Record.Data()[reserved] = std::uint8_t(0xA0 + reserved % 16);
        edit.Record.Set<PspBeaconMin>(3); // kept also where the card has no beacon limits
        edit.Record.Set<PspBeaconMax>(7);
        edit.Record.Set<ExtConfig::PreferredApMac>({1, 2, 3, 4, 5, 6});
        edit.Record.Set<ExtConfig::MandatoryApMac>({0xA, 0xB, 0xC, 0xD, 0xE, 0xF});
        WepKey key{ExtConfig::kWepKeyLength128, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
        for (int slot = 0; slot < ExtConfig::kWepKeySlots; ++slot)
            edit.Record.SetWepKey(slot, key);
        edit.Record.Set<ExtConfig::WepKeyIndex>(2);
        edit.Record.Set<ExtConfig::AdHocEnable>(1);
        edit.Record.Set<ExtConfig::OverrideChannel>(6);
        Open(edit);
        if (original.CardType == kCardTypeDs) {
            // On type 1 cards the extended dialog is opened and accepted unchanged, so its pass
            // over the record is also checked.
            QTimer::singleShot(0, [this] { m_Dialog->findChild<CExtCardCfgDlg*>()->accept(); });
            Click("extendedButton");
        }
        Program();
        EXPECT_EQ(Record(), edit.Record) << int(original.CardType) << " " << original.Version.Text();
    }
}

TEST_F(CardCfgDlgTest, ValuesNoControlCanShowAreKeptUntilTheirControlChanges)
{
    CardConfigEdit edit = Card(kCardTypeDs, kDs112);
    // Each value lies outside every choice its control offers.
    const std::pair<ByteField, std::uint8_t> odd[] = {
        {Protocol, 9}, {SerialBaud, 0}, {Diversity, 2}, {IoMode, 7}, {Wakeup, 4}, {PowerMode, 2},
        {PspAlgorithm, 0}, {DataFormat, 6}, {QuietFlag, 3}, {ConnInitiative, 0}, {MsgPrefix, 0}, {CmdEscape, 0x00},
        {ExtConfig::Serial2Baud, 12}, {ExtConfig::RfPreamble, 2}, {ExtConfig::EnableApplication, 5},
        {ExtConfig::WepKeyIndex, 7}, {ExtConfig::TxPower, 9}, {ExtConfig::RestartDelay188, 200}};
    // Writing at the raw offset bypasses Set, so values no control would ever produce can be
    // planted.
    for (const auto& [field, value] : odd)
        edit.Record.Data()[field.offset] = value;
    // Port 0 and retry 5 break the edit rules, yet passing through unchanged edits raises no box.
    edit.Record.Set<TcpUdpPort>(0);
    edit.Record.Set<RetryTimeout>(5);
    Open(edit);
    // Values no control can show leave the combos at -1 and the protocol group unchecked, while
    // the spin shows the raw 0.
    EXPECT_EQ(Get<QComboBox>("baudCombo")->currentIndex(), -1);
    EXPECT_EQ(Get<QComboBox>("diversityCombo")->currentIndex(), -1);
    EXPECT_EQ(Get<QButtonGroup>("protocolButtons")->checkedButton(), nullptr);
    EXPECT_EQ(Get<CByteSpinBox>("algorithmSpin")->text(), "0");
    // Passing through the edits changes nothing either.
    for (const char* name : {"portEdit", "retryEdit", "escapeEdit", "prefixEdit"}) {
        Edit(name)->setFocus();
        Leave(Elsewhere());
    }
    QTimer::singleShot(0, [this] { m_Dialog->findChild<CExtCardCfgDlg*>()->accept(); });
    Click("extendedButton");
    Program();
    EXPECT_EQ(boxes.Shown().size(), 1u); // only "Update Card"
    // All but the WEP key index: above 3 it names no key, and the extended dialog makes it 0, the key
    // the card uses for it.
    ConfigBlock expected = edit.Record;
    expected.Set<ExtConfig::WepKeyIndex>(0);
    EXPECT_EQ(Record(), expected);

    // A value is replaced only when its own control is used: baud entry 1 stores 2, and the ISA
    // radio stores IoMode 1.
    Open(edit);
    Get<QComboBox>("baudCombo")->setCurrentIndex(1);
    emit Get<QComboBox>("baudCombo")->activated(1);
    Click("isaRadio");
    Program();
    EXPECT_EQ(Record().Get<SerialBaud>(), 2);
    EXPECT_EQ(Record().Get<IoMode>(), 1);
}

TEST_F(CardCfgDlgTest, ProgramsOwnSavedFileComesBackThroughRestore)
{
    // The current folder is switched to a temporary one so the default file lands there, and it is
    // put back before the checks. With file dialogs off, the file-backed services save and restore
    // without asking. A local seams object holds them in place of the recording one.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path())); // the default file name is in the current folder
    Options().ConfigFileDialogs = false;
    CardCfgDlgFiles files;
    CardCfgDlgSeams seams;
    seams.Saver = &files;
    seams.Restorer = &files;
    seams.Summary = &files;
    m_Dialog = std::make_unique<CCardCfgDlg>(Card(kCardTypeDs, kDs112), seams);
    test::ShowActive(*m_Dialog);
    TypeInto(Edit("unitNameEdit"), "SAVED");
    Leave(Elsewhere());
    Click("saveButton");
    const ConfigBlock saved = Record();
    TypeInto(Edit("unitNameEdit"), "CHANGED");
    Leave(Elsewhere());
    Click("restoreButton");
    QDir::setCurrent(previous);
    EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text.toStdString();
    EXPECT_TRUE(QFile::exists(folder.filePath("SavedCardConfig.001")));
    EXPECT_EQ(Edit("unitNameEdit")->text(), "SAVED");
    EXPECT_EQ(Record(), saved);
}

// ---- The editor the engine opens the dialog through ----

TEST_F(CardCfgDlgTest, EditorHandsTheEditBackOnlyWhenTheCardIsProgrammed)
{
    // Edit runs the dialog until it closes, and the timer answers it from inside. Cancel returns
    // false and leaves the edit unchanged, including the flag. Program with OK returns true and
    // hands back both the record and SuppressExtended.
    CardCfgDlgEditor editor;
    const CardConfigEdit original = Card(kCardTypeDs, kDs112);
    auto endDialog = [this](bool program) {
        QTimer::singleShot(0, [this, program] {
            auto* dialog = qobject_cast<CCardCfgDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The program's own saved files and summary are wired in.
            EXPECT_TRUE(Child<QWidget>(*dialog, "saveButton")->isEnabled());
            EXPECT_TRUE(Child<QWidget>(*dialog, "summaryButton")->isEnabled());
            Child<QAbstractButton>(*dialog, "suppressExtendedCheck")->click();
            Child<QAbstractButton>(*dialog, "wakeupYesRadio")->click();
            Child<QAbstractButton>(*dialog, program ? "programButton" : "cancelButton")->click();
        });
    };
    CardConfigEdit edit = original;
    endDialog(false);
    EXPECT_FALSE(editor.Edit(edit));
    EXPECT_EQ(edit.Record, original.Record);
    EXPECT_FALSE(edit.SuppressExtended);

    // Answers the Update Card box that the Program click raises.
    boxes.QueueAnswers({IdOk});
    endDialog(true);
    EXPECT_TRUE(editor.Edit(edit));
    EXPECT_EQ(edit.Record.Get<Wakeup>(), 1);
    EXPECT_TRUE(edit.SuppressExtended);
}

} // namespace
} // namespace kolvra
