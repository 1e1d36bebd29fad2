#include "app/FileReplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace kolvra {

namespace {

namespace fs = std::filesystem;

FileWriteResult Failed(int error)
{
    return {false, std::strerror(error)};
}

FileWriteResult Succeeded()
{
    return {true, {}};
}

// The file a path names at the end of its chain of symbolic links (a dangling link included), so
// a link is written through and never replaced by a file.
fs::path FinalTarget(const std::string& path)
{
    fs::path target = path;
    std::error_code error;
    for (int hop = 0; hop < 40 && fs::is_symlink(target, error); ++hop) {
        const fs::path next = fs::read_symlink(target, error);
        if (error)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

fs::path FolderOf(const fs::path& target)
{
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// The process that made a temporary file of ours, read from its name after the mark; 0 if none.
pid_t TemporaryFileOwner(std::string_view name, std::string_view prefix)
{
    if (name.substr(0, prefix.size()) != prefix)
        return 0;
    name.remove_prefix(prefix.size());
    pid_t owner = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), owner);
    return error == std::errc() && end != name.data() && *end == '-' ? owner : 0;
}

// Removes the temporary files of target whose writer no longer runs (killed in mid-write).
void RemoveStaleTemporaries(const fs::path& target)
{
    const std::string prefix = target.filename().string() + std::string(kReplaceFileTemporaryMark);
    std::error_code error;
    for (fs::directory_iterator entry(FolderOf(target), error), end; !error && entry != end;
         entry.increment(error)) {
        const pid_t owner = TemporaryFileOwner(entry->path().filename().string(), prefix);
        std::error_code typeError;
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH && entry->is_regular_file(typeError) &&
            !entry->is_symlink(typeError))
            unlink(entry->path().c_str());
    }
}

// A file of our own beside target, created with the usual permissions (0666 less the umask).
int CreateBeside(const fs::path& target, fs::path& created)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = target;
        created += std::string(kReplaceFileTemporaryMark) + std::to_string(getpid()) + "-" +
                   std::to_string(counter++);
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
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            return false;
        contents.remove_prefix(std::size_t(written));
    }
    return true;
}

// The new file takes the old one's owner and group (where the writer may give them) and mode;
// owner first, as a change of owner clears the set-id bits.
void KeepOwnerAndMode(const struct stat& old, int fd)
{
    if (old.st_uid != geteuid() || old.st_gid != getegid())
        (void)!fchown(fd, old.st_uid, old.st_gid);
    fchmod(fd, old.st_mode & 07777);
}

// After the rename, so the new name itself survives a power cut.
void SyncFolderOf(const fs::path& target)
{
    int fd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The plain way: the file itself is opened (created when missing) and overwritten. Not opening
// the file in wait mode keeps a FIFO that took its place meanwhile from blocking the write.
FileWriteResult WriteInPlace(const fs::path& target, std::string_view contents)
{
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return Failed(errno);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return {false, "Not a regular file"};
    }
    // Written first and cut to length after, so a shorter file never needs room it lacks.
    bool written = WriteAll(fd, contents) && ftruncate(fd, off_t(contents.size())) == 0 && fsync(fd) == 0;
    const int error = errno;
    written = close(fd) == 0 && written;
    return written ? Succeeded() : Failed(error ? error : errno);
}

FileWriteResult WriteBesideAndRename(const fs::path& target, const struct stat* old, int fd,
                                     const fs::path& temporary, std::string_view contents)
{
    if (old)
        KeepOwnerAndMode(*old, fd);
    bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        return Failed(error);
    }
    SyncFolderOf(target);
    return Succeeded();
}

} // namespace

FileWriteResult ReplaceFile(const std::string& path, std::string_view contents)
{
    const fs::path target = FinalTarget(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return Failed(errno);
    if (exists && !S_ISREG(old.st_mode))
        return {false, "Not a regular file"};
    // Replacing a file the user may not write would get round its permissions.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return Failed(errno);
    RemoveStaleTemporaries(target);
    // A rename would leave the other names of the file with the old contents.
    if (exists && old.st_nlink > 1)
        return WriteInPlace(target, contents);
    fs::path temporary;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0)
        return WriteInPlace(target, contents);
    return WriteBesideAndRename(target, exists ? &old : nullptr, fd, temporary, contents);
}

} // namespace kolvra
