#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace kolvra {

class SignalPipe;

// Turns SIGINT and SIGTERM (Ctrl+C in the terminal, the session ending) into closing the open
// dialogs, so the main window ends as if the user had pressed Exit: the interface is stopped, the
// frame format is written back and the log gets its closing banner. From the signal on, every
// dialog that is shown closes as it appears too: a signal that came while a start-up box was up,
// before the main window, ends the main window as well, and a box that the way out shows answers
// itself with its cautious choice. A second signal meets the handlers the program started with,
// so it ends the program at once. One per process, on the user-interface thread.
class CTerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit CTerminationWatcher(QObject* parent = nullptr);
    ~CTerminationWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSignal();
    void StopWatching();

    std::unique_ptr<SignalPipe> m_Signals;
    QSocketNotifier* m_Notifier = nullptr;
};

} // namespace kolvra
