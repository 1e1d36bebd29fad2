#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kolvra {

// Opens a file named by the user or the settings for reading: the one way the program opens such
// a file. The open never waits (a FIFO in the file's place would otherwise hold the program until
// some writer came, out of reach of any signal handling), and anything but a regular file is
// refused. Returns the descriptor, close-on-exec and with reads that wait as usual; or -1 with the
// reason in whyNot ("Not a regular file", "No such file or directory", ...).
int OpenRegularFileForReading(const std::string& path, std::string& whyNot);

// The same as a stream for binary reading (firmware images); nullptr with the reason in whyNot.
std::FILE* OpenRegularFileStream(const std::string& path, std::string& whyNot);

// The first maxBytes bytes of a regular file (all of it when shorter) in bytes; false with the
// reason in whyNot when it cannot be opened or read.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& whyNot);

} // namespace kolvra
