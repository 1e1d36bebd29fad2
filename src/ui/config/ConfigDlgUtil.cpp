/*
 * Implements the helpers shared by the configuration dialogs: hex text for single bytes, Latin-1
 * mapping between card bytes and edit text, focus moves and focus-in hooks, captioned message
 * boxes, clearing radio groups, and bytes taken from controls. Most are stateless functions. The
 * focus-in hook is a QObject parented to the watched widget, so Qt deletes it together with that
 * widget.
 */
#include "ui/config/ConfigDlgUtil.h"

#include "app/TextUtil.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace kolvra {

namespace {

class FocusInHook : public QObject {
public:
    FocusInHook(QWidget* watched, std::function<void()> handler) : QObject(watched), m_Handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_Handler();
        // The event is passed on unchanged, so the hook only observes and the widget still
        // receives its FocusIn.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_Handler;
};

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

QString HexByteText(std::uint8_t value)
{
    // E.g. 10 formats as "0a", which is zero-padded to two digits and upper-cased to "0A".
    return QStringLiteral("%1").arg(unsigned(value), 2, 16, QLatin1Char('0')).toUpper();
}

bool IsTwoHexDigits(const QString& text)
{
    return text.size() == 2 && IsHexDigit(text[0]) && IsHexDigit(text[1]);
}

std::uint8_t HexByteValue(const QString& text)
{
    return std::uint8_t(HexNumberParse(text.toLatin1().constData()));
}

QString CardText(std::string_view bytes)
{
    // Latin-1 maps each byte to the character with the same code and back, so text passes through
    // CardBytes byte for byte.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string CardBytes(const QString& text)
{
    return text.toLatin1().toStdString();
}

void AdvanceWhenFull(const ByteEditRow& row)
{
    if (row.Edit->text().size() >= 2 && row.Next != nullptr && row.Next->isEnabled())
        row.Next->setFocus(Qt::TabFocusReason);
}

void RefuseEdit(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    TakeFocus(edit);
}

void TakeFocus(QLineEdit* edit)
{
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
    // The edit may have been left for another one that is taking the focus right now (a full
    // byte moving on); once that has settled the focus comes back here.
    QTimer::singleShot(0, edit, [edit] {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    });
}

void OnFocusIn(QWidget* watched, std::function<void()> handler)
{
    new FocusInHook(watched, std::move(handler));
}

void ShowErrorBox(QWidget* owner, const QString& text)
{
    ShowMessageBox({owner, text, QStringLiteral("Error"), MessageIcon::Error});
}

void ShowWarningBox(QWidget* owner, const QString& text, MessageIcon icon)
{
    ShowMessageBox({owner, text, QStringLiteral("Warning"), icon});
}

void CheckInGroup(QButtonGroup* group, QAbstractButton* button)
{
    if (button != nullptr) {
        button->setChecked(true);
        return;
    }
    // An exclusive group will not let its checked button become unchecked, so exclusivity is
    // lifted while every button is cleared and then restored.
    group->setExclusive(false);
    for (QAbstractButton* member : group->buttons())
        member->setChecked(false);
    group->setExclusive(true);
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

std::uint8_t LowByte(int value)
{
    return std::uint8_t(value & 0xFF);
}

std::uint8_t FlagByte(std::uint8_t stored, bool checked)
{
    // E.g. a stored 2 with the box checked stays 2; a stored 2 with the box unchecked becomes 0; a
    // stored 0 with the box checked becomes 1.
    if ((stored != 0) == checked)
        return stored;
    return checked ? 1 : 0;
}

} // namespace kolvra
