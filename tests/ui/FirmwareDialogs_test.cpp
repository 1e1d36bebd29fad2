/*
 * Checks the firmware update dialogs and the progress window on their own, outside the main
 * window: the TFTP dialog for the network method, the dialog for local or direct PCMCIA access,
 * and CProgressDlg. Each test keeps its settings in a fresh temporary directory and can seed the
 * Restore section of the main settings file. Answers to message and file boxes are queued in
 * recorders ahead of time. Handlers are reached by calling them directly or by clicking buttons.
 * The tests then read the widgets, the dialog's result, the payload or path it produced, and what
 * it stored in settings.
 */
#include "ui/main/FirmwareCautions.h"
#include "ui/main/FwUpdLocalDlg.h"
#include "ui/main/FwUpdNetDlg.h"
#include "ui/main/ProgressDlg.h"
#include "support/FileDialogRecorder.h"
#include "support/MessageBoxRecorder.h"
#include "support/RecordingMessageTarget.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kolvra {
namespace {

using test::MessageBoxRecorder;
using Bytes = std::vector<std::uint8_t>;

// Finds a child widget by its object name. A missing child fails the current test with that name,
// but null is still returned.
template <typename T>
T* Child(QWidget& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class FirmwareDialogTest : public ::testing::Test {
protected:
    // Stops the test before the settings are pointed at a directory that does not exist.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void WriteRestore(const std::string& lines)
    {
        // Overwrites the main settings file with a single Restore section holding the given
        // key=value lines.
        std::ofstream(settings.FilePath(SettingsFileId::Main)) << "[Restore]\n" << lines;
    }

    QTemporaryDir dir;
    // Declared after dir, so the directory already exists when the settings are built from its
    // path.
    CSettings settings{dir.path().toStdString()};
    MessageBoxRecorder boxes;
};

// --- Update Firmware via TFTP ---------------------------------------------------------------

TEST_F(FirmwareDialogTest, TftpDialogStartsFromTheKeysOfTheCardsKind)
{
    // Only the keys with suffix 1 are seeded. Key index 0 therefore shows its built-in defaults,
    // and index 2 shows empty fields.
    WriteRestore("TftpServerIP1=10.9.8.7\nTftpFile1=dsfw.bin\n");
    struct Case {
        int keyIndex;
        const char* server;
        const char* file;
    } cases[] = {{0, "255.255.255.255", "sla_fw.cmp"}, {1, "10.9.8.7", "dsfw.bin"}, {2, "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyIndex);
        CFwUpdNetDlg dialog(settings, c.keyIndex, [](const Bytes&) {});
        EXPECT_EQ(Child<QLineEdit>(dialog, "serverAddressEdit")->text(), QString::fromLatin1(c.server));
        EXPECT_EQ(Child<QLineEdit>(dialog, "fileNameEdit")->text(), QString::fromLatin1(c.file));
    }
}

TEST_F(FirmwareDialogTest, TftpStartNeedsFourFieldsAnAddressAndAName)
{
    CFwUpdNetDlg dialog(settings, 0, [](const Bytes&) {});
    auto* address = Child<QLineEdit>(dialog, "serverAddressEdit");
    auto* file = Child<QLineEdit>(dialog, "fileNameEdit");
    auto* start = Child<QPushButton>(dialog, "startTransferButton");
    struct Case {
        const char* address;
        const char* file;
        bool enabled;
    } cases[] = {{"10.1.2.3", "fw.bin", true},  {"0.0.0.0", "fw.bin", false}, {"10.1.2.", "fw.bin", false},
                 {"10.1.2", "fw.bin", false},   {"10.1.2.3", "", false},       {"10.1.2.256", "fw.bin", false},
                 {"0.0.0.1", "x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.file);
        file->setText(QString::fromLatin1(c.file));
        address->setText(QString::fromLatin1(c.address));
        EXPECT_EQ(start->isEnabled(), c.enabled);
    }
}

TEST_F(FirmwareDialogTest, TftpStartAsksThenSendsThePayloadAndRemembersTheChoice)
{
    std::vector<Bytes> sent;
    CFwUpdNetDlg dialog(settings, 1, [&](const Bytes& payload) { sent.push_back(payload); });
    Child<QLineEdit>(dialog, "serverAddressEdit")->setText(QStringLiteral("10.1.2.3"));
    Child<QLineEdit>(dialog, "fileNameEdit")->setText(QStringLiteral("fw.bin"));

    // This first answer refuses the caution: nothing is sent, the transfer does not start and the
    // dialog stays open.
    boxes.QueueAnswers({IdNo});
    dialog.OnStartTransfer();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Caution!"));
    EXPECT_EQ(boxes.Shown()[0].text, QString::fromLatin1(kCautionWatchdog));
    // The caution asks Yes or No, with No as the default button.
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(boxes.Shown()[0].defaultButton, IdNo);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(dialog.Started());
    EXPECT_EQ(dialog.result(), 0);

    boxes.QueueAnswers({IdYes});
    dialog.OnStartTransfer();
    ASSERT_EQ(sent.size(), 1u);
    // The payload handed to the callback is compared byte for byte with what was typed above.
    EXPECT_EQ(sent[0], (Bytes{0x0A, 0x01, 0x02, 0x03, 0x66, 0x77, 0x2E, 0x62, 0x69, 0x6E, 0x00}));
    EXPECT_TRUE(dialog.Started());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Only the keys for index 1 are written; index 0 still reads its default file name.
    EXPECT_EQ(settings.Read(setting::TftpServerIP[1]), "10.1.2.3");
    EXPECT_EQ(settings.Read(setting::TftpFile[1]), "fw.bin");
    EXPECT_EQ(settings.Read(setting::TftpFile[0]), "sla_fw.cmp");
}

TEST_F(FirmwareDialogTest, TftpStartOutsideTheNetworkMethodDoesNothing)
{
    // With no send callback, as outside the network method, Start asks nothing and starts nothing.
    CFwUpdNetDlg dialog(settings, 0, {});
    Child<QLineEdit>(dialog, "serverAddressEdit")->setText(QStringLiteral("10.1.2.3"));
    dialog.OnStartTransfer();
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(dialog.Started());
}

// --- Firmware Update via Local Interface or Direct PCMCIA Access ------------------------------

TEST_F(FirmwareDialogTest, LocalDialogOffersTheAllowedKindsWithTheirFiles)
{
    // Seeds paths for type 1 only, so type 0 falls back to its default file name.
    WriteRestore("FwLclFile1=/fw/local.bin\nFwDctFile1=/fw/direct.rom\n");
    struct Case {
        const char* name;
        bool direct, local;
        int type;
        bool localEnabled, directEnabled, directChosen;
        const char* shown;
    } cases[] = {
        {"PcmciaBoth", true, true, 1, true, true, false, "/fw/local.bin"},
        {"PcmciaNoLocalFeature", true, false, 1, false, true, true, "/fw/direct.rom"},
        {"SerialFhCard", false, true, 0, true, false, false, "C:\\sla_fw.cmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The local kind is chosen whenever it is allowed. Direct is chosen only when local is
        // not, as in PcmciaNoLocalFeature, which then shows the direct path.
        CFwUpdLocalDlg dialog(settings, c.direct, c.local, c.type);
        auto* localRadio = Child<QRadioButton>(dialog, "localRadio");
        auto* directRadio = Child<QRadioButton>(dialog, "directRadio");
        EXPECT_EQ(localRadio->isEnabled(), c.localEnabled);
        EXPECT_EQ(directRadio->isEnabled(), c.directEnabled);
        EXPECT_EQ(directRadio->isChecked(), c.directChosen);
        EXPECT_EQ(localRadio->isChecked(), !c.directChosen);
        EXPECT_EQ(Child<QLineEdit>(dialog, "fileEdit")->text(), QString::fromLatin1(c.shown));
        // Type 0 expects .cmp for local and .bin for direct, while any other type expects .bin and
        // .rom. The radio labels name these extensions.
        const char* localExt = c.type == 0 ? ".cmp" : ".bin";
        const char* directExt = c.type == 0 ? ".bin" : ".rom";
        EXPECT_EQ(localRadio->text(), QStringLiteral("Use standard local access (usually a *%1 file)").arg(QLatin1String(localExt)));
        EXPECT_EQ(directRadio->text(), QStringLiteral("Use direct PCMCIA access (usually a *%1 file)").arg(QLatin1String(directExt)));
    }
}

TEST_F(FirmwareDialogTest, LocalDialogWithNothingAllowedEndsAtOnce)
{
    CFwUpdLocalDlg dialog(settings, false, false, 1);
    // With neither kind allowed, the dialog ends as rejected as soon as it runs, without waiting
    // for input.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(FirmwareDialogTest, EachKindKeepsItsOwnPathAndAnEmptyOneCannotStart)
{
    CFwUpdLocalDlg dialog(settings, true, true, 1);
    auto* edit = Child<QLineEdit>(dialog, "fileEdit");
    auto* start = Child<QPushButton>(dialog, "startTransferButton");
    // The edited local path is kept while the other kind is chosen, and it returns when the user
    // switches back.
    edit->setText(QStringLiteral("/a/new.bin"));
    Child<QRadioButton>(dialog, "directRadio")->click();
    // Direct starts from its built-in default because no direct path was seeded.
    EXPECT_EQ(edit->text(), QStringLiteral("C:\\mom11.rom"));
    edit->clear();
    // Start is disabled while the path of the chosen kind is empty.
    EXPECT_FALSE(start->isEnabled());
    Child<QRadioButton>(dialog, "localRadio")->click();
    EXPECT_EQ(edit->text(), QStringLiteral("/a/new.bin"));
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(FirmwareDialogTest, BrowseOffersTheKindsFiltersAndTakesTheChoice)
{
    struct Case {
        const char* name;
        bool direct;
        const char* path;
        QStringList filters;
        // Index into the filter list. It is 0 when the current path has the kind's extension in
        // any letter case, as "/fw/a.BIN" shows, and 1 (all files) otherwise.
        int selected;
    } cases[] = {
        {"LocalMatching", false, "/fw/a.BIN", {"Standard firmware files (*.bin)", "All files (*.*)"}, 0},
        {"LocalOther", false, "/fw/a.cmp", {"Standard firmware files (*.bin)", "All files (*.*)"}, 1},
        {"DirectMatching", true, "/fw/a.rom", {"Direct firmware images (*.rom)", "All files (*.*)"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFwUpdLocalDlg dialog(settings, true, true, 1);
        if (c.direct)
            Child<QRadioButton>(dialog, "directRadio")->click();
        Child<QLineEdit>(dialog, "fileEdit")->setText(QString::fromLatin1(c.path));
        test::FileDialogRecorder files;
        // Only one answer is queued for the two browses below.
        files.QueueAnswers({QStringLiteral("/chosen/file.x")});
        dialog.OnBrowse();
        const auto& asked = files.Shown();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, FileDialogKind::Open);
        EXPECT_EQ(asked[0].title, QStringLiteral("Select Firmware File"));
        EXPECT_EQ(asked[0].initialPath, QString::fromLatin1(c.path));
        // The default suffix follows the kind that is chosen.
        EXPECT_EQ(asked[0].defaultSuffix, QString::fromLatin1(c.direct ? "rom" : "bin"));
        EXPECT_EQ(asked[0].nameFilters, c.filters);
        EXPECT_EQ(asked[0].selectedFilter, c.selected);
        EXPECT_EQ(dialog.FilePath(), "/chosen/file.x");
        dialog.OnBrowse(); // cancelled: the path stays
        EXPECT_EQ(dialog.FilePath(), "/chosen/file.x");
    }
}

TEST_F(FirmwareDialogTest, StartAsksTheKindsCautionAndRemembersTheFile)
{
    struct Case {
        const char* name;
        bool directAllowed;
        bool chooseDirect;
        int type;
        // Direct gets kCautionDirect. Local gets kCautionPcmciaLocal when direct is allowed and
        // kCautionWatchdog when it is not.
        const char* caution;
        // Setting expected to hold the path after success; its index follows the card type, not
        // the kind.
        const TextSetting& key;
    } cases[] = {
        {"Direct", true, true, 1, kCautionDirect, setting::FwDctFile[1]},
        {"PcmciaLocal", true, false, 0, kCautionPcmciaLocal, setting::FwLclFile[0]},
        {"SerialLocal", false, false, 1, kCautionWatchdog, setting::FwLclFile[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder answers;
        CFwUpdLocalDlg dialog(settings, c.directAllowed, true, c.type);
        if (c.chooseDirect)
            Child<QRadioButton>(dialog, "directRadio")->click();
        const std::string path = std::string("/images/") + c.name;
        Child<QLineEdit>(dialog, "fileEdit")->setText(QString::fromStdString(path));
        // The first answer refuses the caution, so the path is neither accepted nor stored; the
        // second answer accepts.
        answers.QueueAnswers({IdNo, IdYes});
        dialog.OnStartTransfer();
        // A result of 0 means the dialog is still open.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_NE(settings.Read(c.key), path);
        dialog.OnStartTransfer();
        ASSERT_EQ(answers.Shown().size(), 2u);
        // Entry 1 is the second caution, the one that was accepted.
        EXPECT_EQ(answers.Shown()[1].text, QString::fromLatin1(c.caution));
        EXPECT_EQ(answers.Shown()[1].caption, QStringLiteral("Caution!"));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.DirectChosen(), c.chooseDirect);
        EXPECT_EQ(dialog.FilePath(), path);
        EXPECT_EQ(settings.Read(c.key), path);
    }
}

// --- Progress window ------------------------------------------------------------------------

TEST_F(FirmwareDialogTest, ProgressKeepsThePositionInsideTheRange)
{
    CProgressDlg progress;
    auto* bar = Child<QProgressBar>(progress, "progressBar");
    // The default range is 100, and positions beyond the range are clamped to it.
    EXPECT_EQ(progress.Range(), 100);
    progress.SetPos(150);
    EXPECT_EQ(progress.Pos(), 100);
    progress.SetRange(1); // ignored
    EXPECT_EQ(progress.Range(), 100);
    progress.SetRange(50);
    // Shrinking the range pulls a larger position down to the new end.
    EXPECT_EQ(progress.Pos(), 50);
    progress.SetRange(524288);
    progress.SetPos(1024);
    // Large ranges reach the bar unchanged.
    EXPECT_EQ(bar->maximum(), 524288);
    EXPECT_EQ(bar->value(), 1024);
}

TEST_F(FirmwareDialogTest, ProgressCancelPostsItsMessageAndRemovesTheWindow)
{
    test::RecordingMessageTarget target;
    // Created on the heap and watched through QPointer because cancelling is expected to delete
    // the window itself.
    QPointer<CProgressDlg> progress = new CProgressDlg;
    progress->EnableCancel(true, 1045, &target);
    progress->Create();
    EXPECT_TRUE(Child<QPushButton>(*progress, "cancelButton")->isVisible());
    Child<QPushButton>(*progress, "cancelButton")->click();
    // A zero wait means the click itself must already have posted the message.
    EXPECT_EQ(target.WaitFor(1045, 1, std::chrono::milliseconds(0)).size(), 1u);
    // Runs pending deferred deletions so that the window's own delete takes effect and the
    // QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.isNull());
}

TEST_F(FirmwareDialogTest, ProgressWithoutCancelCannotBeClosedByTheUser)
{
    test::RecordingMessageTarget target;
    CProgressDlg progress;
    progress.Create();
    EXPECT_FALSE(Child<QPushButton>(progress, "cancelButton")->isVisible());
    // With cancel not enabled, neither reject nor close hides the window.
    progress.reject();
    progress.close();
    EXPECT_TRUE(progress.isVisible());
}

} // namespace
} // namespace kolvra
