/*
 * Reads a saved configuration file with ReadConfigFileAlone into the caller's edit and record
 * kind, and turns any result but Ok into one error line naming the command, the path and the
 * result's text.
 */
#include "cli/SavedFileOperand.h"

#include "config/SavedConfigFile.h"

namespace kolvra {

bool ReadSavedFileOperand(const std::string& command, const std::string& path, CliContext& context,
                          CardConfigEdit& edit, ConfigRecordKind& kind)
{
    const SavedConfigResult result = ReadConfigFileAlone(path, edit, kind);
    if (result == SavedConfigResult::Ok)
        return true;
    context.err << "kolvra-cli " << command << ": " << path << ": not a saved configuration: "
                << SavedConfigResultText(result) << '\n';
    return false;
}

} // namespace kolvra
