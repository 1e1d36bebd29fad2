/*
 * Runs a local firmware update through the main window, with the window offscreen and a virtual
 * card behind a pseudo-terminal. The fixture writes a firmware image into a temporary directory.
 * UpdateThroughTheWindow clicks the window's controls and fills in the firmware dialog from a
 * zero-delay timer. It then polls with SpinUntil until the progress window has come and gone and
 * the card reports the version the image names. Finally the virtual card's stored image is
 * compared with the file.
 */
#include "app/VersionInfo.h"
#include "sim/SerialCarrier.h"
#include "sim/card/VirtualFirmware.h"
#include "support/DirectImages.h"
#include "support/MediaInterfaces.h"
#include "support/MessageBoxRecorder.h"
#include "ui/main/FwUpdLocalDlg.h"
#include "ui/main/KolvraDlg.h"
#include "ui/main/ProgressDlg.h"
#include "ui/main/engine/FirmwareTransfer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using test::MediaInterfaces;
using test::MessageBoxRecorder;
using Bytes = std::vector<std::uint8_t>;

// Pumps Qt events until the condition holds or limitMs has passed. The result comes from one last
// check, so a condition met right at the deadline still counts.
bool SpinUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Returns the visible progress window among the top-level widgets, or null when none is shown.
CProgressDlg* ShownProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<CProgressDlg*>(widget); progress && progress->isVisible())
            return progress;
    return nullptr;
}

// The whole road with the window offscreen: choose the method, find the card, press Update
// Firmware, pick the image in the dialog and confirm the caution as a user would, watch the
// progress window, and see the card listed again with the version the image names.
class FirmwareWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Turns auto discovery off so that the card appears only after Discover is clicked.
        std::ofstream(settings.FilePath(SettingsFileId::Main)) << "[Options]\nAutoDiscover=0\n";
        // The body is sized so that adding kVirtualFirmwareTrailerSize gives 524288 bytes. Mixing
        // each index with its upper bits keeps the bytes varying along the image.
        Bytes body(524288 - kVirtualFirmwareTrailerSize);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = std::uint8_t(i ^ (i >> 11));
        // The image names version 1.20, which the card is expected to report after the update.
        image = MakeVirtualFirmware(body, {1, 20});
        imagePath = dir.filePath("fw120.bin").toStdString();
        test::WriteFile(imagePath, image);
    }

    void UpdateThroughTheWindow(const char* methodRadio)
    {
        CKolvraDlg window(settings, nullptr, &interfaces);
        window.show();
        window.findChild<QRadioButton*>(methodRadio)->click();
        auto* list = window.findChild<QTreeWidget*>("cardList");
        window.findChild<QPushButton*>("discoverButton")->click();
        ASSERT_TRUE(SpinUntil([&] { return list->topLevelItemCount() == 1; }, 15000)) << "card not listed";
        // Column 4 of the card list shows the firmware version.
        EXPECT_EQ(list->topLevelItem(0)->text(4), "Version 1.12");

        MessageBoxRecorder boxes;
        boxes.QueueAnswers({IdYes}); // the caution
        bool dialogSeen = false;
        // The dialog is modal, so the script is queued to run inside its event loop once the click
        // opens it.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CFwUpdLocalDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogSeen = true;
            dialog->findChild<QLineEdit*>("fileEdit")->setText(QString::fromStdString(imagePath));
            dialog->findChild<QPushButton*>("startTransferButton")->click();
        });
        QPushButton* update = window.findChild<QPushButton*>("updateFirmwareButton");
        ASSERT_TRUE(update->isEnabled());
        update->click();
        ASSERT_TRUE(dialogSeen);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].caption, "Caution!");

        ASSERT_TRUE(SpinUntil([] { return ShownProgressWindow() != nullptr; }, 5000)) << "no progress window";
        // The main window stays disabled while the progress window is up.
        EXPECT_FALSE(window.isEnabled());
        FirmwareTransfer& transfer = *window.GetEngine().Part<FirmwareTransfer>();
        ASSERT_TRUE(SpinUntil([&] { return !transfer.Transferring(); }, 120000)) << "transfer did not end";
        // Any further box means an error was reported during the transfer, and its text is printed
        // on failure.
        EXPECT_EQ(boxes.Shown().size(), 1u) << boxes.Shown().back().text.toStdString();
        EXPECT_TRUE(SpinUntil([] { return ShownProgressWindow() == nullptr; }, 2000));
        EXPECT_TRUE(window.isEnabled());

        // 4500 ms after the last block the card is asked again; by then it runs its new firmware.
        EXPECT_TRUE(SpinUntil([&] {
            return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(4) == "Version 1.20";
        }, 15000)) << "card not listed with its new firmware";
    }

    QTemporaryDir dir;
    CSettings settings{dir.path().toStdString()};
    MediaInterfaces interfaces;
    Bytes image;
    std::string imagePath;
};

TEST_F(FirmwareWindowTest, LocalUpdateOverTheRuzudUrivivaMethodOnAPty)
{
    CSerialCarrier carrier(DefaultVirtualCardSettings(1));
    if (!carrier.CreatePty())
        GTEST_SKIP() << "no pseudo-terminal for the virtual card: " << carrier.Error();
    ASSERT_TRUE(carrier.Start()) << carrier.Error();
    interfaces.serialDevice = carrier.DevicePath();
    UpdateThroughTheWindow("methodPckRadio");
    // The card's stored firmware must equal the image file byte for byte.
    EXPECT_TRUE(carrier.WithCard([](CVirtualCard& card) { return card.FirmwareImage(); }) == image);
}

} // namespace
} // namespace kolvra
