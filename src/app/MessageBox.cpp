/*
 * ShowMessageBox sends each request to the handler set through SetMessageBoxHandler, or to a
 * QMessageBox when none is set. The button set becomes pairs of Qt standard buttons and
 * MessageResult numbers, and the clicked Qt button is mapped back to its number.
 */
#include "app/MessageBox.h"

#include <QMessageBox>

#include <utility>
#include <vector>

namespace kolvra {

namespace {

MessageBoxHandler& CurrentMessageBoxHandler()
{
    // Empty until a handler is set; it lives for the whole process.
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Links a Qt button to the MessageResult returned when it is clicked.
struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<ButtonAnswer> ButtonsOf(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::OkCancel: return {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}};
    case MessageButtons::YesNo: return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}};
    case MessageButtons::YesNoCancel:
        return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
    case MessageButtons::Ok: break;
    }
    // MessageButtons::Ok gives a single OK button, and so does any value the switch does not name.
    return {{QMessageBox::Ok, IdOk}};
}

int ShowQtMessageBox(const MessageBoxRequest& request)
{
    // The texts keep the Windows line ends; Qt wants plain line feeds.
    QString text = request.text;
    text.replace("\r\n", "\n");
    QMessageBox box(ToQtIcon(request.icon), request.caption, text, QMessageBox::NoButton, request.owner);
    std::vector<ButtonAnswer> buttons = ButtonsOf(request.buttons);
    for (const ButtonAnswer& entry : buttons) {
        box.addButton(entry.button);
        // A defaultButton that matches none of the answers, such as 0, sets no default here.
        if (entry.answer == request.defaultButton)
            box.setDefaultButton(entry.button);
    }
    // Closing the box with Escape or the title bar counts as the last button (Cancel or No),
    // or as OK when that is the only one.
    box.setEscapeButton(buttons.back().button);
    box.exec();
    // For example, YesNoCancel with No clicked returns IdNo (7).
    for (const ButtonAnswer& entry : buttons)
        if (box.clickedButton() == box.button(entry.button))
            return entry.answer;
    // Reached when the clicked button matches no entry; it gives the last button's answer, as
    // Escape does.
    return buttons.back().answer;
}

} // namespace

int ShowMessageBox(const MessageBoxRequest& request)
{
    const MessageBoxHandler& handler = CurrentMessageBoxHandler();
    return handler ? handler(request) : ShowQtMessageBox(request);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    // Returns the previous handler so a test can put it back.
    return std::exchange(CurrentMessageBoxHandler(), std::move(handler));
}

} // namespace kolvra
