#pragma once

#include <string>
#include <string_view>

namespace kolvra {

// Replaces the file at path with contents. The bytes go to a new file beside it, are flushed to
// the disk and only then renamed over the old file, so a reader (or a crash, or a full disk)
// never meets half a file: the old file stays whole until the new one is complete. An existing
// file keeps its permissions, and a symbolic link keeps pointing at the file it named. False when
// any step fails (a folder that cannot be written, a folder in the file's place); the new file is
// then removed and the old one is untouched.
bool ReplaceFile(const std::string& path, std::string_view contents);

} // namespace kolvra
