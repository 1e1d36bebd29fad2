/*
 * Tests saving and restoring a card configuration record through files, both under default names
 * in the current folder and through file dialogs. Each test runs in a fresh temporary folder made
 * current, so default names land there and vanish afterwards. File dialogs and message boxes are
 * never really shown: the two recorders note what was asked, and answer file dialogs from a queue
 * filled beforehand. The failure cases also check that a refused restore leaves the working record
 * exactly as it was.
 */
#include "ui/config/ConfigFileActions.h"

#include "app/Options.h"
#include "config/SavedConfigFile.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

// Runs in a temporary current folder, where the default file names land.
class ConfigFileActionsTest : public ::testing::Test {
protected:
    // Remembers the previous current folder before switching, so TearDown can put it back for the
    // tests that run after.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousFolder = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }

    void TearDown() override
    {
        QDir::setCurrent(previousFolder);
        // Options() is process-wide, so a test that turns file dialogs on must not leave them on
        // for the next one.
        Options().ConfigFileDialogs = false;
    }

    // DS cards get firmware 1.12 and the others 4.86. The record starts from that type's and
    // version's factory defaults with only the unit name set, so two edits of one type differ in
    // their name alone.
    static CardConfigEdit Card(std::uint8_t type, const char* unitName)
    {
        CardConfigEdit edit;
        edit.CardType = type;
        edit.Version = type == kCardTypeDs ? FirmwareVersion{1, 12} : FirmwareVersion{4, 86};
        edit.Record = ConfigBlock::FactoryDefaults(edit.CardType, edit.Version);
        edit.Record.Set<CardConfig::UnitName>(unitName);
        return edit;
    }

    // Requires exactly one box, so a second box shown for the same failure also fails the test.
    void ExpectOneFailureBox(const char* text)
    {
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, text);
        EXPECT_EQ(boxes.Shown()[0].caption, "Failed");
        EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Error);
    }

    QTemporaryDir dir;
    QString previousFolder;
    test::MessageBoxRecorder boxes;
    test::FileDialogRecorder fileDialogs;
};

// The line break is \r\n, so the expected text matches that byte for byte.
constexpr const char* kRestoreFailed = "Unable to restore configuration data;\r\nfile is missing, unreadable, or corrupt.";

TEST_F(ConfigFileActionsTest, WithoutFileDialogsTheDefaultNameRoundTrips)
{
    const CardConfigEdit saved = Card(kCardTypeDs, "FROM FILE");
    SaveConfigToFile(nullptr, saved);
    // The default suffix follows the card type: a DS record goes to .001 and an FH record to .000,
    // as the later tests also show.
    EXPECT_EQ(QFileInfo("SavedCardConfig.001").size(), 542);

    CardConfigEdit other = Card(kCardTypeDs, "OTHER");
    EXPECT_TRUE(RestoreConfigFromFile(nullptr, other));
    EXPECT_TRUE(other.Record == saved.Record);
    EXPECT_TRUE(fileDialogs.Shown().empty());
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ConfigFileActionsTest, FileDialogsAskForTheFileWithTheRecordsExtension)
{
    Options().ConfigFileDialogs = true;
    const QString path = dir.filePath("chosen.000");
    // Two queued answers, the first for the save dialog and the second for the open dialog, both
    // naming the same chosen file.
    fileDialogs.QueueAnswers({path, path});
    SaveConfigToFile(nullptr, Card(kCardTypeFh, "FROM FILE"));
    CardConfigEdit other = Card(kCardTypeFh, "OTHER");
    EXPECT_TRUE(RestoreConfigFromFile(nullptr, other));
    EXPECT_EQ(other.Record.Get<CardConfig::UnitName>(), "FROM FILE");

    ASSERT_EQ(fileDialogs.Shown().size(), 2u);
    EXPECT_EQ(fileDialogs.Shown()[0].kind, FileDialogKind::Save);
    EXPECT_EQ(fileDialogs.Shown()[1].kind, FileDialogKind::Open);
    for (const FileDialogOptions& asked : fileDialogs.Shown()) {
        EXPECT_EQ(asked.title, "Select Configuration File");
        // Each dialog opens at the FH default name in the current folder, even though the file
        // actually written is the chosen one.
        EXPECT_EQ(asked.initialPath, QDir::current().filePath("SavedCardConfig.000"));
        EXPECT_EQ(asked.defaultSuffix, "000");
        EXPECT_EQ(asked.nameFilters, QStringList({"Configuration files (*.000)", "All files (*.*)"}));
    }
    // Only the chosen file is written, not the default name.
    EXPECT_FALSE(QFileInfo::exists("SavedCardConfig.000"));
}

