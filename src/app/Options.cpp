/*
 * Holds the single ProcessOptions, made on first call and shared by reference.
 */
#include "app/Options.h"

namespace kolvra {

ProcessOptions& Options()
{
    static ProcessOptions options;
    return options;
}

} // namespace kolvra
