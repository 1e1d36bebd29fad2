#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QDialog;

namespace kolvra {

// What start-up takes from its surroundings; tests replace the parts they need to control.
struct StartupEnvironment {
    // The version record compiled into the program.
    QString versionRecord = QStringLiteral(":/kolvra/Kolvra.version");
    // When the program was built, for the log banners ("Mmm dd yyyy", "hh:mm:ss").
    std::string buildDate;
    std::string buildTime;
    // The size of the primary screen; empty: ask the platform.
    std::function<QSize()> screenSize;
    // Runs the main window; empty: modally, until it is closed.
    std::function<void(QDialog&)> runModal;
};

// The application object: checks the program's surroundings, then builds the main window and
// runs it until the user closes it.
class CKolvraApp {
public:
    using MainWindowFactory = std::function<std::unique_ptr<QDialog>()>;

    // Clears the version record, as nothing is known about the program yet.
    explicit CKolvraApp(MainWindowFactory createMainWindow, StartupEnvironment environment = {});

    // Start-up in order; a failed check shows its message box and ends start-up at once.
    // Returns false always: the application ends when the main window closes.
    bool InitInstance();

    // At least 800 x 600 pixels.
    static bool ScreenLargeEnough(QSize size);

private:
    bool ReadVersionRecord();
    bool CheckScreen() const;
    void RunMainWindow();

    MainWindowFactory m_CreateMainWindow;
    StartupEnvironment m_Environment;
};

} // namespace kolvra
