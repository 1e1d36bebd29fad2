#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kolvra {

class SignalPipe;

// Turns SIGINT and SIGTERM (Ctrl+C in the terminal, the session ending) into closing the open
// dialogs, so the main window ends as if the user had pressed Exit: the frame format is written
// back and the log gets its closing banner. A second signal meets the handlers the program started
// with, so it ends the program at once. One per process, on the user-interface thread.
class CTerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit CTerminationWatcher(QObject* parent = nullptr);
    ~CTerminationWatcher() override;

private:
    void OnSignal();
    void StopWatching();

    std::unique_ptr<SignalPipe> m_Signals;
    QSocketNotifier* m_Notifier = nullptr;
};

} // namespace kolvra
