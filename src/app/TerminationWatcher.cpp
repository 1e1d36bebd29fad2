#include "app/TerminationWatcher.h"

#include "platform/SignalPipe.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>

namespace kolvra {

CTerminationWatcher::CTerminationWatcher(QObject* parent)
    : QObject(parent), m_Signals(std::make_unique<SignalPipe>(std::initializer_list<int>{SIGINT, SIGTERM}))
{
    if (!m_Signals->Ok())
        return; // without the pipe the signals keep their earlier action
    m_Notifier = new QSocketNotifier(m_Signals->ReadFd(), QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, &CTerminationWatcher::OnSignal);
}

CTerminationWatcher::~CTerminationWatcher()
{
    StopWatching();
}

namespace {

// Queued, so that a dialog about to run its own event loop (exec shows it first) is closed from
// inside that loop rather than before it starts.
void CloseSoon(QDialog* dialog)
{
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
}

} // namespace

void CTerminationWatcher::OnSignal()
{
    StopWatching();
    qApp->installEventFilter(this);
    // Message boxes and dialogs over the main window close first, then the main window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            CloseSoon(dialog);
}

bool CTerminationWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
            CloseSoon(dialog);
    return false;
}

// Gives the signals back their earlier handlers; the notifier stops before its pipe closes.
void CTerminationWatcher::StopWatching()
{
    if (m_Notifier)
        m_Notifier->setEnabled(false);
    m_Signals.reset();
}

} // namespace kolvra
