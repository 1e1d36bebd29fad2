#include "app/KolvraApp.h"
#include "app/TerminationWatcher.h"
#include "ui/main/KolvraDlg.h"

#include <QApplication>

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
    QApplication application(argc, argv);
    kolvra::ServeVirtualPcmciaSlots();
    kolvra::CTerminationWatcher terminationWatcher;
    kolvra::StartupEnvironment environment;
    environment.buildDate = kolvra::kBuildDate;
    environment.buildTime = kolvra::kBuildTime;
    kolvra::CKolvraApp kolvraApp([] { return std::make_unique<kolvra::CKolvraDlg>(); }, environment);
    kolvraApp.InitInstance();
    return 0;
}
