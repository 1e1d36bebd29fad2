/*
 * Drives the engine's firmware update part through a fake host, a fake card interface and scripted
 * firmware dialogs, and checks what reaches the card, the progress window, boxes, timers and
 * history lines. Each test lists one card with ListCard and starts an update with StartLocal or
 * RunDirect. It then plays the card's side by feeding acknowledgements or information codes
 * through Ack and FromCard, and advances the fake clock where time-outs matter. Local updates send
 * numbered data blocks over the card interface. Direct updates flash a virtual PCMCIA slot
 * registered under the device name written into the settings. NewBoxes keeps a cursor into the
 * prompt list, so each check sees only the boxes shown since the previous one.
 */
#include "ui/main/engine/FirmwareTransfer.h"

#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "protocol/TftpStart.h"
#include "support/DirectImages.h"
#include "support/FirmwareSeams.h"
#include "ui/engine/EngineFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace kolvra {
namespace {

using namespace std::chrono_literals;
using namespace test;
using namespace pcmcia;
using Bytes = std::vector<std::uint8_t>;

// Box text shown when a local update ends by a time-out or by a card failure code during the
// transfer; tests compare whole box texts against it.
constexpr const char* kCardCaution = "Unable to update the unit's firmware";

// Also keeps whether the main window takes input.
class WindowObserver : public RecordingObserver {
public:
    // Keeps every enable and disable in order, so a test can read back() to check that the window
    // takes input again once an update ends.
    void WindowEnabled(bool on) override { enabled.push_back(on); }
    std::vector<bool> enabled;
};

// An engine in a single-card method with one listed card and the firmware dialogs scripted.
class FirmwareTransferTest : public EngineTest {
protected:
    // The observer and the dialog seams are installed before any test starts a method, so the
    // first WindowEnabled call and the first firmware dialog already reach them.
    void SetUp() override
    {
        EngineTest::SetUp();
        engine.SetObserver(&window);
        seams.Register(prompts.Dialogs());
    }

    FirmwareTransfer& Transfer() { return *engine.Part<FirmwareTransfer>(); }
    // In the single-card methods used here, the card is addressed by this one id; every FromCard,
    // Ack and history lookup in these tests goes through it.
    CCommId Card() { return Intf().GetCardCommId(); }

    // The method runs (started or switched to) with one card listed.
    void ListCard(int method, FirmwareVersion version = {1, 12})
    {
        // Clicking the method of a running engine takes the switch path, so one test can call this
        // once per case in a loop without building a new engine.
        if (engine.Method() == MethodNone)
            StartIn(method);
        else
            engine.Methods().OnMethodClicked(method);
        host.RunPosted();
        ASSERT_EQ(engine.Method(), method);
        StatusSpec identity;
        identity.version = version;
        FromCard(Card(), StatusReply(identity));
        ASSERT_EQ(engine.Cards().Units().size(), 1u);
        // Clearing the sent list here means the next Echo or TakeSent sees only what the update
        // itself sends.
        Intf().TakeSent(); // the discovery query
    }

    std::string File(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        WriteFile(path, bytes);
        return path;
    }

    std::string Fifo(const std::string& name)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // Owner-only read and write; a zero result means the FIFO exists before its path is
        // offered as the firmware file.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    // Update Firmware with a local file; returns what was sent for the start.
    std::vector<FakeIntf::Sent> StartLocal(const std::string& path)
    {
        // False in the first field asks for the local block transfer; RunDirect passes true for
        // direct access instead.
        seams.choice = FirmwareFileChoice{false, path};
        Transfer().OnUpdateFirmware();
        // Posted messages must run before Echo collects, or the start message would not have been
        // sent yet.
        host.RunPosted();
        return Echo();
    }

    // The card acknowledges; returns what the engine sent next (echoed and dispatched).
    std::vector<FakeIntf::Sent> Ack()
    {
        // Each acknowledgement is what moves the engine to its next block, so the returned list
        // holds that block, or nothing once the image has been sent.
        FromCard(Card(), Message(WNMP_FWACK));
        return Echo();
    }

