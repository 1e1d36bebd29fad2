/*
 * Shows a framed plain-text label as a borderless tool window, sized and centred from the screen's
 * dimensions, and deletes it on destruction.
 */
#include "ui/main/NoticeWnd.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace kolvra {

CNoticeWnd::CNoticeWnd(const QString& text, QWidget* owner)
{
    if (owner != nullptr && owner->isEnabled() && owner->isVisible())
        m_CentredOn = owner;
    QScreen* screen = m_CentredOn ? m_CentredOn->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen->size();
    const QPoint centre = m_CentredOn ? m_CentredOn->frameGeometry().center() : screen->geometry().center();

    m_Notice = new QLabel(text, m_CentredOn, Qt::Tool | Qt::FramelessWindowHint);
    m_Notice->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_Notice->setAlignment(Qt::AlignCenter);
    m_Notice->setTextFormat(Qt::PlainText);
    m_Notice->setAutoFillBackground(true);
    // Example: on a 1920x1080 screen the notice is 640x180, with its corner 320 left of and 90
    // above the centre point.
    m_Notice->setGeometry(centre.x() - screenSize.width() / 6, centre.y() - screenSize.height() / 12,
                          screenSize.width() / 3, screenSize.height() / 6);
    m_Notice->show();
    // repaint paints at once instead of waiting for the event loop to get round to it.
    m_Notice->repaint();
}

CNoticeWnd::~CNoticeWnd()
{
    // If the owner has already deleted its child, the QPointer is null and this delete does
    // nothing.
    delete m_Notice;
    if (m_CentredOn)
        m_CentredOn->repaint();
}

} // namespace kolvra
