/*
 * Runs start-up in a fixed order: loads the version record into ModuleVersionInfo, checks the
 * screen size, then builds the main window and runs it. Either failed check shows an error box and
 * stops before any window is built. StartupEnvironment lets tests supply the record path, build
 * stamp, screen size and window runner.
 */
#include "app/KolvraApp.h"

#include "app/MessageBox.h"
#include "app/VersionInfo.h"

#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace kolvra {

CKolvraApp::CKolvraApp(MainWindowFactory createMainWindow, StartupEnvironment environment)
    : m_CreateMainWindow(std::move(createMainWindow)), m_Environment(std::move(environment))
{
    ModuleVersionInfo = {};
}

bool CKolvraApp::InitInstance()
{
    // Sockets need no start-up step on this platform (the network method uses the packet
    // driver), so start-up begins with the version record.
    if (!ReadVersionRecord()) {
        ShowMessageBox({nullptr, QStringLiteral("Can't initialize module version information."),
                        QStringLiteral("Version Resource Access Error"), MessageIcon::Error});
        return false;
    }
    if (!CheckScreen()) {
        ShowMessageBox({nullptr,
                        QStringLiteral("The Norvik Kolvra application requires a screen\r\n"
                                       "resolution of 800 x 600 or better.  Sorry."),
                        QStringLiteral("Insufficient Screen Resolution"), MessageIcon::Error});
        return false;
    }
    RunMainWindow();
    // False also after a normal run, so the result cannot tell a failed start-up from a closed
    // window.
    return false;
}

bool CKolvraApp::ScreenLargeEnough(QSize size)
{
    // For example, 1024 x 768 passes and 800 x 599 fails.
    return size.width() >= 800 && size.height() >= 600;
}

bool CKolvraApp::ReadVersionRecord()
{
    QFile record(m_Environment.versionRecord);
    // An unopenable record clears ok, so start-up stops; otherwise ReadVersionInfo fills the
    // record and its ok flag.
    if (!record.open(QIODevice::ReadOnly))
        ModuleVersionInfo.ok = 0;
    else
        ReadVersionInfo(record.readAll().toStdString(), ModuleVersionInfo);
    // Set after reading in both cases, so the environment's build stamp is what the log banners
    // show.
    ModuleVersionInfo.buildDate = m_Environment.buildDate;
    ModuleVersionInfo.buildTime = m_Environment.buildTime;
    return ModuleVersionInfo.ok != 0;
}

bool CKolvraApp::CheckScreen() const
{
    if (m_Environment.screenSize)
        return ScreenLargeEnough(m_Environment.screenSize());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // No primary screen counts as too small.
    return screen && ScreenLargeEnough(screen->size());
}

void CKolvraApp::RunMainWindow()
{
    std::unique_ptr<QDialog> window = m_CreateMainWindow();
    if (m_Environment.runModal)
        m_Environment.runModal(*window);
    else
        window->exec();
}

} // namespace kolvra