    // The texts of the boxes shown since the last call.
    std::vector<std::string> NewBoxes()
    {
        std::vector<std::string> texts;
        // The cursor only moves forward, so each box is returned by one call at most; loops over
        // cases rely on this to see only their own boxes.
        for (; m_nBoxesSeen < prompts.Boxes().size(); ++m_nBoxesSeen)
            texts.push_back(prompts.Boxes()[m_nBoxesSeen].text);
        return texts;
    }

    static Bytes Pattern(std::size_t size)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t(i * 13 + (i >> 8));
        return bytes;
    }

    FakeFirmwareSeams seams;
    WindowObserver window;

private:
    // Index of the first prompt box that NewBoxes has not yet returned.
    std::size_t m_nBoxesSeen = 0;
};

TEST_F(FirmwareTransferTest, LocalImageGoesInNumberedBlocksOnePerAcknowledgement)
{
    struct Case {
        std::size_t fileSize;
        std::vector<std::size_t> blocks;
    } cases[] = {{700, {512, 188}}, {1024, {512, 512, 0}}, {524288 + 700, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        ListCard(MethodPcmcia);
        const Bytes file = Pattern(c.fileSize);
        auto start = StartLocal(File("fw.bin", file));
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(WnmpCommand(start[0].bytes), WNMP_TFTPSTART);
        // A local transfer's start message carries no payload.
        EXPECT_EQ(WnmpPayloadLength(start[0].bytes), 0);
        EXPECT_TRUE(seams.progressOpen);
        // The range is the file size capped at 524288: 700 gives 700, and 524988 gives 524288.
        EXPECT_EQ(seams.progressRange, int(std::min<std::size_t>(c.fileSize, 524288)));
        EXPECT_TRUE(host.TimerArmed(ID_TIMER_FWUPDATE));

        Bytes received;
        std::vector<std::size_t> sizes;
        for (std::uint16_t sequence = 1;; ++sequence) {
            auto sent = Ack();
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(WnmpCommand(sent[0].bytes), WNMP_FWDATA);
            EXPECT_EQ(WnmpSequence(sent[0].bytes), sequence);
            WnmpBytes block = WnmpPayload(sent[0].bytes);
            received.insert(received.end(), block.begin(), block.end());
            sizes.push_back(block.size());
            // The position reports the bytes sent before the current block; in the 700-byte case
            // the second block gives 700 received minus 188, so 512.
            EXPECT_EQ(seams.progressPos, int(received.size() - block.size()));
            if (block.size() < 512)
                break;
        }
        // After the short last block, a further acknowledgement sends nothing.
        EXPECT_TRUE(Ack().empty());
        if (!c.blocks.empty()) {
            EXPECT_EQ(sizes, c.blocks);
        }
        // The card must receive the file's first min(size, 524288) bytes, in order and unchanged.
        EXPECT_TRUE(received == Bytes(file.begin(), file.begin() + std::ptrdiff_t(std::min<std::size_t>(file.size(), 524288))));
        EXPECT_FALSE(Transfer().Transferring());
        EXPECT_FALSE(seams.progressOpen);
        // After the last block the engine waits 750 ms and arms the re-discovery timer at 4500 ms.
        EXPECT_EQ(host.Waits().back(), 750ms);
        EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), 4500ms);
        EXPECT_EQ(host.TimerInterval(ID_TIMER_FWUPDATE), 60s); // the card's time to write its flash
        EXPECT_TRUE(NewBoxes().empty());
        EXPECT_EQ(engine.History().Lines(UnitKeyOf(Card())).back().substr(11), "Last firmware data packet sent");
    }
}

TEST_F(FirmwareTransferTest, AFileThatCannotBeReadSendsNothing)
{
    ListCard(MethodPcmcia);
    struct Case {
        std::string path;
        const char* box;
    } cases[] = {{dir.filePath("missing.bin").toStdString(), "Unable to open specified firmware file."},
                 {File("empty.bin", {}), "Unable to read specified firmware file."},
                 // What is not a regular file is no image, and a FIFO never holds the window.
                 {dir.path().toStdString(), "Unable to open specified firmware file."},
                 {Fifo("fifo.bin"), "Unable to open specified firmware file."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StartLocal(c.path);
        // Each bad path gives exactly one box and leaves no transfer, progress window or pending
        // flag behind.
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{c.box});
        EXPECT_TRUE(Intf().TakeSent().empty());
        EXPECT_FALSE(Transfer().Transferring());
        EXPECT_FALSE(seams.progressOpen);
        EXPECT_FALSE(engine.Operations().firmwarePending);
    }
}

