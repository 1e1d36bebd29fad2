/*
 * Returns the source directory fixed at build time by the KOLVRA_SOURCE_TREE definition.
 */
#include "SourceTree.h"

namespace kolvra::test {

const std::filesystem::path& SourceTree()
{
    static const std::filesystem::path tree(KOLVRA_SOURCE_TREE);
    return tree;
}

} // namespace kolvra::test
