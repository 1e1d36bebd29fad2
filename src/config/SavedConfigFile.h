#pragma once

// Saved configuration files: one configuration record exactly as it is written to a card,
// followed by its checksum byte, so a configuration taken from one card can be put on another of
// the same kind. No header: which record a file holds follows from the card being edited, not
// from the file.
//
//     SavedConfigResult result = SaveConfigFile(SavedConfigKindOf(edit).DefaultFileName(), edit);
//     if (RestoreConfigFile(path, edit) == SavedConfigResult::Ok) ... fill the controls again

#include "config/CardConfigEdit.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kolvra {

// The record that a saved file of the card being edited holds, and the names it goes by.
struct SavedConfigKind {
    ConfigRecordKind Record = ConfigRecordKind::Basic;
    unsigned Version = 0; // 0 for the basic record, the working copy's StructVersion otherwise

    // ".%03d" of the version: ".000" for basic records, ".001" for an extended one of version 1.
    std::string Extension() const;
    // "SavedCardConfig" and the extension, a file in the current folder.
    std::string DefaultFileName() const;
};

// The extended record for an 11 Mbit card whose user did not suppress the extended data; the
// basic one otherwise.
SavedConfigKind SavedConfigKindOf(const CardConfigEdit& edit);

enum class SavedConfigResult {
    Ok,
    BadRecordLength,    // the working copy's StructLength lies outside 541 to 1040
    CannotWrite,        // the file could not be created or written; any old file is unchanged
    CannotRead,         // missing, a folder or other non-plain file, or unreadable
    TooShort,           // the file ends inside the record
    MissingChecksum,    // an extended record without its checksum byte
    BadChecksum,        // the checksum byte does not match the record
    WrongStructLength,  // an extended file whose StructLength differs from the working copy's
    WrongStructVersion, // ... whose StructVersion differs
    OnlyZeros,          // the basic record (the start of every record) is all zero: no configuration
};

// What went wrong, in a few words for the log or the command line ("" for Ok).
const char* SavedConfigResultText(SavedConfigResult result);

// The bytes of the file for the working copy: the record, then its checksum.
SavedConfigResult SavedConfigBytes(const CardConfigEdit& edit, std::vector<std::uint8_t>& bytes);

// How many leading bytes of a file a restore looks at: the record and its checksum byte; later
// bytes are ignored. 0 when the working copy's record length cannot be carried.
std::size_t SavedConfigBytesNeeded(const CardConfigEdit& edit);

// Checks the bytes of a file against the card being edited. When they are accepted the whole
// working block is cleared and the record copied to its start; otherwise the working copy is
// unchanged. A 128-byte basic record may come without its checksum byte.
SavedConfigResult RestoreSavedConfig(std::span<const std::uint8_t> file, CardConfigEdit& edit);

// The two above on a file. Saving replaces the file only once the new one is complete (ReplaceFile,
// whose reason for a CannotWrite goes to whyNotWritten when given); restoring reads no more than
// SavedConfigBytesNeeded bytes, and only from a plain file.
SavedConfigResult SaveConfigFile(const std::string& path, const CardConfigEdit& edit,
                                 std::string* whyNotWritten = nullptr);
SavedConfigResult RestoreConfigFile(const std::string& path, CardConfigEdit& edit);

// A saved file read with no card to compare it with (kolvra-cli's diff and summary): the record is
// taken as extended when the file is long enough to hold the StructLength field and that length
// can be carried, as basic otherwise, and then accepted by the rules of RestoreSavedConfig. On
// success edit.Record holds the file's record and `kind` which record that is; edit is unchanged
// otherwise.
SavedConfigResult ReadConfigFileAlone(const std::string& path, CardConfigEdit& edit, ConfigRecordKind& kind);

} // namespace kolvra