TEST_F(FirmwareTransferTest, ACardThatStopsAcknowledgingFailsOnceWithoutRetry)
{
    // With 0 the card never acknowledges the start; with 2 it stops after two blocks.
    for (int acks : {0, 2}) {
        SCOPED_TRACE(acks);
        ListCard(MethodPcmcia);
        StartLocal(File("fw.bin", Pattern(4000)));
        for (int i = 0; i < acks; ++i)
            ASSERT_EQ(Ack().size(), 1u);
        const auto interval = host.TimerInterval(ID_TIMER_FWUPDATE);
        ASSERT_TRUE(interval.has_value());
        // Before any acknowledgement the time-out is 3000 ms; after blocks it is 1000 + 512/10
        // with integer division, which is 1051 ms.
        EXPECT_EQ(*interval, std::chrono::milliseconds(acks == 0 ? 3000 : 1000 + 512 / 10)); // fake reply time
        host.Advance(*interval);
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{kCardCaution});
        EXPECT_EQ(engine.History().Lines(UnitKeyOf(Card())).back().substr(11), "Firmware update failed; timed out");
        // Another 10 s brings no second box, so the time-out is not retried.
        host.Advance(10s);
        EXPECT_TRUE(NewBoxes().empty());
        EXPECT_FALSE(Transfer().Transferring());
        EXPECT_FALSE(seams.progressOpen);
        EXPECT_TRUE(window.enabled.back());
        // A late acknowledgement changes nothing.
        Intf().TakeSent();
        // The sent list is emptied first, so the check below counts only the reaction to this late
        // acknowledgement.
        FromCard(Card(), Message(WNMP_FWACK));
        EXPECT_TRUE(Intf().TakeSent().empty());
    }
}

TEST_F(FirmwareTransferTest, CancelHalfWayResetsTheCardAndFreesTheImage)
{
    ListCard(MethodPcmcia);
    // 524288 bytes make 1024 full blocks, so 512 acknowledgements stop the transfer half way.
    StartLocal(File("fw.bin", Pattern(524288)));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(Ack().size(), 1u);
    // The cancel comes through the progress seam as a posted message, so it acts only once
    // RunPosted runs it.
    seams.PressCancel(engine);
    host.RunPosted();
    EXPECT_FALSE(Transfer().Transferring());
    EXPECT_FALSE(engine.Operations().firmwarePending);
    auto sent = Echo();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(WnmpCommand(sent[0].bytes), WNMP_RESET);
    // The engine waits 500 ms after the reset and then arms re-discovery at 4500 ms.
    EXPECT_EQ(host.Waits().back(), 500ms);
    EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), 4500ms);
    const auto& lines = engine.History().Lines(UnitKeyOf(Card()));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("Firmware update canceled by user"); }));
    EXPECT_TRUE(NewBoxes().empty());
    // The acknowledgement of the block in flight and the time-out find nothing to do.
    FromCard(Card(), Message(WNMP_FWACK));
    host.Advance(10s);
    EXPECT_TRUE(Intf().TakeSent().size() <= 1u); // at most the re-discovery query
    EXPECT_TRUE(NewBoxes().empty());
}

