/*
 * Tests the configuration views by building each one straight from its data, with no card or main
 * window involved. Statistics, Expansion Information and Features views are checked through their
 * widgets: boxes found by the label that names them, tree rows, group boxes and fonts. The Caution
 * dialog tests write their own main settings file in a temporary folder, then check both the
 * global CautionWindow option and what each choice writes to that file.
 */
#include "app/Options.h"
#include "protocol/ExpansionInfo.h"
#include "protocol/FeatureTable.h"
#include "protocol/StatsRecord.h"
#include "ui/config/CautionDlg.h"
#include "ui/config/ExpInfoDlg.h"
#include "ui/config/FeaturesDlg.h"
#include "ui/config/StatsDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kolvra {
namespace {

// The box a label names (its buddy), as the user reads the view.
QString BoxText(const QDialog& dialog, const QString& label)
{
    // Matches the label by its exact text and reads the QLineEdit set as its buddy. When nothing
    // matches, a marker naming the label is returned instead, so the failed comparison shows which
    // label was missing.
    for (QLabel* candidate : dialog.findChildren<QLabel*>())
        if (candidate->text() == label)
            if (auto* box = qobject_cast<QLineEdit*>(candidate->buddy()))
                return box->text();
    return QStringLiteral("<no box labelled %1>").arg(label);
}

TEST(StatsDlg, EveryCounterInItsLabelledBoxAsFourHexDigits)
{
    StatsRecord stats;
    // Each counter gets a value of its own, so a box showing its neighbour's counter is caught.
    for (const StatsCounter& counter : StatsRecord::Counters())
        WriteField(stats.Data(), counter.Field, std::uint16_t(0xA000 + counter.Field.offset));
    // Overwritten after the loop, so its box must show 0x0003 rather than its offset pattern. Any
    // other counter at offset 0x10, for example, holds 0xA010 and must show "0xA010".
    stats.Set<Stats::usNumAp>(0x0003);
    stats.Set<Stats::ApMacAddr>({0x00, 0x0A, 0xBC, 0x12, 0x3F, 0xFE});

    CStatsDlg view(stats);
    EXPECT_EQ(view.windowTitle(), "Zephralink Card Statistics");
    for (const StatsCounter& counter : StatsRecord::Counters()) {
        const QString expected = counter.Field.offset == Stats::usNumAp.offset
                                     ? QStringLiteral("0x0003")
                                     : QString::asprintf("0x%04X", unsigned(0xA000 + counter.Field.offset));
        EXPECT_EQ(BoxText(view, QString::fromLatin1(counter.Label)), expected) << counter.Label;
    }
    QStringList mac;
    for (int i = 1; i <= 6; ++i)
        mac << view.findChild<QLineEdit*>(QStringLiteral("AP MAC %1").arg(i))->text();
    EXPECT_EQ(mac.join(QLatin1Char(' ')), "00 0A BC 12 3F FE");
    // The "AP MAC" label is the buddy of the first byte's box, so it reads "00".
    EXPECT_EQ(BoxText(view, QStringLiteral("AP MAC")), "00");

    // value(0) yields null when the box holds no buttons, which the assertion catches before the
    // text is read.
    QAbstractButton* exitButton = view.findChild<QDialogButtonBox*>()->buttons().value(0);
    ASSERT_NE(exitButton, nullptr);
    EXPECT_EQ(exitButton->text(), "Exit");
}

TEST(StatsDlg, GroupsFrameThePacketAndSerialCounters)
{
    // An empty record is enough, because only the layout is checked here.
    CStatsDlg view{StatsRecord{}};
    const auto titled = [&](const char* title) {
        for (QGroupBox* group : view.findChildren<QGroupBox*>())
            if (group->title() == QLatin1String(title))
                return group;
        // Null when no group carries the title. The ASSERT_NE checks below run before inGroup,
        // which uses the result without checking it.
        return static_cast<QGroupBox*>(nullptr);
    };
    const auto inGroup = [&](const char* title, const char* label) {
        for (QLabel* candidate : titled(title)->findChildren<QLabel*>())
            if (candidate->text() == QLatin1String(label))
                return true;
        return false;
    };
    ASSERT_NE(titled("Packet Communications"), nullptr);
    ASSERT_NE(titled("Serial PPP Status"), nullptr);
    EXPECT_TRUE(inGroup("Packet Communications", "Packets Received"));
    EXPECT_TRUE(inGroup("Packet Communications", "Discarded Packets"));
    EXPECT_FALSE(inGroup("Packet Communications", "Seconds of Operation"));
    EXPECT_TRUE(inGroup("Serial PPP Status", "Frame RX Okay"));
    EXPECT_TRUE(inGroup("Serial PPP Status", "Buffer Not Available"));
    EXPECT_FALSE(inGroup("Serial PPP Status", "usOpenCall"));
}

// Collects the text of every column of every top-level row, so whole rows can be compared at once.
std::vector<QStringList> Rows(const CExpInfoDlg& view)
{
    std::vector<QStringList> rows;
    const QTreeWidget* list = view.findChild<QTreeWidget*>();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList row;
        for (int column = 0; column < list->columnCount(); ++column)
            row << list->topLevelItem(i)->text(column);
        rows.push_back(row);
    }
    return rows;
}

