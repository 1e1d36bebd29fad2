#pragma once

// Small pieces both configuration dialogs are made of: hexadecimal byte edits that advance to
// the next byte, refusing an edit, boxes with the program's captions, radio groups that can show
// no choice.

#include "app/MessageBox.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QWidget;

namespace kolvra {

// One row of a table of byte edits: the edit, which field it belongs to (the dialog's own
// numbering), the byte of that field, and the edit the focus moves on to when two characters
// have been typed (none for the last byte of a field).
struct ByteEditRow {
    QLineEdit* Edit = nullptr;
    int Selector = 0;
    int Index = 0;
    QLineEdit* Next = nullptr;
};

// "%02X"
QString HexByteText(std::uint8_t value);
// Exactly two characters 0-9, A-F, a-f.
bool IsTwoHexDigits(const QString& text);
// The leading hexadecimal digits as a byte (its low byte); an empty text is 0.
std::uint8_t HexByteValue(const QString& text);

// Card texts are bytes; the edits show them one character per byte.
QString CardText(std::string_view bytes);
std::string CardBytes(const QString& text);

// At two characters the focus moves on, if there is a next edit and it is enabled.
void AdvanceWhenFull(const ByteEditRow& row);

// Puts text back into a refused edit, selects it and gives the edit the focus.
void RefuseEdit(QLineEdit* edit, const QString& text);
// Selects the edit's text and gives it the focus (keeping the text).
void TakeFocus(QLineEdit* edit);

// Calls handler whenever watched gets the keyboard focus; the hook lives as long as watched.
void OnFocusIn(QWidget* watched, std::function<void()> handler);

// A box with caption "Error" and the error icon; a box with caption "Warning".
void ShowErrorBox(QWidget* owner, const QString& text);
void ShowWarningBox(QWidget* owner, const QString& text, MessageIcon icon);

// Checks button, or no button of the group at all when button is null.
void CheckInGroup(QButtonGroup* group, QAbstractButton* button);

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled);

// A number shown in a control, stored as its low byte.
std::uint8_t LowByte(int value);

// A whole-byte yes/no field: the stored value when the control still says what it said for it
// (so a card's 2 stays 2), else 1 or 0.
std::uint8_t FlagByte(std::uint8_t stored, bool checked);

} // namespace kolvra