// Before any update, and after one once the card was heard again or had its time to write
// its flash, in a serial method and the PCMCIA method: the card's firmware answers are logged
// and its run-time messages make history lines, and that is all (no answer or failure message,
// no block, no box, the re-discovery timer untouched).
TEST_F(FirmwareTransferTest, StrayAcknowledgementsAndRunTimeMessagesChangeNothing)
{
    // Only each line's first five characters, the code, are sent to the engine; the history must
    // show the whole line, so the engine supplies the text.
    const std::vector<std::string> runTime = {"#0006 TFTP transfer completed; flash being updated",
                                              "#0005 TFTP transfer failed; checksum error",
                                              "#0027 TFTP transfer failed; message out of sequence"};
    enum class Before { NoUpdate, CardAnsweredAfterUpdate, FlashWriteTimeOver };
    for (Before before : {Before::NoUpdate, Before::CardAnsweredAfterUpdate, Before::FlashWriteTimeOver}) {
        for (int method : {MethodPcmcia, MethodPck}) {
            SCOPED_TRACE("case " + std::to_string(int(before)) + ", method " + std::to_string(method));
            ListCard(method);
            if (before != Before::NoUpdate) {
                StartLocal(File("fw.bin", Pattern(700)));
                // Acknowledge until nothing more is sent, which means the last block is out.
                while (!Ack().empty()) {
                }
                ASSERT_FALSE(Transfer().Transferring());
                if (before == Before::CardAnsweredAfterUpdate)
                    FromCard(Card(), StatusReply(StatusSpec{}));
                else
                    host.Advance(60s);
                // Both ways of ending the wait leave the flash timer disarmed, so the messages
                // below arrive outside any update.
                EXPECT_FALSE(host.TimerArmed(ID_TIMER_FWUPDATE));
                Intf().TakeSent(); // the re-discovery
            }
            // The baselines are taken per iteration, because the delivered lists and the timer
            // carry over from earlier iterations.
            const auto requery = host.TimerInterval(ID_TIMER_REQUERY);
            const std::size_t answers = host.DeliveredOf(WM_KOLVRA_FWUPDATE_RESPONSE).size();
            const std::size_t failures = host.DeliveredOf(WM_KOLVRA_FWUPDATE_FAIL).size();
            for (const std::string& line : runTime)
                FromCard(Card(), Message(WNMP_INFO, TextBytes(line.substr(0, 5))));
            FromCard(Card(), Message(WNMP_FWACK));
            host.RunPosted();

            EXPECT_EQ(host.DeliveredOf(WM_KOLVRA_FWUPDATE_RESPONSE).size(), answers);
            EXPECT_EQ(host.DeliveredOf(WM_KOLVRA_FWUPDATE_FAIL).size(), failures);
            EXPECT_TRUE(Intf().TakeSent().empty());
            EXPECT_TRUE(NewBoxes().empty());
            EXPECT_FALSE(seams.progressOpen);
            EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), requery);
            const auto& lines = engine.History().Lines(UnitKeyOf(Card()));
            ASSERT_GE(lines.size(), runTime.size());
            std::vector<std::string> last;
            // The last three history lines must be the run-time lines, in the order they were
            // sent.
            for (auto line = lines.end() - std::ptrdiff_t(runTime.size()); line != lines.end(); ++line)
                last.push_back(line->substr(11));
            EXPECT_EQ(last, runTime);
        }
    }
    // The log checks run once over all iterations and look only for the dispatcher's receive line
    // and its note on an unexpected response.
    const auto dispatched = log.Messages("CKolvraDlg::ProcessWnmpMsg");
    EXPECT_THAT(dispatched, ::testing::Contains(::testing::HasSubstr("Recv WNMP_INFO (AB) [5 characters] from")));
    EXPECT_THAT(dispatched, ::testing::Contains(::testing::HasSubstr("the preceeding response was not expected")));
}