TEST_F(ConfigFileActionsTest, CancelledFileDialogEndsQuietly)
{
    Options().ConfigFileDialogs = true;
    // With no answers queued, both dialogs end without a file: nothing is written, the restore
    // returns false and leaves the record alone, and no box appears.
    SaveConfigToFile(nullptr, Card(kCardTypeFh, "SAVED"));
    CardConfigEdit edit = Card(kCardTypeFh, "WORKING");
    const ConfigBlock before = edit.Record;
    EXPECT_FALSE(RestoreConfigFromFile(nullptr, edit));
    EXPECT_TRUE(edit.Record == before);
    EXPECT_EQ(fileDialogs.Shown().size(), 2u);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ConfigFileActionsTest, SaveThatCannotWriteShowsItsBox)
{
    // A folder with the default name stands in the way, so writing the file must fail, and the
    // folder must survive.
    QDir().mkdir("SavedCardConfig.000");
    SaveConfigToFile(nullptr, Card(kCardTypeFh, "SAVED"));
    ExpectOneFailureBox("Unable to write saved configuration file.");
    EXPECT_TRUE(QFileInfo("SavedCardConfig.000").isDir());
}

TEST_F(ConfigFileActionsTest, RefusedFileShowsItsBoxAndKeepsTheWorkingCopy)
{
    std::vector<std::uint8_t> corrupt;
    SavedConfigBytes(Card(kCardTypeDs, "SAVED"), corrupt);
    // Flipping every bit of the last byte makes the otherwise valid DS file one the restore
    // refuses.
    corrupt.back() ^= 0xFF;
    std::ofstream("SavedCardConfig.001", std::ios::binary)
        .write(reinterpret_cast<const char*>(corrupt.data()), std::streamsize(corrupt.size()));
    CardConfigEdit edit = Card(kCardTypeDs, "WORKING");
    const ConfigBlock before = edit.Record;
    EXPECT_FALSE(RestoreConfigFromFile(nullptr, edit));
    EXPECT_TRUE(edit.Record == before);
    ExpectOneFailureBox(kRestoreFailed);
}

// 129 zero bytes pass the checksum, but a card given them answers no more.
TEST_F(ConfigFileActionsTest, FileOfZerosShowsTheRestoreBoxAndKeepsTheWorkingCopy)
{
    // Written under the FH default name, which the restore of an FH edit reads.
    std::ofstream("SavedCardConfig.000", std::ios::binary) << std::string(129, '\0');
    CardConfigEdit edit = Card(kCardTypeFh, "WORKING");
    const ConfigBlock before = edit.Record;
    EXPECT_FALSE(RestoreConfigFromFile(nullptr, edit));
    EXPECT_TRUE(edit.Record == before);
    ExpectOneFailureBox(kRestoreFailed);
}

TEST_F(ConfigFileActionsTest, MissingFileShowsTheRestoreBox)
{
    // The fresh temporary folder holds no file at all.
    CardConfigEdit edit = Card(kCardTypeFh, "WORKING");
    EXPECT_FALSE(RestoreConfigFromFile(nullptr, edit));
    ExpectOneFailureBox(kRestoreFailed);
}

} // namespace
} // namespace kolvra
