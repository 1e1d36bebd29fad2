#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kolvra::fuzz {

// Removes the folders of MakeSandbox when the process ends.
struct SandboxCleanup {
    std::vector<std::string> folders;
    ~SandboxCleanup()
    {
        for (const std::string& folder : folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

// Where the sandboxes go: $KOLVRA_FUZZ_SANDBOX when set (scripts/fuzz makes one for its run and
// removes it at the end, so that a target that dies without cleaning up, on a fault it found, a
// time-out or a kill, leaves nothing behind); otherwise in memory (/dev/shm) where the machine has
// it: a settings write syncs the file to disk, which on a disk would hold a run to some fifty
// inputs a second.
inline std::string SandboxParent()
{
    if (const char* given = std::getenv("KOLVRA_FUZZ_SANDBOX"); given != nullptr && given[0] != '\0')
        return given;
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

// A new folder for one process's files of a fuzz target, named after it.
inline std::string MakeSandbox(const std::string& name)
{
    static SandboxCleanup cleanup;
    std::string pattern = SandboxParent() + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    cleanup.folders.push_back(pattern);
    return pattern;
}

} // namespace kolvra::fuzz