// A card that answers one block twice (its acknowledgement and a "#0006") before the engine
// reads its queue gets the next block once, and the image still goes in order.
TEST_F(FirmwareTransferTest, TwoAnswersToOneBlockSendTheNextBlockOnce)
{
    ListCard(MethodPck);
    StartLocal(File("fw.bin", Pattern(2000)));
    ASSERT_EQ(Ack().size(), 1u); // block 1
    // Receive only queues the two messages; the single posted WM_KOLVRA_WNMP_MSG then has the
    // engine read both in one pass.
    Intf().Receive(Card(), FakeIntf::Host(), Message(WNMP_FWACK));
    Intf().Receive(Card(), FakeIntf::Host(), Message(WNMP_INFO, TextBytes("#0006")));
    engine.Post(WM_KOLVRA_WNMP_MSG, 1, 0);
    host.RunPosted();
    std::vector<std::uint16_t> sequences;
    // 2000 bytes is 512 x 3 + 464, so the blocks are 1 to 4. Block 2 must follow the queued pair
    // once, and each Ack after it must bring the next block.
    for (auto sent = Echo(); !sent.empty(); sent = Ack()) {
        ASSERT_EQ(sent.size(), 1u);
        sequences.push_back(WnmpSequence(sent[0].bytes));
    }
    EXPECT_EQ(sequences, (std::vector<std::uint16_t>{2, 3, 4}));
    EXPECT_FALSE(Transfer().Transferring());
    EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(FirmwareTransferTest, ACardsFailureMessageEndsTheTransfer)
{
    ListCard(MethodPcmcia);
    StartLocal(File("fw.bin", Pattern(2000)));
    ASSERT_EQ(Ack().size(), 1u);
    // A failure code in the middle of the transfer ends it at once, with the caution box and no
    // flash timer.
    FromCard(Card(), Message(WNMP_INFO, TextBytes("#0027")));
    host.RunPosted();
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{kCardCaution});
    EXPECT_FALSE(Transfer().Transferring());
    EXPECT_FALSE(host.TimerArmed(ID_TIMER_FWUPDATE));
    EXPECT_TRUE(Ack().empty());
}

// The card acknowledges the last block, then finds while it checks and writes the image that it
// cannot: its failure report, not the acknowledgement, is the update's outcome. Once only.
TEST_F(FirmwareTransferTest, AFailureReportedAfterTheLastBlockFailsTheUpdate)
{
    for (const char* code : {"#0005", "#0019", "#0025", "#0026", "#0027", "#0028"}) {
        for (int method : {MethodPcmcia, MethodPck}) {
            SCOPED_TRACE(std::string(code) + ", method " + std::to_string(method));
            ListCard(method);
            // 1000 bytes go as 512 and 488, so the loop ends after two blocks and an empty answer.
            StartLocal(File("fw.bin", Pattern(1000)));
            while (!Ack().empty()) {
            }
            ASSERT_FALSE(Transfer().Transferring());
            ASSERT_TRUE(NewBoxes().empty());
            host.Advance(2s); // the card works on its flash
            FromCard(Card(), Message(WNMP_INFO, TextBytes(code)));
            // The same report arrives twice, and the box list below must still hold only one box.
            FromCard(Card(), Message(WNMP_INFO, TextBytes(code)));
            host.RunPosted();

            const std::string history = engine.History().Lines(UnitKeyOf(Card())).back().substr(11);
            // The box quotes the history line, so the history line is read first and must start
            // with the code sent.
            ASSERT_TRUE(history.starts_with(code)) << history;
            EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Unable to update the unit's firmware: after taking the whole "
                                                           "image the card reported \"" + history + "\"."});
            EXPECT_EQ(prompts.Boxes().back().caption, "Error");
            EXPECT_FALSE(host.TimerArmed(ID_TIMER_FWUPDATE));
            EXPECT_TRUE(window.enabled.back());
            EXPECT_FALSE(seams.progressOpen);
            // The card is asked for again as after every update.
            EXPECT_EQ(host.TimerInterval(ID_TIMER_REQUERY), 4500ms);
            host.Advance(5s);
            Intf().TakeSent();
        }
    }
}

