#pragma once

#include <filesystem>

namespace kolvra::test {

// The project's source directory, for tests that read files kept beside them. Not taken from
// __FILE__: a compiler cache may rewrite that into a path relative to the build directory.
const std::filesystem::path& SourceTree();

} // namespace kolvra::test
