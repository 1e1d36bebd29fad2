#include "app/FileReplace.h"
#include "support/ChildReport.h"
#include "support/FileText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kolvra {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::string Outcome(const FileWriteResult& result)
{
    return result ? "written" : result.Reason;
}

// A process id that no process has: a child's, once it is gone.
pid_t PidOfEndedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Path(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }

    std::size_t EntryCount() const
    {
        return std::size_t(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator{}));
    }

    QTemporaryDir dir;
};

// Whatever exists in the target's place and is not a regular file is refused at once and left as
// it was: the write never waits for a FIFO's reader and never turns a device into a file.
TEST_F(FileReplaceTest, RefusesWhatIsNotARegularFileAndLeavesItAlone)
{
    struct Place {
        const char* name;
        std::function<bool(const std::string&)> make;
        fs::file_type type;
    };
    const Place places[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, fs::file_type::fifo},
        {"folder", [](const std::string& p) { return fs::create_directory(p); }, fs::file_type::directory},
        // A device node of its own standing for /dev/null (needs root).
        {"null", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         fs::file_type::character},
    };
    for (const Place& place : places) {
        const std::string path = Path(place.name);
        if (!place.make(path)) {
            ADD_FAILURE() << "cannot make " << place.name << " (not root?)";
            continue;
        }
        const std::string link = path + ".link";
        fs::create_symlink(path, link);
        for (const std::string& target : {path, link}) {
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(Outcome(ReplaceFile(target, "new")), "Not a regular file") << target;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << target;
            EXPECT_EQ(fs::symlink_status(path).type(), place.type) << target;
        }
    }
    EXPECT_EQ(EntryCount(), 6u) << "a temporary file was left behind";
}

TEST_F(FileReplaceTest, FollowsSymbolicLinksToTheFileTheyName)
{
    const std::string file = Path("file");
    test::WriteFileText(file, "old");
    fs::create_symlink("file", Path("link"));
    fs::create_symlink(Path("link"), Path("link-to-link"));
    fs::create_symlink("created-by-write", Path("dangling"));
    EXPECT_TRUE(ReplaceFile(Path("link-to-link"), "through two links"));
    EXPECT_TRUE(ReplaceFile(Path("dangling"), "made at the link's end"));
    EXPECT_TRUE(fs::is_symlink(Path("link")) && fs::is_symlink(Path("link-to-link")) && fs::is_symlink(Path("dangling")));
    EXPECT_EQ(test::ReadFileText(file), "through two links");
    EXPECT_EQ(test::ReadFileText(Path("created-by-write")), "made at the link's end");
}

// The new file is the old one to everyone who knew it: its mode, its owner (root writes a user's
// file) and its other hard links.
TEST_F(FileReplaceTest, KeepsModeOwnerAndHardLinks)
{
    const std::string path = Path("settings.ini");
    test::WriteFileText(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    fs::create_hard_link(path, Path("other-name.ini"));

    ASSERT_TRUE(ReplaceFile(path, "new"));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, kNobody);
        EXPECT_EQ(status.st_gid, kNobody);
    }
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(test::ReadFileText(Path("other-name.ini")), "new");

    // And once the other name is gone, the atomic way keeps them as well.
    fs::remove(Path("other-name.ini"));
    ASSERT_TRUE(ReplaceFile(path, "newer"));
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, kNobody);
    }
    EXPECT_EQ(test::ReadFileText(path), "newer");
    EXPECT_EQ(EntryCount(), 1u);
}

// Where no file can be made beside the target, the target is written in place; a file the user
// may not write is refused with the reason.
TEST_F(FileReplaceTest, WritesInPlaceWhereNothingCanBeMadeBeside)
{
    // A name so long that the temporary suffix does not fit.
    const std::string longName = Path(std::string(250, 'n'));
    test::WriteFileText(longName, "old");
    EXPECT_EQ(Outcome(ReplaceFile(longName, "new")), "written");
    EXPECT_EQ(test::ReadFileText(longName), "new");

    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to write as another user in a folder that user may not write";
    // The folder belongs to root; the user nobody owns one file in it and not the other.
    ASSERT_EQ(chmod(dir.path().toUtf8().constData(), 0755), 0);
    const std::string own = Path("own.txt");
    const std::string others = Path("others.txt");
    test::WriteFileText(own, "old contents, longer than the new");
    test::WriteFileText(others, "root's");
    ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
    const std::string report = test::ReportOfChild([&] {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            return std::string("could not become nobody");
        return Outcome(ReplaceFile(own, "new")) + "|" + Outcome(ReplaceFile(others, "x")) + "|" +
               Outcome(ReplaceFile(Path("absent.txt"), "x"));
    });
    EXPECT_EQ(report, "written|Permission denied|Permission denied");
    EXPECT_EQ(test::ReadFileText(own), "new");
    EXPECT_EQ(test::ReadFileText(others), "root's");
}

TEST_F(FileReplaceTest, FullDiskSaysSoAndKeepsTheOldFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const std::string folder = Path("small");
    fs::create_directory(folder);
    const std::string report = test::ReportOfChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0)
            return std::string("skipped");
        const std::string path = folder + "/file";
        test::WriteFileText(path, "old");
        const std::string outcome = Outcome(ReplaceFile(path, std::string(1 << 20, 'x')));
        return outcome + "|" + test::ReadFileText(path) + "|" +
               std::to_string(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
    });
    if (report == "skipped")
        GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(report, "No space left on device|old|1");
}

// A temporary file of a writer that was killed is removed by the next write to its target; one of
// a writer still running, and those of other targets, are not.
TEST_F(FileReplaceTest, NextWriteRemovesTemporaryFilesOfKilledWriters)
{
    const std::string target = Path("SavedCardConfig.000");
    const std::string mark(kReplaceFileTemporaryMark);
    const std::string ended = std::to_string(PidOfEndedProcess());
    const std::string left = target + mark + ended + "-0";
    const std::string running = target + mark + std::to_string(getpid()) + "-7";
    const std::string otherTarget = Path("other.000") + mark + ended + "-0";
    const std::string lookalike = target + mark + "not-a-process";
    for (const std::string& file : {left, running, otherTarget, lookalike})
        test::WriteFileText(file, "half");
    ASSERT_TRUE(ReplaceFile(target, "whole"));
    EXPECT_FALSE(fs::exists(left));
    for (const std::string& file : {running, otherTarget, lookalike})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(test::ReadFileText(target), "whole");
}

} // namespace
} // namespace kolvra