TEST_F(FirmwareTransferTest, LocalAccessNeedsTheFeatureAndDirectAccessThePcmciaMethod)
{
    struct Case {
        int method;
        FirmwareVersion version;
        bool direct, local;
    } cases[] = {{MethodPcmcia, {1, 12}, true, true},
                 {MethodPcmcia, {1, 11}, true, false},
                 {MethodPck, {1, 12}, false, true},
                 {MethodPck, {1, 11}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ListCard(c.method, c.version);
        // With no choice made, the dialog only records what it was offered, and nothing may be
        // sent.
        seams.choice.reset();
        Transfer().OnUpdateFirmware();
        ASSERT_TRUE(seams.asked.has_value());
        // Direct access is offered only in the PCMCIA method; local access is offered from 1.12
        // but not at 1.11.
        EXPECT_EQ(seams.asked->direct, c.direct);
        EXPECT_EQ(seams.asked->local, c.local);
        EXPECT_EQ(seams.asked->cardType, 1);
        host.RunPosted();
        EXPECT_TRUE(Intf().TakeSent().empty());
    }
}

TEST_F(FirmwareTransferTest, TftpStartGoesToTheSelectedCard)
{
    StartIn(MethodNetwork);
    const CCommId card = NetworkCard(7);
    StatusSpec identity;
    identity.mac = {0x02, 0x5A, 0xC1, 0x00, 0x00, 7};
    identity.type = 0;
    identity.version = {4, 44};
    FromCard(card, StatusReply(identity));
    Intf().TakeSent();
    engine.ListActions().OnSelectionChanged(UnitKeyOf(card));
    // The payload the engine sends is expected as the four address bytes, high byte first, then
    // the file name ending in a zero byte.
    seams.tftpPayload = TftpStartPayload(0x0A010203, "fw.bin");
    Transfer().OnUpdateFirmware();
    EXPECT_EQ(seams.tftpKeyIndex, 0);
    auto sent = Intf().TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination.Text(), card.Text());
    EXPECT_EQ(WnmpCommand(sent[0].bytes), WNMP_TFTPSTART);
    EXPECT_EQ(Bytes(WnmpPayload(sent[0].bytes).begin(), WnmpPayload(sent[0].bytes).end()),
              (Bytes{0x0A, 0x01, 0x02, 0x03, 'f', 'w', '.', 'b', 'i', 'n', 0}));
    EXPECT_THAT(log.Messages("CKolvraDlg::OnUpdateFirmware"),
                ::testing::Contains(::testing::HasSubstr("Message sent to update firmware on unit")));
}

// The direct update writes the flash of the card in the (virtual) slot; the engine turns its
// reports into history lines, boxes and the progress window, and ends every run alike.
class DirectUpdateTest : public FirmwareTransferTest {
protected:
    // Name under which Slot registers the virtual device; SetUp writes it into the settings as the
    // PCMCIA port.
    static constexpr const char* kDevice = "virtual:fw-engine-direct";

    void SetUp() override
    {
        FirmwareTransferTest::SetUp();
        // The engine opens its PCMCIA port from this settings file, which makes it reach the
        // virtual device that Slot registers.
        std::ofstream(CSettings(dir.path().toStdString()).FilePath(SettingsFileId::Main))
            << "[Ports]\nPCMCIA=" << kDevice << "\n";
    }
    void TearDown() override
    {
        // Unregistering keeps a later test from finding this test's device under the same name.
        CVirtualPcmciaDevice::Unregister(kDevice);
        FirmwareTransferTest::TearDown();
    }

    std::shared_ptr<CVirtualPcmciaDevice> Slot(std::uint8_t type)
    {
        auto device = std::make_shared<CVirtualPcmciaDevice>(type);
        // A 1 ms erase time keeps each flash run short in fake time.
        device->SetEraseTime(1ms);
        device->SetMacAddress(kMac);
        CVirtualPcmciaDevice::Register(kDevice, device);
        return device;
    }

    // Update Firmware with direct access, until the engine has ended the update.
    void RunDirect(const std::string& path)
    {
        ListCard(MethodPcmcia);
        host.KillTimer(ID_TIMER_REQUERY); // left by an earlier run
        bool serviceStopped = true;
        // Records whether the interface thread was stopped when the seam's open hook ran.
        seams.onOpen = [&] { serviceStopped = engine.Intf() == nullptr || engine.Intf()->GetThreadState() != ThreadRunning; };
        seams.choice = FirmwareFileChoice{true, path};
        Transfer().OnUpdateFirmware();
        // The run is over once re-discovery is armed at 1250 ms; RunUntil gives up after 60 s of
        // fake time and the assertion fails.
        ASSERT_TRUE(host.RunUntil([&] { return host.TimerInterval(ID_TIMER_REQUERY) == 1250ms; }, 60s));
        EXPECT_FALSE(Transfer().DirectUpdateRunning());
        EXPECT_TRUE(serviceStopped); // the worker had the driver to itself
        seams.onOpen = nullptr;
        EXPECT_EQ(engine.Method(), MethodPcmcia);
        EXPECT_EQ(engine.Intf()->GetThreadState(), ThreadRunning); // the method started again
        // A direct update leaves the card list empty, and the restarted method finds the card
        // again.
        EXPECT_TRUE(engine.Cards().Empty());
        EXPECT_FALSE(seams.progressOpen);
        EXPECT_TRUE(window.enabled.back());
        EXPECT_FALSE(engine.Busy());
    }

