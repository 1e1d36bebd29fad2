/*
 * Saves one card configuration record with its trailing checksum byte to a file and restores it,
 * checking the file against the working copy being edited. SavedConfigKindOf picks a basic or
 * extended record from the working copy, and that choice sets the record length, the expected
 * StructVersion and the file extension. Saving goes through SavedConfigBytes and ReplaceFile.
 * Restoring reads only the leading SavedConfigBytesNeeded bytes, runs them through CheckFileRecord
 * and copies the record into a fresh block. ReadConfigFileAlone builds a working copy from the
 * file's own fields so the same checks can run without a card.
 */
#include "config/SavedConfigFile.h"

#include "app/FileReplace.h"
#include "app/RegularFile.h"
#include "app/TextUtil.h"
#include "protocol/ConfigChecksum.h"

#include <algorithm>
#include <string_view>

namespace kolvra {

namespace {

// The start of a plain file, at most maxBytes of it.
bool ReadFileStart(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    std::string text;
    std::string whyNot;
    // The reason a read fails is dropped here; callers only learn CannotRead.
    if (!ReadRegularFile(path, maxBytes, text, whyNot))
        return false;
    // A file shorter than maxBytes gives a shorter vector, which CheckFileRecord reports as
    // TooShort.
    bytes.assign(text.begin(), text.end());
    return true;
}

// The acceptance rules of a file's bytes for a record of the given kind and length.
SavedConfigResult CheckFileRecord(std::span<const std::uint8_t> file, const SavedConfigKind& kind,
                                  std::size_t length)
{
    // Checked first so the checksum byte and field reads below stay inside the file.
    if (file.size() < length)
        return SavedConfigResult::TooShort;
    // Zeros pass the checksum, and on a card they are IP address 0.0.0.0 and command escape 0, after
    // which it never answers again. The basic part opens every record, the extended one too.
    const std::span<const std::uint8_t> basicPart = file.first(kCardConfigSize);
    if (std::all_of(basicPart.begin(), basicPart.end(), [](std::uint8_t byte) { return byte == 0; }))
        return SavedConfigResult::OnlyZeros;
    // Only a record of kCardConfigSize bytes may come without its checksum byte; an extended file
    // that is exactly the record's length stops here.
    if (file.size() == length && length != kCardConfigSize)
        return SavedConfigResult::MissingChecksum;
    // The checksum is the byte right after the record, computed over the record's bytes; any bytes
    // after it are never looked at.
    if (file.size() > length && file[length] != ConfigChecksum(file.data(), length))
        return SavedConfigResult::BadChecksum;
    // Extended records carry their own length and version, and both must match what the working
    // copy expects.
    if (kind.Record == ConfigRecordKind::Extended) {
        if (ReadField(file.data(), ExtConfig::StructLength) != length)
            return SavedConfigResult::WrongStructLength;
        if (ReadField(file.data(), ExtConfig::StructVersion) != kind.Version)
            return SavedConfigResult::WrongStructVersion;
    }
    return SavedConfigResult::Ok;
}

} // namespace

std::string SavedConfigKind::Extension() const
{
    // Version 0 gives ".000", version 1 ".001" and version 12 ".012".
    return Format(".%03u", Version);
}

std::string SavedConfigKind::DefaultFileName() const
{
    return "SavedCardConfig" + Extension();
}

SavedConfigKind SavedConfigKindOf(const CardConfigEdit& edit)
{
    // Any card other than kCardTypeDs, or one whose extended data is suppressed, gets the default
    // kind: basic, version 0.
    if (edit.CardType != kCardTypeDs || edit.SuppressExtended)
        return {};
    return {ConfigRecordKind::Extended, edit.Record.Get<ExtConfig::StructVersion>()};
}

const char* SavedConfigResultText(SavedConfigResult result)
{
    switch (result) {
    case SavedConfigResult::Ok: return "";
    case SavedConfigResult::BadRecordLength: return "the record's StructLength is outside 541 to 1040";
    case SavedConfigResult::CannotWrite: return "the file cannot be written";
    case SavedConfigResult::CannotRead: return "the file is missing, not a plain file, or unreadable";
    case SavedConfigResult::TooShort: return "the file ends inside the record";
    case SavedConfigResult::MissingChecksum: return "the extended record has no checksum byte";
    case SavedConfigResult::BadChecksum: return "the checksum does not match the record";
    case SavedConfigResult::WrongStructLength: return "the record's StructLength differs from the card's";
    case SavedConfigResult::WrongStructVersion: return "the record's StructVersion differs from the card's";
    case SavedConfigResult::OnlyZeros: return "the record holds only zeros, which is no configuration";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown result";
}

SavedConfigResult SavedConfigBytes(const CardConfigEdit& edit, std::vector<std::uint8_t>& bytes)
{
    // A negative result means the record length cannot be carried. The kind comes from the same
    // rule that restoring uses, so a saved file matches what a restore expects.
    if (edit.Record.RecordWithChecksum(SavedConfigKindOf(edit).Record, bytes) < 0)
        return SavedConfigResult::BadRecordLength;
    return SavedConfigResult::Ok;
}

std::size_t SavedConfigBytesNeeded(const CardConfigEdit& edit)
{
    const int length = edit.Record.RecordLength(SavedConfigKindOf(edit).Record);
    // One byte beyond the record for the checksum, so a 541-byte record needs 542. A result of 0
    // marks an unusable length.
    return length < 0 ? 0 : std::size_t(length) + 1;
}

SavedConfigResult RestoreSavedConfig(std::span<const std::uint8_t> file, CardConfigEdit& edit)
{
    const SavedConfigKind kind = SavedConfigKindOf(edit);
    const int length = edit.Record.RecordLength(kind.Record);
    if (length < 0)
        return SavedConfigResult::BadRecordLength;
    const SavedConfigResult result = CheckFileRecord(file, kind, std::size_t(length));
    if (result != SavedConfigResult::Ok)
        return result;
    ConfigBlock restored;
    // Only the record's bytes go into a new block, so nothing that followed the old record in
    // edit.Record survives, and the checksum byte stays out.
    std::copy_n(file.begin(), length, restored.Data());
    // Assigned only after every check has passed, so a rejected file leaves edit untouched.
    edit.Record = restored;
    return SavedConfigResult::Ok;
}

SavedConfigResult SaveConfigFile(const std::string& path, const CardConfigEdit& edit, std::string* whyNotWritten)
{
    std::vector<std::uint8_t> bytes;
    if (SavedConfigResult result = SavedConfigBytes(edit, bytes); result != SavedConfigResult::Ok)
        return result;
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    FileWriteResult written = ReplaceFile(path, contents);
    // The reason is handed over whether or not the write succeeded.
    if (whyNotWritten)
        *whyNotWritten = std::move(written.Reason);
    return written ? SavedConfigResult::Ok : SavedConfigResult::CannotWrite;
}

SavedConfigResult RestoreConfigFile(const std::string& path, CardConfigEdit& edit)
{
    const std::size_t needed = SavedConfigBytesNeeded(edit);
    // Checked before the file is opened, so an unusable working copy never reads it.
    if (needed == 0)
        return SavedConfigResult::BadRecordLength;
    std::vector<std::uint8_t> bytes;
    // Reading at most the needed bytes means trailing data in a longer file is never loaded.
    if (!ReadFileStart(path, needed, bytes))
        return SavedConfigResult::CannotRead;
    return RestoreSavedConfig(bytes, edit);
}

SavedConfigResult ReadConfigFileAlone(const std::string& path, CardConfigEdit& edit, ConfigRecordKind& kind)
{
    std::vector<std::uint8_t> bytes;
    // With no card, the record length is unknown, so up to a whole block plus one checksum byte is
    // read.
    if (!ReadFileStart(path, kConfigBlockSize + 1, bytes))
        return SavedConfigResult::CannotRead;
    // A working copy that expects what the file says it holds.
    CardConfigEdit expected;
    // The file counts as extended only when it reaches past the StructVersion field and
    // CarriableExtendedLength accepts its StructLength; otherwise the default working copy decides
    // the kind.
    const bool extended = bytes.size() >= ExtConfig::StructVersion.offset + ExtConfig::StructVersion.width &&
                          CarriableExtendedLength(ReadField(bytes.data(), ExtConfig::StructLength));
    if (extended) {
        // The expected copy takes the file's own card type, length and version, so the restore
        // below judges the file by what it claims to hold.
        expected.CardType = kCardTypeDs;
        expected.Record.Set<ExtConfig::StructLength>(ReadField(bytes.data(), ExtConfig::StructLength));
        expected.Record.Set<ExtConfig::StructVersion>(ReadField(bytes.data(), ExtConfig::StructVersion));
    }
    const SavedConfigResult result = RestoreSavedConfig(bytes, expected);
    if (result != SavedConfigResult::Ok)
        return result;
    // Only the record is handed back; edit's other fields, such as its card type, are left as they
    // were.
    edit.Record = expected.Record;
    // The kind comes from the same copy that passed the checks.
    kind = SavedConfigKindOf(expected).Record;
    return SavedConfigResult::Ok;
}

} // namespace kolvra
