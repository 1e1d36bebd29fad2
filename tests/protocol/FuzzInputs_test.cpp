// Replays the kept fuzz inputs (seeds and the inputs of faults found and fixed) through the same
// property checks as the fuzz targets, so every build checks them, with or without clang.
#include "tests/fuzz/FuzzChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path FuzzDir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

std::vector<fs::path> KeptInputs(const std::string& target)
{
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        fs::path dir = FuzzDir / kind / target;
        if (fs::is_directory(dir))
            for (const fs::directory_entry& entry : fs::directory_iterator(dir))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
    }
    return inputs;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Replay(const std::string& target, std::string (*check)(const std::uint8_t*, std::size_t))
{
    std::vector<fs::path> inputs = KeptInputs(target);
    ASSERT_FALSE(inputs.empty()) << "no kept inputs under " << FuzzDir;
    for (const fs::path& input : inputs) {
        std::vector<std::uint8_t> bytes = ReadAll(input);
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << input.filename();
    }
}

TEST(FuzzInputs, TextReceiverKeepsItsPromises)
{
    Replay("TextReceiver", kolvra::fuzz::CheckTextReceiver);
}

TEST(FuzzInputs, NetFrameKeepsItsPromises)
{
    Replay("NetFrame", kolvra::fuzz::CheckNetFrame);
}

} // namespace
