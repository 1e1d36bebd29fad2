/*
 * Tests saving a card's configuration record to a file, as the record followed by one checksum
 * byte, and restoring it: which file lengths and faults each card kind accepts or refuses, default
 * file names and sizes, and file-system behaviour such as links, permissions, unreadable places,
 * huge files and failed writes that keep the old file. Helpers build an edit for each card kind
 * and records of counting bytes unlike the working copy, so an accepted restore shows as a changed
 * block and a refused one as an unchanged one.
 */
#include "config/SavedConfigFile.h"

#include "protocol/ConfigChecksum.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>

namespace kolvra {

// Prints the result as its number and its text in gtest failure messages.
void PrintTo(SavedConfigResult result, std::ostream* out)
{
    *out << int(result) << " (" << SavedConfigResultText(result) << ")";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using enum SavedConfigResult;

// Fh holds only the basic record; the Ds kinds differ in StructLength or in suppressing the
// extended part, and the 1041 and 540 lengths are the ones refused as BadRecordLength.
enum class Card { Fh, Ds541, Ds1040, DsSuppressed, DsLength1041, DsLength540 };

// The card being edited: its working copy holds the unit name "WORKING".
CardConfigEdit Edit(Card card)
{
    CardConfigEdit edit;
    // Every kind but Fh is a DS card with firmware 1.12.
    const bool ds = card != Card::Fh;
    edit.CardType = ds ? kCardTypeDs : kCardTypeFh;
    edit.Version = ds ? FirmwareVersion{1, 12} : FirmwareVersion{4, 86};
    edit.Record = ConfigBlock::FactoryDefaults(edit.CardType, edit.Version);
    edit.Record.Set<CardConfig::UnitName>("WORKING");
    edit.SuppressExtended = card == Card::DsSuppressed;
    // Only these three kinds override StructLength; the others keep the factory value.
    const std::map<Card, std::uint16_t> lengths = {
        {Card::Ds1040, 1040}, {Card::DsLength1041, 1041}, {Card::DsLength540, 540}};
    if (lengths.contains(card))
        edit.Record.Set<ExtConfig::StructLength>(lengths.at(card));
    return edit;
}

// A record of length bytes as another card of the same kind would save it: every byte differs
// from the working copy, the StructLength and StructVersion fields say what the caller asks.
Bytes Record(std::size_t length, std::uint16_t structLength = 0, std::uint16_t structVersion = 1)
{
    Bytes record(length);
    // Counting bytes from 7: byte 248 holds 255, and byte 249 wraps to 0.
    std::iota(record.begin(), record.end(), std::uint8_t(7));
    // Records under 132 bytes stay plain counting bytes; from 132 bytes on, the two header fields
    // are written, and a structLength of 0 means the record's own length.
    if (length >= 132) {
        WriteField(record.data(), ExtConfig::StructLength, structLength ? structLength : std::uint16_t(length));
        WriteField(record.data(), ExtConfig::StructVersion, structVersion);
    }
    return record;
}

Bytes WithChecksum(Bytes record)
{
    // The checksum covers every byte of the record and is appended as one more byte.
    record.push_back(ConfigChecksum(record.data(), record.size()));
    return record;
}

// A record with the configuration's basic part cleared, its checksum made right again.
Bytes ZeroBasicPart(Bytes record)
{
    // Clears only the first kCardConfigSize bytes and then recomputes the checksum, so the file
    // passes the checksum and only the all-zero check can refuse it.
    std::fill_n(record.begin(), kCardConfigSize, 0);
    return WithChecksum(record);
}

// Zeros but one byte, and the checksum byte after the basic record set to match.
Bytes OneByteSet(Bytes bytes, std::size_t at)
{
    // Byte kCardConfigSize is where the checksum follows a basic record.
    bytes[at] = 1;
    bytes[kCardConfigSize] = 1;
    return bytes;
}

Bytes Then(Bytes bytes, std::size_t extra)
{
    // Padding after the record: restores must ignore it and take only the record's length.
    bytes.resize(bytes.size() + extra, 0xA5);
    return bytes;
}

// The working copy after an accepted restore: the block cleared, then the record at its start.
ConfigBlock Restored(const Bytes& file, std::size_t length)
{
    // Starts from a default block, which the comment above takes as cleared, and copies the first
    // length bytes of the file into it.
    ConfigBlock block;
    std::copy_n(file.begin(), length, block.Data());
    return block;
}

struct RestoreCase {
    const char* name;
    Card card;
    Bytes file;
    SavedConfigResult expected;
    std::size_t restoredLength; // record bytes taken when accepted
};

TEST(RestoreSavedConfig, AcceptsOrRefusesEveryFileLengthAndFault)
{
    // Flips the low bit of the checksum byte; the basic case below adds one instead, and either
    // change must fail the check.
    Bytes badChecksum = WithChecksum(Record(541));
    badChecksum.back() ^= 1;
    Bytes basicBadChecksum = WithChecksum(Record(128));
    basicBadChecksum.back() += 1;
    // Table of file contents per card kind and the result each must give; restoredLength is 0
    // wherever the restore is refused.
    const RestoreCase cases[] = {
        {"basic card, empty file", Card::Fh, {}, TooShort, 0},
        {"basic card, 127 bytes", Card::Fh, Record(127), TooShort, 0},
        {"basic card, 128 bytes without checksum", Card::Fh, Record(128), Ok, 128},
        {"basic card, 129 bytes", Card::Fh, WithChecksum(Record(128)), Ok, 128},
        {"basic card, wrong checksum", Card::Fh, basicBadChecksum, BadChecksum, 0},
        {"basic card, 541 bytes: the rest is ignored", Card::Fh, Then(WithChecksum(Record(128)), 412), Ok, 128},
        {"basic card, 1 MB file", Card::Fh, Then(WithChecksum(Record(128)), 1 << 20), Ok, 128},
        {"11 Mbit card, empty file", Card::Ds541, {}, TooShort, 0},
        {"11 Mbit card, 128 bytes", Card::Ds541, Record(128), TooShort, 0},
        {"11 Mbit card, 129 bytes", Card::Ds541, WithChecksum(Record(128)), TooShort, 0},
        {"11 Mbit card, 541 bytes without checksum", Card::Ds541, Record(541), MissingChecksum, 0},
        {"11 Mbit card, 542 bytes", Card::Ds541, WithChecksum(Record(541)), Ok, 541},
        {"11 Mbit card, wrong checksum", Card::Ds541, badChecksum, BadChecksum, 0},
        {"11 Mbit card, other StructLength", Card::Ds541, WithChecksum(Record(541, 600)), WrongStructLength, 0},
        {"11 Mbit card, other StructVersion", Card::Ds541, WithChecksum(Record(541, 541, 2)), WrongStructVersion, 0},
        {"11 Mbit card, 1041 bytes: the rest is ignored", Card::Ds541, Then(WithChecksum(Record(541)), 499), Ok, 541},
        {"1040-byte record, 1040 bytes", Card::Ds1040, Record(1040), MissingChecksum, 0},
        {"1040-byte record, 1041 bytes", Card::Ds1040, WithChecksum(Record(1040)), Ok, 1040},
        {"1040-byte record, 1 MB file", Card::Ds1040, Then(WithChecksum(Record(1040)), 1 << 20), Ok, 1040},
        {"suppressed: basic file", Card::DsSuppressed, WithChecksum(Record(128)), Ok, 128},
        {"suppressed: 128 bytes", Card::DsSuppressed, Record(128), Ok, 128},
        {"card's StructLength 1041", Card::DsLength1041, Then(WithChecksum(Record(1040, 1041)), 1), BadRecordLength, 0},
        {"card's StructLength 540", Card::DsLength540, WithChecksum(Record(540)), BadRecordLength, 0},
        // Zeros pass the checksum but would leave a card without address or command escape.
        {"basic card, 128 zero bytes", Card::Fh, Bytes(128), OnlyZeros, 0},
        {"basic card, 129 zero bytes", Card::Fh, Bytes(129), OnlyZeros, 0},
        {"basic card, 4096 zero bytes", Card::Fh, Bytes(4096), OnlyZeros, 0},
        {"suppressed: 129 zero bytes", Card::DsSuppressed, Bytes(129), OnlyZeros, 0},
        {"11 Mbit card, zeros but StructLength and StructVersion", Card::Ds541, ZeroBasicPart(Record(541)), OnlyZeros, 0},
        {"basic card, zeros but one byte", Card::Fh, OneByteSet(Bytes(129), 127), Ok, 128},
    };
    // Accepted restores must leave exactly the restored record; refused ones must leave the
    // working copy untouched.
    for (const RestoreCase& c : cases) {
        CardConfigEdit edit = Edit(c.card);
        const ConfigBlock before = edit.Record;
        EXPECT_EQ(RestoreSavedConfig(c.file, edit), c.expected) << c.name;
        if (c.expected == Ok)
            EXPECT_TRUE(edit.Record == Restored(c.file, c.restoredLength)) << c.name;
        else
            EXPECT_TRUE(edit.Record == before) << c.name << ": the working copy changed";
    }
}

TEST(RestoreSavedConfig, BasicFileOnASuppressedCardLeavesTheExtendedPartZero)
{
    CardConfigEdit edit = Edit(Card::DsSuppressed);
    ASSERT_EQ(RestoreSavedConfig(WithChecksum(Record(128)), edit), Ok);
    // A basic file restores only the basic part, so StructLength and every extended byte up to
    // kConfigBlockSize stay zero.
    EXPECT_EQ(edit.Record.Get<ExtConfig::StructLength>(), 0);
    const std::uint8_t* block = edit.Record.Data();
    EXPECT_TRUE(std::all_of(block + kCardConfigSize, block + kConfigBlockSize, [](std::uint8_t b) { return b == 0; }));
}

TEST(SavedConfigKind, NamesFollowTheCardAndTheRecordVersion)
{
    struct {
        Card card;
        std::uint16_t version;
        const char* name;
        std::size_t fileSize;
    } const cases[] = {
        {Card::Fh, 1, "SavedCardConfig.000", 129},
        {Card::Ds541, 1, "SavedCardConfig.001", 542},
        {Card::Ds541, 12, "SavedCardConfig.012", 542},
        {Card::Ds1040, 1, "SavedCardConfig.001", 1041},
        {Card::DsSuppressed, 1, "SavedCardConfig.000", 129},
    };
    for (const auto& c : cases) {
        CardConfigEdit edit = Edit(c.card);
        edit.Record.Set<ExtConfig::StructVersion>(c.version);
        // Basic records are named .000, and extended ones get their StructVersion in three digits:
        // version 12 gives .012; the file size is the record length plus one checksum byte, so 541
        // gives 542.
        EXPECT_EQ(SavedConfigKindOf(edit).DefaultFileName(), c.name);
        EXPECT_EQ(SavedConfigBytesNeeded(edit), c.fileSize) << c.name;
        Bytes bytes;
        ASSERT_EQ(SavedConfigBytes(edit, bytes), Ok) << c.name;
        EXPECT_EQ(bytes.size(), c.fileSize) << c.name;
        // The last byte is the checksum of all the bytes before it, and those bytes equal the
        // start of the edit's block.
        EXPECT_EQ(bytes.back(), ConfigChecksum(bytes.data(), bytes.size() - 1)) << c.name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end() - 1, edit.Record.Data())) << c.name;
    }
}

class SavedConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Joins name to the temporary folder's path.
    std::string Path(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }

    static Bytes ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void WriteAll(const std::string& path, const Bytes& bytes)
    {
        // Writes the bytes, replacing any earlier contents of the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    QTemporaryDir dir;
};

TEST_F(SavedConfigFileTest, SaveThenRestoreOnAnotherCardOfTheSameKind)
{
    // Each card kind saves under its default name, then a fresh edit of the same kind, still named
    // WORKING, restores the file.
    for (Card card : {Card::Fh, Card::Ds541, Card::Ds1040, Card::DsSuppressed}) {
        CardConfigEdit saved = Edit(card);
        saved.Record.Set<CardConfig::UnitName>("FROM FILE");
        saved.Record.Set<CardConfig::LocalIpAddr>({10, 1, 2, 3});
        const std::string path = Path(SavedConfigKindOf(saved).DefaultFileName());
        ASSERT_EQ(SaveConfigFile(path, saved), Ok);
        Bytes expected;
        // The saved file must equal, byte for byte, what SavedConfigBytes builds in memory.
        SavedConfigBytes(saved, expected);
        EXPECT_EQ(ReadAll(path), expected);

        CardConfigEdit other = Edit(card);
        ASSERT_EQ(RestoreConfigFile(path, other), Ok);
        EXPECT_EQ(other.Record.Get<CardConfig::UnitName>(), "FROM FILE");
        // The record length is the file size minus the checksum byte.
        const std::size_t length = expected.size() - 1;
        EXPECT_TRUE(other.Record == Restored(expected, length));
        fs::remove(path);
    }
}

