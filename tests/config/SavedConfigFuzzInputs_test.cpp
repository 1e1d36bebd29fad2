// Replays the kept inputs of the saved-configuration fuzz target through its property check.
#include "tests/fuzz/FuzzReplay.h"
#include "tests/fuzz/SavedConfigFuzzCheck.h"

namespace kolvra::fuzz {
namespace {

TEST(FuzzInputs, SavedConfigFilesKeepTheirPromises)
{
    ReplayKeptInputs("SavedConfig", CheckSavedConfigRestore);
}

// The seeds are files that get past every check, so the fuzzer starts from accepted files.
TEST(FuzzInputs, SavedConfigSeedsAreAcceptedFiles)
{
    for (const auto& entry : std::filesystem::directory_iterator(FuzzDir() / "corpus" / "SavedConfig")) {
        const std::filesystem::path& input = entry.path();
        std::ifstream in(input, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        const std::span<const std::uint8_t> file(bytes.data() + 1, bytes.size() - 1);
        CardConfigEdit edit = FuzzedCard(bytes[0], file);
        EXPECT_EQ(RestoreSavedConfig(file, edit), SavedConfigResult::Ok) << input.filename();
    }
}

} // namespace
} // namespace kolvra::fuzz
