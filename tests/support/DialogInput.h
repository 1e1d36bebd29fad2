#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace kolvra::test {

// Shows a dialog without running it modally and makes it the active window, so focus moves
// (and with them the checks an edit makes when it is left) happen as for a user.
inline void ShowActive(QWidget& dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// The child of that object name and type; a failed lookup fails the test.
template <class Widget>
Widget* Child(const QWidget& parent, const char* name)
{
    auto* child = parent.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Gives the edit the focus and types text over its whole content, as keys.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Moves the focus from the edit to elsewhere, which is when an edit checks what was typed.
inline void Leave(QWidget* elsewhere)
{
    elsewhere->setFocus(Qt::TabFocusReason);
}

} // namespace kolvra::test
