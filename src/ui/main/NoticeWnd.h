#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QWidget;

namespace kolvra {

// A short borderless notice ("SAR Test initiated ..."), shown and painted at once, centred over
// its owner when the owner is enabled and visible, else over the screen: a third of the screen
// wide and a sixth high. Destroying the object removes the notice and repaints what it covered.
class CNoticeWnd {
public:
    CNoticeWnd(const QString& text, QWidget* owner);
    ~CNoticeWnd();
    CNoticeWnd(const CNoticeWnd&) = delete;
    CNoticeWnd& operator=(const CNoticeWnd&) = delete;

    const QLabel* Notice() const { return m_Notice; }

private:
    QPointer<QWidget> m_CentredOn; // none: the screen
    QPointer<QLabel> m_Notice; // a child of its owner, which may go first
};

} // namespace kolvra
