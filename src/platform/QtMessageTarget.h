#pragma once

#include "platform/MessageTarget.h"

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace kolvra {

// Posted window messages on Qt: each post is handed to the handler on the thread this object
// lives in (the window's thread), from that thread's event loop, in the order posted.
//
// The posts wait in a queue of our own under a std::mutex, and Qt only carries a wake-up call:
// this keeps the data that crosses threads under a lock that the sanitizers can see.
// One post is delivered per wake-up, so a handler that runs a nested event loop (a modal dialog)
// still sees the following posts delivered in order while it waits.
class CQtMessageTarget : public QObject, public CMessageTarget {
    Q_OBJECT
public:
    using Handler = std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

    explicit CQtMessageTarget(Handler handler, QObject* parent = nullptr);

    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    struct PostedMessage {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    Q_INVOKABLE void DeliverOne();
    void RequestDelivery();

    Handler m_Handler;
    std::mutex m_Mutex;
    std::deque<PostedMessage> m_Pending;
    bool m_DeliveryRequested = false;
};

} // namespace kolvra