TEST_F(SavedConfigFileTest, ExtendedFileIsRefusedByACardWithAnotherLengthOrVersion)
{
    CardConfigEdit saved = Edit(Card::Ds541);
    // Saved with StructLength 600, so the file holds 601 bytes.
    saved.Record.Set<ExtConfig::StructLength>(600);
    const std::string path = Path("SavedCardConfig.001");
    ASSERT_EQ(SaveConfigFile(path, saved), Ok);
    CardConfigEdit longer = Edit(Card::Ds541);
    longer.Record.Set<ExtConfig::StructLength>(700);
    CardConfigEdit shorter = Edit(Card::Ds541);
    CardConfigEdit newer = Edit(Card::Ds541);
    newer.Record.Set<ExtConfig::StructLength>(600);
    newer.Record.Set<ExtConfig::StructVersion>(2);
    // A card expecting 700 bytes finds too few; a card of the default length must refuse too; one
    // of the same length but version 2 refuses for the version.
    EXPECT_EQ(RestoreConfigFile(path, longer), TooShort);
    EXPECT_NE(RestoreConfigFile(path, shorter), Ok);
    EXPECT_EQ(RestoreConfigFile(path, newer), WrongStructVersion);
    // No refused restore may change any working copy.
    for (const CardConfigEdit* edit : {&longer, &shorter, &newer})
        EXPECT_EQ(edit->Record.Get<CardConfig::UnitName>(), "WORKING");
}