    std::vector<std::string> CardHistory()
    {
        std::vector<std::string> lines;
        for (const std::string& line : engine.History().Lines(UnitKeyOf(Card())))
            lines.push_back(line.substr(11));
        return lines;
    }

    static constexpr std::array<std::uint8_t, 6> kMac = {0x02, 0x5A, 0xC1, 0x44, 0x55, 0x66};
};

TEST_F(DirectUpdateTest, BothImageSizesLandInTheFlash)
{
    struct Case {
        std::uint8_t type;
        std::uint32_t size;
        std::uint32_t base;
    } cases[] = {{kCardType31, kDirectLargeImage, 0x80000}, {kCardType61, kDirectSmallImage, 0xF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto device = Slot(c.type);
        const Bytes image = MakeDirectImage(c.size, 5);
        RunDirect(File("direct.rom", image));
        Bytes expected = image;
        // After flashing, the large image holds the slot's MAC at kDirectLargeMacOffset, so the
        // expected bytes are patched the same way.
        if (c.size == kDirectLargeImage)
            std::copy(kMac.begin(), kMac.end(), expected.begin() + kDirectLargeMacOffset);
        EXPECT_TRUE(device->PeekMemory(c.base, c.size) == expected);
        EXPECT_EQ(seams.progressRange, int(c.size));
        EXPECT_EQ(seams.progressPos, int(c.size));
        EXPECT_EQ(seams.cancelMessage, 0u); // no Cancel: the flash must not be left half written
        const auto lines = CardHistory();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
                  (std::vector<std::string>{"Direct firmware update started", "Firmware flash in progress",
                                            "Firmware flash completed"}));
        EXPECT_TRUE(NewBoxes().empty());
        // The 1500 ms wait must be among the host's waits.
        EXPECT_THAT(host.Waits(), ::testing::Contains(1500ms));
    }
}

TEST_F(DirectUpdateTest, EveryFailureGivesOneBoxAndTheMethodComesBack)
{
    struct Case {
        const char* name;
        std::uint8_t type;
        std::function<void(CVirtualPcmciaDevice&)> fault;
        const char* history;
        const char* box;
    } cases[] = {
        {"UnknownType", 0x62, {}, "Update aborted; unknown card type", "Unable to flash OEM card; unknown card type."},
        {"Erase", kCardType31, [](auto& d) { d.FailRequests(kRequestEraseSector, 1); },
         "Flash update failed; corruption is probable", "Flash update failed; card memory is probably corrupted."},
        {"Program", kCardType31, [](auto& d) { d.FailRequests(kRequestProgramByte, -1); },
         "Flash update failed; corruption is probable", "Flash update failed; card memory is probably corrupted."},
        {"Checksum", kCardType31, [](auto& d) { (void)d; }, "Update aborted; checksum does not match",
         "Unable to use the firmware file; checksum error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = Slot(c.type);
        if (c.fault)
            c.fault(*device);
        // The checksum case has no device fault; the all-0xFF image is what fails.
        const bool badSum = std::string(c.name) == "Checksum";
        RunDirect(File("direct.rom", badSum ? Bytes(kDirectLargeImage, 0xFF) : MakeDirectImage(kDirectLargeImage)));
        EXPECT_EQ(CardHistory().back(), c.history);
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{c.box});
    }
}

} // namespace
} // namespace kolvra
