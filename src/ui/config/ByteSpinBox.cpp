/*
 * Keeps the byte in QSpinBox's own value, with -1 standing for empty. Stepping goes through its
 * own low/high range: stepBy computes the next value and stepEnabled enables the arrows.
 * textFromValue shows the empty value as no text.
 */
#include "ui/config/ByteSpinBox.h"

#include <QLineEdit>

#include <algorithm>

namespace kolvra {

namespace {
constexpr int kEmpty = -1;
}

CByteSpinBox::CByteSpinBox(QWidget* parent) : QSpinBox(parent)
{
    // The range admits -1 and every byte, so a card value outside the step range is still held and
    // shown.
    setRange(kEmpty, 255);
    lineEdit()->setReadOnly(true);
}

void CByteSpinBox::SetStepRange(int low, int high, bool wrapping)
{
    m_Low = low;
    m_High = high;
    m_Wrapping = wrapping;
}

void CByteSpinBox::SetByte(std::uint8_t value)
{
    setValue(value);
}

void CByteSpinBox::SetEmpty()
{
    setValue(kEmpty);
}

bool CByteSpinBox::IsEmpty() const
{
    return value() == kEmpty;
}

void CByteSpinBox::stepBy(int steps)
{
    int next = value();
    if (next < m_Low || next > m_High) {
        // An out-of-range value, including empty, goes to the nearer end whatever the direction:
        // with range 1..10, -1 becomes 1 and 12 becomes 10.
        next = std::clamp(next, m_Low, m_High);
    } else if (m_Wrapping) {
        const int span = m_High - m_Low + 1;
        // The double modulo keeps the result in range for negative steps too. Range 1..10, value
        // 10, step +1: span 10, (9+1)%10 = 0, giving 1. Value 1, step -1: (0-1)%10 = -1, then
        // (-1+10)%10 = 9, giving 10.
        next = m_Low + ((next - m_Low + steps) % span + span) % span;
    } else {
        next = std::clamp(next + steps, m_Low, m_High);
    }
    // At a non-wrapping end, nothing is set and no Stepped is emitted.
    if (next == value())
        return;
    setValue(next);
    emit Stepped(next);
}

QString CByteSpinBox::textFromValue(int value) const
{
    return value == kEmpty ? QString() : QString::number(value);
}

QAbstractSpinBox::StepEnabled CByteSpinBox::stepEnabled() const
{
    if (!isEnabled())
        return StepNone;
    const int current = value();
    if (m_Wrapping || current < m_Low || current > m_High)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (current < m_High)
        enabled |= StepUpEnabled;
    if (current > m_Low)
        enabled |= StepDownEnabled;
    return enabled;
}

} // namespace kolvra