TEST(ExpInfoDlg, OneRowPerEntryWithSegmentAndLengthInHex)
{
    std::vector<std::uint8_t> info;
    AppendExpansionEntry(info, {"BOOT", 0xF000, 0x0800, "1.02"});
    AppendExpansionEntry(info, {"RADIO", 0x00A0, 0x0123, "2.10 beta"});
    // Everything after the zero entry must be ignored, so "AFTER" never becomes a row.
    info.resize(info.size() + kExpansionEntrySize); // the zero entry that ends the list
    AppendExpansionEntry(info, {"AFTER", 1, 1, "not shown"});

    CExpInfoDlg view(info);
    EXPECT_EQ(view.windowTitle(), "Card Expansion Information");
    const auto rows = Rows(view);
    ASSERT_EQ(rows.size(), 2u);
    // The segment shows as four hex digits, and the length as the stored value times 16 in five
    // digits: 0x0800 becomes 08000 and 0x0123 becomes 01230.
    EXPECT_EQ(rows[0], (QStringList{"BOOT", "F000", "08000", "1.02"}));
    EXPECT_EQ(rows[1], (QStringList{"RADIO", "00A0", "01230", "2.10 beta"}));
    const QTreeWidget* list = view.findChild<QTreeWidget*>();
    EXPECT_EQ(list->headerItem()->text(0), "Block Name");
    EXPECT_EQ(list->headerItem()->text(3), "Version");
}

// Card text is single bytes (Latin-1), as in the configuration dialogs: bytes that would make
// UTF-8 are not decoded as such, and a byte that is no UTF-8 is not lost.
TEST(ExpInfoDlg, BlockNamesAndVersionsAreShownAsLatin1)
{
    std::vector<std::uint8_t> info;
    AppendExpansionEntry(info, {"R\xC3\xA9SEAU", 0x1000, 0x0010, "2.10 \xB5"});
    const auto rows = Rows(CExpInfoDlg(info));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QString::fromLatin1("R\xC3\xA9SEAU"));
    // Byte B5 must come out as U+00B5.
    EXPECT_EQ(rows[0][3], QString::fromUtf8("2.10 \u00B5"));
}

TEST(ExpInfoDlg, NothingReadPastTheDataAndAZeroFirstEntryShowsAnEmptyList)
{
    std::vector<std::uint8_t> info;
    AppendExpansionEntry(info, {"BOOT", 0xF000, 0x0800, "1.02"});
    AppendExpansionEntry(info, {"CUT", 0x1000, 0x0010, "3.00"});
    // The second entry is cut short: only whole entries inside the data are shown.
    EXPECT_EQ(Rows(CExpInfoDlg(std::span(info).first(info.size() - 1))).size(), 1u);
    // A first entry of all zeros ends the list at once, so 96 zero bytes show nothing.
    EXPECT_TRUE(Rows(CExpInfoDlg(std::vector<std::uint8_t>(96, 0))).empty());
    EXPECT_TRUE(Rows(CExpInfoDlg({})).empty());
}

TEST(ExpInfoDlg, ColumnsAreAsWideAsTheirSampleTexts)
{
    CExpInfoDlg view({});
    const QTreeWidget* list = view.findChild<QTreeWidget*>();
    const QFontMetrics metrics(list->font());
    // One sample per column. Each column must be at least as wide as its sample's advance, and at
    // most 30 pixels wider.
    const char* samples[] = {"WXYZWXYZWXYZWXYZWXYZWXYZ", "WWWX", "WWYZW", "WXYZWXYZWXYZWXYZWXYZ"};
    for (int column = 0; column < 4; ++column) {
        const int sample = metrics.horizontalAdvance(QString::fromLatin1(samples[column]));
        EXPECT_GE(list->columnWidth(column), sample) << column;
        EXPECT_LE(list->columnWidth(column), sample + 30) << column;
    }
}

// Sets AutoDiscover=1 in the main file, so a test can see what the dialog adds to it.
// CautionWindow starts on, and TearDown turns it back on because the option is global.
class CautionDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        std::ofstream(settings.FilePath(SettingsFileId::Main)) << "[Options]\nAutoDiscover=1\n";
        Options().CautionWindow = true;
    }
    void TearDown() override { Options().CautionWindow = true; }

    // Reads the whole main settings file as text, so it can be compared before and after a choice.
    std::string MainFile() const
    {
        std::ifstream in(settings.FilePath(SettingsFileId::Main));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir dir;
    CSettings settings{dir.path().toStdString()};
};

