/*
 * Checks the SAR test dialog's lists, its access-code check and the frequency and duration it
 * hands back, and then the notice window's placement and lifetime. Errors are caught by a
 * MessageBoxRecorder instead of appearing as real boxes, and typing is simulated with key events,
 * so the widgets react as they would to a user.
 */
#include "protocol/SarTest.h"
#include "ui/main/NoticeWnd.h"
#include "ui/main/SarTestDlg.h"

#include "support/MessageBoxRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace kolvra {
namespace {

using test::MessageBoxRecorder;

// Typing, as the user does it: the widget sees key presses (and says the text was edited).
void Type(QWidget* widget, const QString& text)
{
    // One key press per character is sent straight to the widget; no key releases are sent.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// Looks up the three inputs by object name; a name that does not match leaves a null pointer.
struct SarTestForm {
    explicit SarTestForm(CSarTestDlg& dialog)
        : password(dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))),
          frequency(dialog.findChild<QComboBox*>(QStringLiteral("frequencyList"))),
          duration(dialog.findChild<QComboBox*>(QStringLiteral("durationList")))
    {
    }
    QLineEdit* password;
    QComboBox* frequency;
    QComboBox* duration;
};

TEST(SarTestDlg, ListsStartAtTheirFirstEntry)
{
    CSarTestDlg dialog;
    SarTestForm form(dialog);
    // Frequencies run 2400 to 2499, one per index, and durations run 01 to 99 in two digits.
    ASSERT_EQ(form.frequency->count(), 100);
    EXPECT_EQ(form.frequency->itemText(0), "2400");
    EXPECT_EQ(form.frequency->itemText(99), "2499");
    ASSERT_EQ(form.duration->count(), 99);
    EXPECT_EQ(form.duration->itemText(0), "01");
    EXPECT_EQ(form.duration->itemText(98), "99");
    EXPECT_EQ(form.frequency->currentText(), "2400");
    EXPECT_EQ(form.duration->currentText(), "01");
    EXPECT_EQ(form.password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(), "SAR Test");
}

TEST(SarTestDlg, OnlyTheExactAccessCodeStartsTheTest)
{
    // Wrong case, a trailing space, a prefix and an empty string are all rejected; only the exact
    // text is accepted.
    for (const char* wrong : {"tamrin qrx", "TAMRIN QRX", "Tamrin QRX ", "Tamrin", ""}) {
        MessageBoxRecorder boxes;
        CSarTestDlg dialog;
        dialog.show();
        SarTestForm(dialog).password->setText(QString::fromLatin1(wrong));
        // A rejected code keeps the dialog open with result Rejected and shows exactly one error
        // box.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << wrong;
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << wrong;
        ASSERT_EQ(boxes.Shown().size(), 1u) << wrong;
        EXPECT_EQ(boxes.Shown()[0].text, "Invalid Password");
        EXPECT_EQ(boxes.Shown()[0].caption, "Error");
        EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Error);
    }
}

TEST(SarTestDlg, ChosenFrequencyAndDurationBecomeThePayload)
{
    MessageBoxRecorder boxes;
    CSarTestDlg dialog;
    dialog.show();
    SarTestForm form(dialog);
    // Typed as key presses, so the dialog sees the password as edited.
    Type(form.password, QStringLiteral("Tamrin QRX"));
    form.frequency->setCurrentIndex(form.frequency->findText(QStringLiteral("2437")));
    form.duration->setCurrentIndex(form.duration->findText(QStringLiteral("10")));
    dialog.accept();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // 2437 is index 37 of a list that starts at 2400, and duration 10 stays 10; the payload
    // carries these as 0x25 and 0x0A.
    EXPECT_EQ(dialog.Choice(), (SarTestChoice{37, 10}));
    EXPECT_EQ(SarTestPayload(dialog.Choice()), (std::array<std::uint8_t, 2>{0x25, 0x0A}));
}

TEST(SarTestDlg, ADurationTypedWithoutChoosingAnEntryIsZero)
{
    CSarTestDlg dialog;
    dialog.show();
    SarTestForm form(dialog);
    form.password->setText(QStringLiteral("Tamrin QRX"));
    // Replacing the combo's text by typing chooses no list entry, so the duration reads 0 and the
    // frequency stays at index 0.
    form.duration->lineEdit()->selectAll();
    Type(form.duration->lineEdit(), QStringLiteral("15"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().Duration, 0);
    EXPECT_EQ(dialog.Choice().FrequencyIndex, 0);
}

TEST(NoticeWnd, CentredOverAVisibleOwnerAThirdOfTheScreenWide)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QWidget owner;
    owner.setGeometry(100, 120, 600, 400);
    owner.show();
    const QPoint centre = owner.frameGeometry().center();
    {
        CNoticeWnd notice(QStringLiteral("SAR Test initiated ..."), &owner);
        const QLabel* shown = notice.Notice();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->text(), "SAR Test initiated ...");
        // The label is a third of the screen wide and a sixth tall, centred on the owner's frame:
        // its left edge is the centre minus a sixth of the screen width.
        EXPECT_EQ(shown->geometry(), QRect(centre.x() - screen.width() / 6, centre.y() - screen.height() / 12,
                                           screen.width() / 3, screen.height() / 6));
    }
    // Destroying the notice also removes its label from the owner.
    EXPECT_TRUE(owner.findChildren<QLabel*>().isEmpty()); // removed with the object
}

TEST(NoticeWnd, OverTheScreenWhenTheOwnerIsHidden)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget hidden;
    CNoticeWnd notice(QStringLiteral("x"), &hidden);
    // A hidden owner gets no child; the label becomes top-level and is centred on the primary
    // screen.
    EXPECT_EQ(notice.Notice()->geometry().topLeft(),
              QPoint(screen.center().x() - screen.width() / 6, screen.center().y() - screen.height() / 12));
    EXPECT_EQ(notice.Notice()->parentWidget(), nullptr);
}

TEST(NoticeWnd, AnOwnerClosedFirstTakesTheNoticeWithIt)
{
    auto* owner = new QWidget;
    owner->show();
    CNoticeWnd notice(QStringLiteral("x"), owner);
    // Deleting the owner deletes the label with it, and Notice() then returns null.
    delete owner;
    EXPECT_EQ(notice.Notice(), nullptr); // and destroying the object later touches nothing freed
}

} // namespace
} // namespace kolvra
