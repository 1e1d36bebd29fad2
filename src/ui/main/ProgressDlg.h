#pragma once

#include "platform/MessageTarget.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class ProgressDlg;
}

namespace kolvra {

// The modeless progress window of a firmware update: a description, a bar over 0..range and,
// when the update can be cancelled, a Cancel button. Cancel (the button, Escape or closing the
// window) removes the window and posts the cancel message; an update that cannot be cancelled
// keeps its window until its owner closes it. The owner holds it through a QPointer, since a
// cancelled window deletes itself.
class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // Shows the window, modeless, centred over the window over (its parent when null, else the
    // screen).
    void Create(QWidget* over = nullptr);
    // Ignored below 2; lowers the position to the new range when it was beyond it.
    void SetRange(int range);
    // The position, at most the range.
    void SetPos(int position);
    void SetText(const QString& text);
    // Cancel shown and enabled by enable; a press posts message (0, 0) to target.
    void EnableCancel(bool enable, std::uint32_t message, CMessageTarget* target);

    int Range() const { return m_Range; }
    int Pos() const { return m_Pos; }

    void reject() override;

private:
    void OnCancel();

    std::unique_ptr<Ui::ProgressDlg> m_Ui;
    int m_Range = 100;
    int m_Pos = 0;
    bool m_CancelEnabled = false;
    std::uint32_t m_CancelMessage = 0;
    CMessageTarget* m_Target = nullptr;
};

} // namespace kolvra
