/*
 * Opens user-named files without ever waiting on them: the open is non-blocking, fstat then
 * refuses anything but a regular file, and only then are reads made to wait again. The stream and
 * whole-file readers both build on that one descriptor opener and report failures as text in
 * whyNot.
 */
#include "app/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace kolvra {

int OpenRegularFileForReading(const std::string& path, std::string& whyNot)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        whyNot = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        whyNot = "Not a regular file";
        close(fd);
        return -1;
    }
    // Cleared only after the file is known to be regular, since only the open itself must not
    // wait; later reads then wait as usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularFileStream(const std::string& path, std::string& whyNot)
{
    const int fd = OpenRegularFileForReading(path, whyNot);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    // When fdopen fails the descriptor is still ours and must be closed here; on success the
    // stream owns it and fclose closes it.
    if (!stream) {
        whyNot = std::strerror(errno);
        close(fd);
    }
    return stream;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& whyNot)
{
    const int fd = OpenRegularFileForReading(path, whyNot);
    if (fd < 0)
        return false;
    bytes.clear();
    // In slices, so that a huge file costs only what is asked of it.
    char slice[4096];
    bool ok = true;
    // A file longer than maxBytes still returns true with exactly maxBytes bytes. With maxBytes
    // 10000 the reads ask for 4096, 4096 and then 1808 bytes.
    while (bytes.size() < maxBytes) {
        const ssize_t count = read(fd, slice, std::min(sizeof slice, maxBytes - bytes.size()));
        // A read broken by a signal is tried again rather than taken as an error.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            whyNot = std::strerror(errno);
            ok = false;
        }
        // Zero is the end of the file; an error also ends the loop once its reason is kept.
        if (count <= 0)
            break;
        bytes.append(slice, std::size_t(count));
    }
    close(fd);
    return ok;
}

} // namespace kolvra
