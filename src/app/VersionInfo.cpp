#include "app/VersionInfo.h"

namespace kolvra {

VersionInfo ModuleVersionInfo;

} // namespace kolvra
