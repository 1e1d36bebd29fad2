#pragma once

// Whole files as text, for tests that write a file and read back what the code made of it.

#include <fstream>
#include <sstream>
#include <string>

namespace kolvra::test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace kolvra::test
