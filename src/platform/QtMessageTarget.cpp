/*
 * Post can run on any thread and only adds to a mutex-held queue, asking Qt for a queued
 * DeliverOne when none is already pending. Each DeliverOne, on the object's thread, takes one
 * post, asks for the next call while posts remain, then runs the handler.
 */
#include "platform/QtMessageTarget.h"

#include <QMetaObject>

namespace kolvra {

CQtMessageTarget::CQtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), m_Handler(std::move(handler))
{
}

void CQtMessageTarget::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    bool wakeUp = false;
    {
        std::lock_guard lock(m_Mutex);
        m_Pending.push_back({message, wParam, lParam});
        // Only a post that finds no call pending asks for one; later posts wait for that call, so
        // at most one DeliverOne is queued in Qt at any time.
        wakeUp = !m_DeliveryRequested;
        m_DeliveryRequested = true;
    }
    if (wakeUp)
        RequestDelivery();
}

void CQtMessageTarget::RequestDelivery()
{
    // By name: the call is queued in Qt's own memory, nothing of ours crosses threads through it.
    QMetaObject::invokeMethod(this, "DeliverOne", Qt::QueuedConnection);
}

void CQtMessageTarget::DeliverOne()
{
    PostedMessage posted{};
    bool more = false;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Pending.empty()) {
            m_DeliveryRequested = false;
            return;
        }
        posted = m_Pending.front();
        m_Pending.pop_front();
        more = !m_Pending.empty();
        m_DeliveryRequested = more;
    }
    // The next call is asked for before the handler runs, so a nested event loop inside the
    // handler still delivers the remaining posts.
    if (more)
        RequestDelivery();
    // The handler runs outside the lock, so it may call Post itself without deadlocking.
    if (m_Handler)
        m_Handler(posted.message, posted.wParam, posted.lParam);
}

} // namespace kolvra
