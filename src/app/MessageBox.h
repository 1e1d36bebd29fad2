#pragma once

#include "app/MessageBoxKinds.h"

#include <QString>

#include <functional>

class QWidget;

namespace kolvra {

struct MessageBoxRequest {
    QWidget* owner = nullptr; // none: a box of its own, as at start-up
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    int defaultButton = 0; // a MessageResult; 0 is the first button
};

// Every message box of the program goes through here, so tests can answer it and check its text.
// Returns the answer (a MessageResult).
int ShowMessageBox(const MessageBoxRequest& request);

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
// Replaces how boxes are shown and returns the handler before; an empty handler brings back the
// real boxes. Used from the user-interface thread only.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace kolvra
