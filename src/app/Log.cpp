#include "app/Log.h"
namespace kolvra { void LogConfigure(const LogSettings&) {} }
