#pragma once

// Replays the kept fuzz inputs of one target (its seeds and the inputs of faults found and fixed)
// through the target's property check inside a unit test, so every build checks them, with or
// without clang.

#include "tests/support/SourceTree.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kolvra::fuzz {

inline std::filesystem::path FuzzDir()
{
    return test::SourceTree() / "tests" / "fuzz";
}

inline std::vector<std::filesystem::path> KeptInputs(const std::string& target)
{
    std::vector<std::filesystem::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        std::filesystem::path dir = FuzzDir() / kind / target;
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
    }
    return inputs;
}

inline void ReplayKeptInputs(const std::string& target, std::string (*check)(const std::uint8_t*, std::size_t))
{
    std::vector<std::filesystem::path> inputs = KeptInputs(target);
    ASSERT_FALSE(inputs.empty()) << "no kept inputs under " << FuzzDir();
    for (const std::filesystem::path& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << input.filename();
    }
}

} // namespace kolvra::fuzz
