#pragma once

#include <string>
#include <string_view>

namespace kolvra {

// The outcome of a file write: whether it worked and, when not, why in a few words ("Not a
// regular file", "No space left on device", "Permission denied").
struct FileWriteResult {
    bool Ok = false;
    std::string Reason;

    explicit operator bool() const { return Ok; }
};

// Replaces the file at path with contents: the one way the program writes a file by name.
//
// The bytes go to a new file beside it, are flushed to the disk and only then renamed over the
// old file, so a reader (or a crash, or a full disk) never meets half a file: the old file stays
// whole until the new one is complete. A symbolic link is followed and the file it names is
// written. An existing file keeps its permissions and, where the writer may set them (root), its
// owner and group. Something that exists and is not a regular file (a device, a FIFO, a folder)
// is refused and left alone.
//
// Where no new file can be made beside the old one (a folder the user may not write, a name too
// long for a suffix), and where the file has other hard links that must keep seeing it, the old
// file is written in place instead, as a plain save would.
//
// The temporary file's name is the target's with ".kolvra-tmp-<process>-<n>" added, so one left
// behind by a process that was killed is recognised, and removed by the next write to the target.
FileWriteResult ReplaceFile(const std::string& path, std::string_view contents);

// The suffix that marks ReplaceFile's temporary files, after the target's name.
inline constexpr std::string_view kReplaceFileTemporaryMark = ".kolvra-tmp-";

} // namespace kolvra
