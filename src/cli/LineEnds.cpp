/*
 * Copies the text, dropping each CR that directly precedes an LF.
 */
#include "cli/LineEnds.h"

namespace kolvra {

std::string StreamLineEnds(std::string_view crlfText)
{
    std::string text;
    text.reserve(crlfText.size());
    for (std::size_t i = 0; i < crlfText.size(); ++i) {
        // A lone CR, or one at the very end, is kept: "a\r\r\nb" becomes "a\r\nb".
        if (crlfText[i] == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n')
            continue;
        text += crlfText[i];
    }
    return text;
}

} // namespace kolvra