TEST_F(SavedConfigFileTest, RecordTooLongForTheBlockIsNeitherSavedNorRestored)
{
    const std::string path = Path("SavedCardConfig.001");
    // A StructLength of 1041 does not fit the block, so the save is refused before any file is
    // created.
    EXPECT_EQ(SaveConfigFile(path, Edit(Card::DsLength1041)), BadRecordLength);
    EXPECT_FALSE(fs::exists(path));
    // Even a well-formed 1040-byte file is refused, because the card's own length is out of range.
    WriteAll(path, WithChecksum(Record(1040)));
    CardConfigEdit edit = Edit(Card::DsLength1041);
    const ConfigBlock before = edit.Record;
    EXPECT_EQ(RestoreConfigFile(path, edit), BadRecordLength);
    EXPECT_TRUE(edit.Record == before);
}

// Whatever lies in the file's place, a restore ends with CannotRead, quickly, and the working copy
// as it was.
TEST_F(SavedConfigFileTest, RestoreRefusesWhatIsNotAReadablePlainFile)
{
    fs::create_directory(Path("folder.000"));
    // A FIFO with no writer would block a plain open, so this checks that the restore returns at
    // once instead.
    ASSERT_EQ(mkfifo(Path("fifo.000").c_str(), 0600), 0);
    const std::string places[] = {Path("missing.000"), Path("folder.000"), Path("fifo.000"),
                                  "/proc/self/mem" /* a plain file whose first byte cannot be read */};
    for (const std::string& place : places) {
        CardConfigEdit edit = Edit(Card::Fh);
        const ConfigBlock before = edit.Record;
        EXPECT_EQ(RestoreConfigFile(place, edit), CannotRead) << place;
        EXPECT_TRUE(edit.Record == before) << place;
    }
}

// A sparse file of 8 GiB that starts with a good record: only the record and its checksum are read.
TEST_F(SavedConfigFileTest, RestoreReadsOnlyTheRecordOfAHugeFile)
{
    const std::string path = Path("huge.001");
    WriteAll(path, WithChecksum(Record(541)));
    // Extends the file to 8 GiB without writing data; the off_t cast keeps 8 << 30 from
    // overflowing an int.
    ASSERT_EQ(truncate(path.c_str(), off_t(8) << 30), 0);
    CardConfigEdit edit = Edit(Card::Ds541);
    EXPECT_EQ(RestoreConfigFile(path, edit), Ok);
    // The file's first 542 bytes are unchanged, so a fresh Record(541) gives the expected block.
    EXPECT_TRUE(edit.Record == Restored(Record(541), 541));
}