TEST_F(CautionDlgTest, TextFollowsTheMethodAndTheCard)
{
    // Each case pairs a method number and the extended flag with the paragraph the text must open
    // with.
    const struct {
        int method;
        bool extended;
        const char* first;
    } cases[] = {
        {1000, false, "You are editing a Ruzud Uriviva's OEM card in serial mode, and you need to be very careful in several areas."},
        {1001, false, "You are editing a basic OEM card in network mode, and you need to be very careful in several areas."},
        {1001, true, "You are editing an extended OEM card in network mode, and you need to be very careful in several areas."},
        {1002, true, "You are editing an OEM card using the PCMCIA interface; there is only one known danger area when configuring a card in this way:"},
        {1003, false, "You are editing an OEM card in serial direct mode, and you need to be very careful in several areas."},
    };
    for (const auto& c : cases) {
        CCautionDlg caution(c.method, c.extended, settings);
        const QString shown = caution.findChild<QPlainTextEdit*>()->toPlainText();
        // The shown text splits on blank lines and holds no \r. The raw CautionText still keeps
        // its \r\n pairs, as the last check shows.
        const QStringList paragraphs = shown.split(QStringLiteral("\n\n"));
        EXPECT_EQ(paragraphs.first(), c.first) << c.method;
        EXPECT_TRUE(paragraphs.last().startsWith("For more information, including possible ways to recover from")) << c.method;
        EXPECT_TRUE(paragraphs.last().contains("CAUTION.TXT")) << c.method;
        EXPECT_FALSE(shown.contains(QLatin1Char('\r'))) << c.method;
        // The choice list always opens at its first entry.
        EXPECT_EQ(caution.findChild<QComboBox*>()->currentIndex(), 0) << c.method;
    }
    // Only the extended card's text warns of ad hoc mode and radio power down.
    EXPECT_TRUE(QString(CCautionDlg::CautionText(1001, true)).contains("Ad Hoc mode"));
    EXPECT_FALSE(QString(CCautionDlg::CautionText(1001, false)).contains("Ad Hoc mode"));
    EXPECT_TRUE(QString(CCautionDlg::CautionText(1002, false)).contains("\r\n\r\nIf you change the Command Character"));
}

TEST_F(CautionDlgTest, TheThreeChoices)
{
    // The file is restored to this content before each case, so one case's write cannot affect the
    // next.
    const std::string before = MainFile();
    const struct {
        CCautionDlg::Choice choice;
        bool stillShown;
        const char* file;
    } cases[] = {
        {CCautionDlg::AlwaysShow, true, nullptr},
        {CCautionDlg::NotThisSession, false, nullptr},
        {CCautionDlg::NeverAgain, false, "[Options]\nAutoDiscover=1\nCautionWindow= 0\n"},
    };
    for (const auto& c : cases) {
        Options().CautionWindow = true;
        std::ofstream(settings.FilePath(SettingsFileId::Main)) << before;
        CCautionDlg caution(1001, false, settings);
        auto* choices = caution.findChild<QComboBox*>();
        ASSERT_EQ(choices->count(), 3);
        // The Choice value doubles as the index into the combo box.
        choices->setCurrentIndex(c.choice);
        caution.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(caution.result(), QDialog::Accepted);
        EXPECT_EQ(Options().CautionWindow, c.stillShown) << c.choice;
        // Only NeverAgain writes to the file, adding a "CautionWindow= 0" line. The other two
        // choices leave the file unchanged.
        EXPECT_EQ(MainFile(), c.file ? std::string(c.file) : before) << c.choice;
    }
}

TEST_F(CautionDlgTest, ShownOnlyWhileTheOptionIsOn)
{
    int shown = 0;
    // The zero-delay shot fires inside the modal dialog's own event loop, once the dialog is
    // active. Choosing NotThisSession turns the option off for the second call.
    const auto acceptWhenOpen = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* caution = qobject_cast<CCautionDlg*>(QApplication::activeModalWidget())) {
                ++shown;
                caution->findChild<QComboBox*>()->setCurrentIndex(CCautionDlg::NotThisSession);
                caution->accept();
            }
        });
    };
    acceptWhenOpen();
    // Blocks until the dialog is accepted.
    ShowCautionWindowIfWanted(1002, false, settings, nullptr);
    EXPECT_EQ(shown, 1);
    ShowCautionWindowIfWanted(1002, false, settings, nullptr); // returns at once: no dialog
    EXPECT_EQ(shown, 1);
}

TEST(FeaturesDlg, TheFeaturesListInAFixedPitchFont)
{
    CFeaturesDlg view;
    EXPECT_EQ(view.windowTitle(), "OEM Card Features List");
    const auto* text = view.findChild<QPlainTextEdit*>();
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    EXPECT_EQ(text->font().pointSize(), 10);
    // The plain text lacks a final newline, so one is added to it, and the source's \r\n pairs
    // become \n before the two are compared.
    EXPECT_EQ(text->toPlainText().toStdString() + "\n",
              QString::fromStdString(FeaturesListText() + "\r\n").replace("\r\n", "\n").toStdString());
    EXPECT_TRUE(text->toPlainText().startsWith("Norvik OEM 1 & 2 mbit FH (802.11)\n"));
}

} // namespace
} // namespace kolvra
