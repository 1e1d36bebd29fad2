#pragma once

#include <string>
#include <string_view>

namespace kolvra {

// The program's texts end their lines with CR LF. Standard output is a text stream, which turns
// '\n' into the platform's line end (CR LF on Windows, LF elsewhere), so texts written there
// have each CR LF replaced by '\n'.
std::string StreamLineEnds(std::string_view crlfText);

} // namespace kolvra
