/*
 * Reads the compiled-in version record from the Qt resource into ModuleVersionInfo and reports
 * success from its ok field.
 */
#include "cli/ProgramVersion.h"

#include "app/VersionInfo.h"

#include <QFile>

namespace kolvra {

bool ReadProgramVersionRecord()
{
    QFile record(QStringLiteral(":/kolvra/Kolvra.version"));
    if (!record.open(QIODevice::ReadOnly))
        return false;
    ReadVersionInfo(record.readAll().toStdString(), ModuleVersionInfo);
    return ModuleVersionInfo.ok != 0;
}

} // namespace kolvra
