#include "sim/card/VirtualCardSettings.h"

namespace kolvra {

VirtualCardSettings DefaultVirtualCardSettings(std::uint8_t type)
{
    VirtualCardSettings settings;
    settings.type = type;
    if (type == 0) {
        settings.firmwareMajor = 4; // statistics end with 4.44, local updates run up to 4.49
        settings.firmwareMinor = 44;
    }
    return settings;
}

} // namespace kolvra