TEST_F(SavedConfigFileTest, SaveThatCannotWriteLeavesWhatWasThere)
{
    fs::create_directory(Path("folder.000"));
    // A folder in the file's place, a path inside a missing folder, and a place under /proc where
    // no file can be created.
    const std::string places[] = {Path("folder.000"), Path("no-such-folder/SavedCardConfig.000"),
                                  "/proc/SavedCardConfig.000"};
    for (const std::string& place : places)
        EXPECT_EQ(SaveConfigFile(place, Edit(Card::Fh)), CannotWrite) << place;
    // The folder survives, and it is the only entry left, so no temporary file remains.
    EXPECT_TRUE(fs::is_directory(Path("folder.000")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator{}), 1)
        << "a temporary file was left behind";
}

// The disk refuses the write half-way (a file size limit stands in for a full disk): the good file
// saved before is still there, whole, and no temporary file is left.
TEST_F(SavedConfigFileTest, WriteRefusedHalfWayKeepsTheOldFileWhole)
{
    const std::string path = Path("SavedCardConfig.001");
    ASSERT_EQ(SaveConfigFile(path, Edit(Card::Ds541)), Ok);
    const Bytes good = ReadAll(path);

    CardConfigEdit bigger = Edit(Card::Ds1040);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Past the size limit the kernel sends SIGXFSZ, which would end the process; while it is
    // ignored, the write fails with an error instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // 600 bytes: the old 542-byte file fits under it, but the new 1041-byte one cannot be written
    // whole.
    limited.rlim_cur = 600;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const SavedConfigResult result = SaveConfigFile(path, bigger);
    // The old limit and handler return before any EXPECT, so later tests run without them.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, CannotWrite);
    EXPECT_EQ(ReadAll(path), good);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator{}), 1);
}

TEST_F(SavedConfigFileTest, SaveOverAnExistingFileKeepsItsPermissionsAndLinks)
{
    const std::string path = Path("SavedCardConfig.000");
    WriteAll(path, {1, 2, 3});
    // Owner read and write plus group read, which the save must keep.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = Path("link.000");
    fs::create_symlink(path, link);
    // Saving through the link writes the target file; the link itself must remain a link.
    ASSERT_EQ(SaveConfigFile(link, Edit(Card::Fh)), Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    // A basic record with its checksum: 129 bytes.
    EXPECT_EQ(ReadAll(path).size(), 129u);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SavedConfigFileTest, ReadAloneTakesTheRecordTheFileHolds)
{
    struct AloneCase {
        const char* name;
        Bytes file;
        SavedConfigResult expected;
        ConfigRecordKind kind;
        std::size_t length;
    };
    Bytes badChecksum = WithChecksum(Record(541));
    badChecksum.back() ^= 1;
    // The record kind comes from the file alone; a StructLength of 700 in a 600-byte file counts
    // as cut short.
    const AloneCase cases[] = {
        {"empty", {}, TooShort, {}, 0},
        {"basic without checksum", Record(128), Ok, ConfigRecordKind::Basic, 128},
        {"basic", WithChecksum(Record(128)), Ok, ConfigRecordKind::Basic, 128},
        {"extended", WithChecksum(Record(541)), Ok, ConfigRecordKind::Extended, 541},
        {"longest extended", WithChecksum(Record(1040)), Ok, ConfigRecordKind::Extended, 1040},
        {"extended without checksum", Record(541), MissingChecksum, {}, 0},
        {"extended, wrong checksum", badChecksum, BadChecksum, {}, 0},
        {"extended cut short", Record(600, 700), TooShort, {}, 0},
    };
    for (const AloneCase& c : cases) {
        const std::string path = Path("alone.bin");
        WriteAll(path, c.file);
        CardConfigEdit edit = Edit(Card::Fh);
        const ConfigBlock before = edit.Record;
        // Preset to Basic, so the extended cases prove the call changed it.
        ConfigRecordKind kind = ConfigRecordKind::Basic;
        EXPECT_EQ(ReadConfigFileAlone(path, edit, kind), c.expected) << c.name;
        if (c.expected == Ok) {
            EXPECT_EQ(kind, c.kind) << c.name;
            EXPECT_EQ(edit.Record, Restored(c.file, c.length)) << c.name;
        } else {
            EXPECT_EQ(edit.Record, before) << c.name;
        }
    }
    CardConfigEdit edit;
    ConfigRecordKind kind{};
    // A directory cannot be read as a file.
    EXPECT_EQ(ReadConfigFileAlone(dir.path().toStdString(), edit, kind), CannotRead);
}

} // namespace
} // namespace kolvra
