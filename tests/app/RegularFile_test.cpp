#include "app/RegularFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kolvra {
namespace {

namespace fs = std::filesystem;

// Whatever a user or a settings file names, reading it never waits for a writer, and what is not a
// regular file is refused with a reason; a regular file (through a link too) is read up to the limit.
TEST(RegularFile, ReadsRegularFilesOnlyAndNeverWaits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
    std::ofstream(path("file"), std::ios::binary) << "0123456789";
    fs::create_symlink(path("file"), path("link"));
    fs::create_directory(path("folder"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("fifo-with-writer").c_str(), 0600), 0);
    const int reader = open(path("fifo-with-writer").c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = open(path("fifo-with-writer").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "fifo", 4), 4);

    struct Case {
        std::string path;
        std::string outcome; // the bytes read, or the reason
    };
    const Case cases[] = {
        {path("file"), "0123"},
        {path("link"), "0123"},
        {path("missing"), "No such file or directory"},
        {path("folder"), "Not a regular file"},
        {path("fifo"), "Not a regular file"},
        {path("fifo-with-writer"), "Not a regular file"},
        {"/dev/null", "Not a regular file"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::string whyNot;
        EXPECT_EQ(ReadRegularFile(c.path, 4, bytes, whyNot) ? bytes : whyNot, c.outcome) << c.path;
        std::FILE* stream = OpenRegularFileStream(c.path, whyNot);
        EXPECT_EQ(stream != nullptr, c.outcome == "0123") << c.path;
        if (stream)
            std::fclose(stream);
    }
    close(writer);
    close(reader);
}

} // namespace
} // namespace kolvra
