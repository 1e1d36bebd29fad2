#include "app/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace kolvra {

namespace {

namespace fs = std::filesystem;

// The file a path names, following a symbolic link, so the link is not replaced by a file.
fs::path FinalTarget(const std::string& path)
{
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    fs::path target = fs::weakly_canonical(path, error);
    return error ? fs::path(path) : target;
}

// A file of our own beside target, created with the usual permissions (0666 less the umask).
int CreateBeside(const fs::path& target, fs::path& created)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target;
        created += ".kolvra-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        ssize_t written = write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        contents.remove_prefix(std::size_t(written));
    }
    return true;
}

void KeepPermissionsOf(const fs::path& target, int fd)
{
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);
}

// After the rename, so the new name itself survives a power cut.
void SyncFolderOf(const fs::path& target)
{
    fs::path folder = target.parent_path();
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReplaceFile(const std::string& path, std::string_view contents)
{
    const fs::path target = FinalTarget(path);
    fs::path temporary;
    int fd = CreateBeside(target, temporary);
    if (fd < 0)
        return false;
    KeepPermissionsOf(target, fd);
    bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

} // namespace kolvra
