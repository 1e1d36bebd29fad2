#pragma once

#include <QSpinBox>

namespace kolvra {

// A read-only numeric edit with its spin, for a one-byte field: the text changes only through
// the arrows, which step within a range and either wrap from one end to the other or stop there.
// The edit shows any byte value, also one outside the range (as read from a card), so an
// untouched field is written back as it was; a step from such a value goes to the nearer end.
// It can also be empty (for a field the card lacks).
class CByteSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CByteSpinBox(QWidget* parent = nullptr);

    void SetStepRange(int low, int high, bool wrapping);
    void SetByte(std::uint8_t value);
    void SetEmpty();
    bool IsEmpty() const;

    void stepBy(int steps) override;

signals:
    // Only a step by the user changes the value after SetByte/SetEmpty.
    void Stepped(int value);

protected:
    QString textFromValue(int value) const override;
    StepEnabled stepEnabled() const override;

private:
    int m_Low = 0;
    int m_High = 255;
    bool m_Wrapping = false;
};

} // namespace kolvra
