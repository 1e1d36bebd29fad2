// kolvra-cli: command-line access to what the utility knows, for scripts and technicians without
// a desktop. See "kolvra-cli --help".

#include "app/VersionInfo.h"
#include "cli/CliRunner.h"
#include "cli/ProgramVersion.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

namespace kolvra {
// Written by the build each time the program is linked anew (BuildStamp.cpp).
extern const char kBuildDate[];
extern const char kBuildTime[];
// The virtual PCMCIA slot, linked into the program (sim/pcmcia): serves the "virtual" device
// paths, the default when no kernel driver is installed.
void ServeVirtualPcmciaSlots();
} // namespace kolvra

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The card commands run the engine on Qt's event loop.
    QCoreApplication application(argc, argv);
    if (!kolvra::ReadProgramVersionRecord()) {
        std::cerr << "kolvra-cli: cannot read the program's version record\n";
        return kolvra::CliExitFailure;
    }
    // The log banner says when the running code was built, as the window's does.
    kolvra::ModuleVersionInfo.buildDate = kolvra::kBuildDate;
    kolvra::ModuleVersionInfo.buildTime = kolvra::kBuildTime;
    kolvra::ServeVirtualPcmciaSlots();
    return kolvra::RunCli(arguments, kolvra::CliCommands(), std::cout, std::cerr);
}
