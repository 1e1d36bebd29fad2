#pragma once

// The properties the saved-configuration fuzz target holds Restore from File to, shared by the
// libFuzzer entry point and the unit test that replays kept inputs. Returns "" or the first
// broken promise.

#include "config/ConfigSummary.h"
#include "config/SavedConfigFile.h"
#include "protocol/ConfigChecksum.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kolvra::fuzz {

// The first input byte describes the card being edited: bit 0 the card type (set: 11 Mbit),
// bit 1 the suppress flag, bits 2 and 3 the working copy's StructLength (541, 1040, the file's
// own, 1041), bit 4 its StructVersion (clear: 1, set: the file's own).
inline CardConfigEdit FuzzedCard(std::uint8_t card, std::span<const std::uint8_t> file)
{
    CardConfigEdit edit;
    edit.CardType = (card & 1) ? kCardTypeDs : kCardTypeFh;
    edit.Version = (card & 1) ? FirmwareVersion{1, 12} : FirmwareVersion{4, 86};
    edit.SuppressExtended = (card & 2) != 0;
    edit.Record = ConfigBlock::FactoryDefaults(edit.CardType, edit.Version);
    const bool fileHasHeader = file.size() >= ExtConfig::StructVersion.offset + ExtConfig::StructVersion.width;
    const std::uint16_t lengths[] = {541, 1040, fileHasHeader ? ReadField(file.data(), ExtConfig::StructLength)
                                                              : std::uint16_t(541),
                                     1041};
    edit.Record.Set<ExtConfig::StructLength>(lengths[(card >> 2) & 3]);
    const bool ownVersion = (card & 0x10) && fileHasHeader;
    edit.Record.Set<ExtConfig::StructVersion>(ownVersion ? ReadField(file.data(), ExtConfig::StructVersion) : 1);
    return edit;
}

// The file's bytes in an anonymous in-memory file, restored through its path as a user's file is.
inline SavedConfigResult RestoreThroughFile(std::span<const std::uint8_t> file, CardConfigEdit& edit)
{
    const int fd = memfd_create("SavedCardConfig", MFD_CLOEXEC);
    if (fd < 0)
        return SavedConfigResult::CannotRead;
    SavedConfigResult result = SavedConfigResult::CannotRead;
    if (write(fd, file.data(), file.size()) == ssize_t(file.size()))
        result = RestoreConfigFile("/proc/self/fd/" + std::to_string(fd), edit);
    close(fd);
    return result;
}

inline std::string CheckSavedConfigRestore(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const CardConfigEdit before = FuzzedCard(data[0], file);
    CardConfigEdit fromBytes = before;
    CardConfigEdit fromFile = before;
    const SavedConfigResult result = RestoreSavedConfig(file, fromBytes);
    if (RestoreThroughFile(file, fromFile) != result || !(fromFile.Record == fromBytes.Record))
        return "the file and its bytes restore differently";
    if (result != SavedConfigResult::Ok)
        return fromBytes.Record == before.Record ? "" : "a refused file changed the working copy";

    const std::size_t length = std::size_t(before.Record.RecordLength(SavedConfigKindOf(before).Record));
    ConfigBlock expected;
    std::copy_n(file.begin(), length, expected.Data());
    if (!(fromBytes.Record == expected))
        return "the restored block is not the cleared block with the record at its start";
    if (file.size() == length ? length != kCardConfigSize : file[length] != ConfigChecksum(file.data(), length))
        return "accepted a file without a matching checksum";

    // Saved again, the restored copy gives the file's record and its checksum.
    std::vector<std::uint8_t> again;
    if (SavedConfigBytes(fromBytes, again) != SavedConfigResult::Ok || again.size() != length + 1 ||
        !std::equal(again.begin(), again.end() - 1, file.begin()))
        return "the restored copy does not save back to the same record";

    if (ConfigSummaryText(fromBytes, {}).find('\0') != std::string::npos)
        return "the report of the restored copy holds a NUL";
    return {};
}

} // namespace kolvra::fuzz
