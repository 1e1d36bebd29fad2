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

// A new folder for one process's files of a fuzz target, named after it. In memory (/dev/shm)
// where the machine has it: a settings write syncs the file to disk, which on a disk would hold a
// run to some fifty inputs a second.
inline std::string MakeSandbox(const std::string& name)
{
    static SandboxCleanup cleanup;
    const std::string parent = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = parent + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    cleanup.folders.push_back(pattern);
    return pattern;
}

} // namespace kolvra::fuzz
