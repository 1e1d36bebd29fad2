#include "app/TerminationWatcher.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kolvra {

namespace {

// A signal handler may only write to a pipe; the event loop reads the other end.
int s_SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    // The interrupted code may be about to read errno; a full pipe would change it here.
    const int interruptedErrno = errno;
    char byte = 1;
    [[maybe_unused]] auto written = ::write(s_SignalPipe[1], &byte, 1);
    errno = interruptedErrno;
}

void SetHandlers(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

CTerminationWatcher::CTerminationWatcher(QObject* parent) : QObject(parent)
{
    if (::pipe2(s_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default action
    m_Notifier = new QSocketNotifier(s_SignalPipe[0], QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, &CTerminationWatcher::OnSignal);
    SetHandlers(OnTerminationSignal);
}

CTerminationWatcher::~CTerminationWatcher()
{
    if (!m_Notifier)
        return;
    SetHandlers(SIG_DFL);
    delete m_Notifier;
    ::close(s_SignalPipe[0]);
    ::close(s_SignalPipe[1]);
    s_SignalPipe[0] = s_SignalPipe[1] = -1;
}

void CTerminationWatcher::OnSignal()
{
    char byte;
    while (::read(s_SignalPipe[0], &byte, 1) > 0) {
    }
    SetHandlers(SIG_DFL);
    // Message boxes and dialogs over the main window close first, then the main window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
}

} // namespace kolvra
