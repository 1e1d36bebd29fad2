/*
 * Tests CPcmciaDriver against a virtual PCMCIA device registered under a fixed path. The areas
 * covered are opening and the card query, register access, windowed memory transfers, the two byte
 * rings shared with the card, and flash erase and background programming. Each test inserts a
 * card, which closes the driver, registers a fresh device and reopens the driver, and may lay out
 * ring descriptors directly in card memory. The card's side of a ring is played by test code,
 * sometimes on its own thread. Faults come from the device: failed or held requests, a failing
 * open, erase time limits and residue, and a request trace that shows exactly which driver
 * requests were made.
 */
#include "driver/PcmciaDriver.h"
#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

using namespace kolvra;
using namespace kolvra::pcmcia;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPath = "virtual:driver-test";

// A driver opened on a virtual card whose rings the tests lay out themselves.
class PcmciaDriverTest : public ::testing::Test {
protected:
    void SetUp() override { Insert(kCardType61); }
    // The driver is closed before its device is unregistered. Closing also stops a running flash
    // writer (see ClosingStopsARunningWriter).
    void TearDown() override
    {
        m_Driver.CloseDriver();
        CVirtualPcmciaDevice::Unregister(kPath);
    }

    void Insert(std::uint8_t type)
    {
        m_Driver.CloseDriver();
        m_Device = std::make_shared<CVirtualPcmciaDevice>(type);
        CVirtualPcmciaDevice::Register(kPath, m_Device);
        m_Driver.SetDevicePath(kPath);
        // OpenDriver returns the card query's answer, so for a plain card it equals the inserted
        // type.
        ASSERT_EQ(m_Driver.OpenDriver(0), type);
    }

    // A ring descriptor is four 16-bit fields in card memory. The write and read indices are
    // offsets from the start address.
    void LayRing(std::uint32_t descriptor, std::uint16_t start, std::uint16_t size,
                 std::uint16_t write, std::uint16_t read)
    {
        m_Device->PokeU16(descriptor + kRingStartField, start);
        m_Device->PokeU16(descriptor + kRingSizeField, size);
        m_Device->PokeU16(descriptor + kRingWriteField, write);
        m_Device->PokeU16(descriptor + kRingReadField, read);
    }

    // The card's side of the card-to-host ring: appends bytes behind its write index.
    void CardSends(const std::vector<std::uint8_t>& bytes)
    {
        std::uint16_t start = m_Device->PeekU16(kCardToHostRing + kRingStartField);
        std::uint16_t size = m_Device->PeekU16(kCardToHostRing + kRingSizeField);
        std::uint16_t write = m_Device->PeekU16(kCardToHostRing + kRingWriteField);
        for (auto byte : bytes) {
            m_Device->PokeMemory(start + write, {byte});
            // The index is masked with size - 1, which only works for power-of-two sizes. For
            // example, with size 8 and write 6, four bytes go to offsets 6, 7, 0 and 1, and write
            // ends at 2.
            write = std::uint16_t((write + 1) & (size - 1));
        }
        m_Device->PokeU16(kCardToHostRing + kRingWriteField, write);
    }

    void EnableFlash(CVirtualFlash::Geometry geometry = {})
    {
        m_Device->SetFlashGeometry(geometry);
        ASSERT_EQ(m_Driver.EnableFlashAccess(), 0);
        // GetFlashInfo returns the geometry's sector size, so it must match what the device was
        // given.
        ASSERT_EQ(m_Driver.GetFlashInfo(), int(geometry.sectorSize));
    }

    std::shared_ptr<CVirtualPcmciaDevice> m_Device;
    CPcmciaDriver m_Driver;
};

TEST_F(PcmciaDriverTest, OpenReportsTheCardQueryAndKeepsSevenBits)
{
    struct Case {
        std::uint8_t answer;
        int result;
        std::uint8_t stored;
    } cases[] = {{0x20, 0x20, 0x20}, {0x31, 0x31, 0x31}, {0x61, 0x61, 0x61},
                 {0xE1, 0xE1, 0x61}, {0xFE, 0xFE, 0},     {0xFF, 0xFF, 0}};
    // The answer is returned whole, but only seven bits are kept: 0xE1 is stored as 0x61. The
    // answers 0xFE and 0xFF are stored as 0. InsertCard changes the same device, and the driver is
    // reopened for each case.
    for (const auto& c : cases) {
        m_Device->InsertCard(c.answer);
        EXPECT_EQ(m_Driver.OpenDriver(0), c.result);
        EXPECT_EQ(m_Driver.CardType(), c.stored);
        EXPECT_TRUE(m_Driver.IsOpen());
    }
}

TEST_F(PcmciaDriverTest, OpenFailuresGiveZeroAndLeaveTheDriverClosed)
{
    // Flash access is enabled first, so the test can show that a failed reopen also drops it.
    ASSERT_EQ(m_Driver.EnableFlashAccess(), 0);
    m_Device->FailRequests(kRequestCardQuery, 1);
    EXPECT_EQ(m_Driver.OpenDriver(0), 0);
    EXPECT_EQ(m_Driver.OpenFailure(), "the card query failed: Input/output error");
    EXPECT_FALSE(m_Driver.IsOpen());
    EXPECT_EQ(m_Driver.CardType(), 0);
    EXPECT_EQ(m_Driver.GetFlashInfo(), -1) << "flash access went with the handle";

    m_Device->FailOpen(true);
    EXPECT_EQ(m_Driver.OpenDriver(0), 0);
    // Each kind of failed open leaves its own text: the busy device's error, a missing node, or
    // the ioctl refusal from /dev/null.
    EXPECT_EQ(m_Driver.OpenFailure(), std::make_error_code(std::errc::device_or_resource_busy).message());
    EXPECT_EQ(m_Driver.ReadReg(kRegStatus), -1) << "nothing works without the handle";

    m_Driver.SetDevicePath("/nonexistent/duviva0");
    EXPECT_EQ(m_Driver.OpenDriver(0), 0);
    EXPECT_EQ(m_Driver.OpenFailure(), std::make_error_code(std::errc::no_such_file_or_directory).message());

    // A node that opens but refuses the ioctl: the system's reason reaches the failure text.
    m_Driver.SetDevicePath("/dev/null");
    EXPECT_EQ(m_Driver.OpenDriver(0), 0);
    EXPECT_EQ(m_Driver.OpenFailure(),
              "the card query failed: " +
                  std::make_error_code(std::errc::inappropriate_io_control_operation).message());

    m_Device->FailOpen(false);
    m_Driver.SetDevicePath(kPath);
    EXPECT_EQ(m_Driver.OpenDriver(0), kCardType61);
    EXPECT_EQ(m_Driver.OpenFailure(), "") << "a successful open leaves no old reason behind";
}

TEST_F(PcmciaDriverTest, RegisterOperationsReportFailures)
{
    ASSERT_EQ(m_Driver.WriteReg(7, 0x42), 0);
    EXPECT_EQ(m_Driver.ReadReg(7), 0x42);
    std::uint8_t block[3] = {};
    EXPECT_EQ(m_Driver.ReadRegBlock(7, 3, block), 3);
    // With a count of -1 every request keeps failing until ClearFailures. Meanwhile each register
    // call returns -1 and IsCardReady reads false.
    m_Device->FailRequests(CVirtualPcmciaDevice::kAnyRequest, -1);
    EXPECT_EQ(m_Driver.ReadReg(7), -1);
    EXPECT_EQ(m_Driver.ReadRegBlock(7, 3, block), -1);
    EXPECT_EQ(m_Driver.WriteReg(7, 1), -1);
    EXPECT_EQ(m_Driver.WriteRegBlock(7, 3, block), -1);
    EXPECT_FALSE(m_Driver.IsCardReady());
    m_Device->ClearFailures();
    EXPECT_TRUE(m_Driver.IsCardReady());
}

TEST_F(PcmciaDriverTest, SetAddressProgramsTheWindowOfEitherScheme)
{
    struct Case {
        std::uint8_t type;
        std::uint32_t address;
        std::uint8_t oldPage2;
        std::uint8_t reg4, reg5, reg2, reg8;
        int left;
    } cases[] = {
        {0x61, 0x85555, 0x00, 0x55, 0x55, 0x00, 0x30, 0x2AAB},
        {0x31, 0xF8000, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x8000},
        // Register 2 keeps bits 0-2 and 6-7 and takes address bits 15, 16 and 19.
        {0x20, 0x85555, 0xC7, 0x55, 0x55, 0xE7, 0x00, 0x2AAB},
        {0x20, 0x1FFFF, 0xFF, 0xFF, 0x7F, 0xDF, 0x00, 1},
        {0x20, 0xF0000, 0x00, 0x00, 0x00, 0x30, 0x00, 0x8000},
    };
    for (const auto& c : cases) {
        Insert(c.type);
        ASSERT_EQ(m_Driver.WriteReg(kRegPage, c.oldPage2), 0);
        EXPECT_EQ(m_Driver.SetAddress(c.address), c.left);
        EXPECT_EQ(m_Device->RegisterValue(kRegAddressLow), c.reg4);
        EXPECT_EQ(m_Device->RegisterValue(kRegAddressHigh), c.reg5);
        EXPECT_EQ(m_Device->RegisterValue(kRegPage), c.type == 0x20 ? c.reg2 : c.oldPage2);
        EXPECT_EQ(m_Device->RegisterValue(kRegWidePage), c.reg8);
    }
}

TEST_F(PcmciaDriverTest, MemoryTransfersSplitAtTheWindowEdge)
{
    std::vector<std::uint8_t> pattern(0x20);
    std::iota(pattern.begin(), pattern.end(), 1);
    m_Device->PokeMemory(0x7FF0, pattern);

    // Reading 0x20 bytes from 0x7FF0 crosses the window edge at 0x8000, so the trace must show two
    // data reads of 0x10 bytes at the two window starts.
    m_Device->StartTrace();
    std::vector<std::uint8_t> read(0x20);
    ASSERT_EQ(m_Driver.ReadMem(0x7FF0, 0x20, read.data()), 0);
    EXPECT_EQ(read, pattern);
    std::vector<CVirtualPcmciaDevice::TraceEntry> dataReads;
    for (const auto& entry : m_Device->TakeTrace())
        if (entry.code == kRequestReadReg && entry.reg == kRegData)
            dataReads.push_back(entry);
    ASSERT_EQ(dataReads.size(), 2u);
    EXPECT_EQ(dataReads[0].count, 0x10u);
    EXPECT_EQ(dataReads[0].address, 0x7FF0u);
    EXPECT_EQ(dataReads[1].count, 0x10u);
    EXPECT_EQ(dataReads[1].address, 0x8000u);

    std::vector<std::uint8_t> written(0x9000, 0x3C);
    // This write of 0x9000 bytes from 0x17FFF crosses several window edges. The byte just before
    // it must stay 0.
    ASSERT_EQ(m_Driver.WriteMem(0x17FFF, std::uint32_t(written.size()), written.data()), 0);
    EXPECT_EQ(m_Device->PeekMemory(0x17FFF, 0x9000), written);
    EXPECT_EQ(m_Device->PeekMemory(0x17FFE, 1).at(0), 0);
}

TEST_F(PcmciaDriverTest, MemoryTransfersReportFailedRequests)
{
    std::vector<std::uint8_t> buffer(4);
    m_Device->FailRequests(kRequestReadReg, 1);
    EXPECT_EQ(m_Driver.ReadMem(0x100, 4, buffer.data()), -1);
    m_Device->FailRequests(kRequestWriteReg, 1);
    EXPECT_EQ(m_Driver.WriteMem(0x100, 4, buffer.data()), -1);
    // After a single failed request the driver works normally again: SetAddress(0x100) leaves
    // 0x8000 - 0x100 = 0x7F00.
    EXPECT_EQ(m_Driver.SetAddress(0x100), 0x7F00) << "one failure is not remembered";
}

TEST_F(PcmciaDriverTest, PutByteWrapsAndStopsWhenFull)
{
    // Size 256 with write 255 and read 10: the byte lands at offset 255, write wraps to 0, and the
    // free space is (10 - 0 - 1) & 255 = 9. In the second ring write 7 sits right behind read 8,
    // so the ring counts as full.
    LayRing(kHostToCardRing, 0x1000, 256, 255, 10);
    ASSERT_EQ(m_Driver.PutByte(0xAB), 0);
    EXPECT_EQ(m_Device->PeekMemory(0x1000 + 255, 1).at(0), 0xAB);
    EXPECT_EQ(m_Device->PeekU16(kHostToCardRing + kRingWriteField), 0);
    EXPECT_EQ(m_Driver.GetSendSpace(), 9);

    LayRing(kHostToCardRing, 0x2000, 16, 7, 8);
    EXPECT_EQ(m_Driver.GetSendSpace(), 0);
    EXPECT_EQ(m_Driver.PutByte(0xCD), -1);
    EXPECT_EQ(m_Device->PeekMemory(0x2007, 1).at(0), 0);
    EXPECT_EQ(m_Device->PeekU16(kHostToCardRing + kRingWriteField), 7);
}

TEST_F(PcmciaDriverTest, CorruptRingsAreReportedAndLeftUntouched)
{
    struct Case {
        std::uint16_t size, write, read;
    } cases[] = {
        {16, 17, 3}, // write index beyond the size, bytes pending
        {16, 3, 40}, // read index beyond the size
        {16, 16, 3}, // an index equal to the size points past the storage
        {24, 3, 1},  // not a power of two
        {0, 0, 0},   // a card that has not laid out its rings
    };
    // Both rings are laid out the same broken way. ReceiveByte must return kRingCorrupt well
    // before its 5 s time-out, and neither index may move.
    for (const auto& c : cases) {
        LayRing(kCardToHostRing, 0x3000, c.size, c.write, c.read);
        LayRing(kHostToCardRing, 0x4000, c.size, c.write, c.read);
        auto start = Clock::now();
        EXPECT_EQ(m_Driver.ReceiveByte(5), CPcmciaDriver::kRingCorrupt) << c.size << " " << c.write;
        EXPECT_LT(Clock::now() - start, 4s) << "at once, not after the time-out";
        EXPECT_EQ(m_Driver.PutByte(1), CPcmciaDriver::kRingCorrupt);
        EXPECT_EQ(m_Driver.GetSendSpace(), CPcmciaDriver::kRingCorrupt);
        EXPECT_EQ(m_Device->PeekU16(kCardToHostRing + kRingReadField), c.read);
        EXPECT_EQ(m_Device->PeekU16(kHostToCardRing + kRingWriteField), c.write);
    }
}

TEST_F(PcmciaDriverTest, ReceiveByteTakesBytesInOrderAcrossTheWrap)
{
    // The ring is empty at index 6. The four bytes wrap through offsets 6, 7, 0 and 1, and the
    // read index follows them to 2.
    LayRing(kCardToHostRing, 0x3000, 8, 6, 6);
    CardSends({0x05, '0', '0', 0x0D});
    std::vector<int> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(m_Driver.ReceiveByte(1));
    EXPECT_EQ(got, (std::vector<int>{0x05, '0', '0', 0x0D}));
    EXPECT_EQ(m_Device->PeekU16(kCardToHostRing + kRingReadField), 2);
}

TEST_F(PcmciaDriverTest, ReceiveByteTimesOutWithoutDataOrWithAFailingDevice)
{
    // One byte is pending at 0x3001, but every register read fails. The driver must wait out its 1
    // s time-out instead of returning an unread value, and leave the byte in the ring.
    LayRing(kCardToHostRing, 0x3000, 8, 2, 1);
    m_Device->PokeMemory(0x3001, {0x77});
    m_Device->FailRequests(kRequestReadReg, -1);
    auto start = Clock::now();
    EXPECT_EQ(m_Driver.ReceiveByte(1), CPcmciaDriver::kTimeout) << "no garbage byte";
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 5s);

    m_Device->ClearFailures();
    EXPECT_EQ(m_Driver.ReceiveByte(1), 0x77) << "the byte stayed in the ring";
    start = Clock::now();
    EXPECT_EQ(m_Driver.ReceiveByte(1), CPcmciaDriver::kTimeout);
    EXPECT_GE(Clock::now() - start, 1s);
}

TEST_F(PcmciaDriverTest, ByteWaitingForALateCardArrives)
{
    LayRing(kCardToHostRing, 0x3000, 8, 0, 0);
    // The card adds its byte after 200 ms, well inside the 10 s wait.
    std::thread card([&] {
        std::this_thread::sleep_for(200ms);
        CardSends({0x42});
    });
    EXPECT_EQ(m_Driver.ReceiveByte(10), 0x42);
    card.join();
}

TEST_F(PcmciaDriverTest, SendWNMPBlockWaitsForTheRingToDrainThenRaisesTheHostFlag)
{
    // The card drains a small ring slowly, so the block wraps and fills it repeatedly.
    LayRing(kHostToCardRing, 0x4000, 16, 5, 3);
    std::vector<std::uint8_t> block(100);
    std::iota(block.begin(), block.end(), 0);
    std::vector<std::uint8_t> received;
    std::atomic<bool> flagSeenBeforeData{false};
    std::thread card([&] {
        std::this_thread::sleep_for(150ms); // the two bytes already queued are "old"
        // Moving read up to write empties the ring at once, which releases SendWNMPBlock from its
        // wait for an empty ring.
        m_Device->PokeU16(kHostToCardRing + kRingReadField, 5);
        auto deadline = Clock::now() + 20s;
        while (received.size() < block.size() && Clock::now() < deadline) {
            std::uint16_t write = m_Device->PeekU16(kHostToCardRing + kRingWriteField);
            std::uint16_t read = m_Device->PeekU16(kHostToCardRing + kRingReadField);
            if (write == read) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // The host flag is sampled when the first byte of the block appears. It must already
            // read 1, so the flag is raised after the drain and before the data.
            if (received.empty())
                flagSeenBeforeData = m_Device->PeekMemory(kHostFlag, 1).at(0) == 1;
            received.push_back(m_Device->PeekMemory(0x4000 + read, 1).at(0));
            // The card advances its read index masked to the 16-byte ring, just as the driver
            // wraps write.
            m_Device->PokeU16(kHostToCardRing + kRingReadField, std::uint16_t((read + 1) & 15));
        }
    });
    EXPECT_EQ(m_Driver.SendWNMPBlock(block.data(), block.size(), 2), 0);
    card.join();
    EXPECT_EQ(received, block);
    EXPECT_TRUE(flagSeenBeforeData);
}

TEST_F(PcmciaDriverTest, SendingToACardThatStopsDrainingTimesOut)
{
    LayRing(kHostToCardRing, 0x4000, 16, 5, 3);
    auto start = Clock::now();
    // The ring holds two bytes that are never taken. WaitSendEmpty gives -1 after at least 1 s,
    // and SendWNMPBlock fails the same way without raising the flag.
    EXPECT_EQ(m_Driver.WaitSendEmpty(1), -1);
    EXPECT_GE(Clock::now() - start, 1s);
    EXPECT_EQ(m_Device->PeekMemory(kHostFlag, 1).at(0), 0) << "no new block announced";
    EXPECT_EQ(m_Driver.SendWNMPBlock(reinterpret_cast<const std::uint8_t*>("x"), 1, 1), -1);

    LayRing(kHostToCardRing, 0x4000, 16, 3, 3);
    // A 16-byte ring holds at most 15 bytes, so SendBytes fills it, times out and leaves it full.
    std::vector<std::uint8_t> block(20, 0x11); // more than the ring holds
    start = Clock::now();
    EXPECT_EQ(m_Driver.SendBytes(block.data(), block.size(), 1), -1);
    EXPECT_GE(Clock::now() - start, 1s);
    EXPECT_EQ(m_Driver.GetSendSpace(), 0);
}

TEST_F(PcmciaDriverTest, WaitsEndAsTimeOutsOnceTheCallerGivesUp)
{
    LayRing(kCardToHostRing, 0x3000, 16, 0, 0); // nothing arrives
    LayRing(kHostToCardRing, 0x4000, 16, 5, 6); // full, never drained
    const std::uint8_t byte = 0x11;
    // Each wait also takes a WaitGuard callable. Once the guard returns false, the wait ends with
    // -1 instead of running to its 10 s time-out.
    std::function<int(const CPcmciaDriver::WaitGuard&)> waits[] = {
        [&](const auto& guard) { return m_Driver.ReceiveByte(10, guard); },
        [&](const auto& guard) { return m_Driver.WaitSendEmpty(10, guard); },
        [&](const auto& guard) { return m_Driver.SendBytes(&byte, 1, 10, guard); },
        [&](const auto& guard) { return m_Driver.SendWNMPBlock(&byte, 1, 10, guard); },
    };
    for (const auto& wait : waits) {
        auto start = Clock::now();
        auto stopAt = start + 200ms;
        EXPECT_EQ(wait([&] { return Clock::now() < stopAt; }), -1);
        auto waited = Clock::now() - start;
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 5s) << "well before the 10 s time-out";
    }
}

TEST_F(PcmciaDriverTest, FlashInfoNeedsFlashAccessAndReadsTheGeometry)
{
    // Before EnableFlashAccess, GetFlashInfo returns -1 without sending a single request to the
    // device.
    auto before = m_Device->RequestCount();
    EXPECT_EQ(m_Driver.GetFlashInfo(), -1);
    EXPECT_EQ(m_Device->RequestCount(), before) << "refused without a driver request";

    // The geometry is passed through as read, even a negative sector count.
    EnableFlash({0x4000, -3, 1});
    EXPECT_EQ(m_Driver.SectorSize(), 0x4000u);
    EXPECT_EQ(m_Driver.SectorCount(), -3);
    EXPECT_EQ(m_Driver.FlashType(), 1);

    m_Device->FailRequests(kRequestFlashGeometry, 1);
    EXPECT_EQ(m_Driver.GetFlashInfo(), -1);
    m_Device->FailRequests(kRequestEnableFlash, 1);
    EXPECT_EQ(m_Driver.EnableFlashAccess(), -1);
}

TEST_F(PcmciaDriverTest, EraseSectorResults)
{
    enum Fault { None, TimeLimit, Residue, RequestFails };
    struct Case {
        Fault fault;
        std::int8_t flashType;
        int result;
    } cases[] = {
        {None, 1, 0}, {TimeLimit, 1, -2}, {Residue, 1, -5}, {RequestFails, 1, -1}, {None, 2, -1},
    };
    for (const auto& c : cases) {
        Insert(kCardType61);
        EnableFlash({0x10000, 8, c.flashType});
        ASSERT_EQ(m_Driver.WriteFlashByte(0x90010, 0x00), 0);
        m_Device->SetEraseTime(30ms);
        if (c.fault == TimeLimit)
            m_Device->FailNextEraseWithTimeLimit();
        if (c.fault == Residue)
            m_Device->LeaveNextEraseResidue(0xFE);
        if (c.fault == RequestFails)
            m_Device->FailRequests(kRequestEraseSector, 1);
        m_Device->StartTrace();
        EXPECT_EQ(m_Driver.EraseSector(0x90000), c.result) << c.fault << " " << int(c.flashType);
        auto trace = m_Device->TakeTrace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.front().code, kRequestEraseSector) << "the erase request is sent first";
        if (c.fault == TimeLimit) {
            // The flash is put back into read mode: AA at 5555, 55 at 2AAA, F0 at 5555.
            std::vector<std::uint32_t> commandAddresses;
            for (const auto& entry : trace)
                if (entry.code == kRequestWriteReg && entry.reg == kRegData)
                    commandAddresses.push_back(entry.address);
            EXPECT_EQ(commandAddresses,
                      (std::vector<std::uint32_t>{kFlashUnlock1, kFlashUnlock2, kFlashUnlock1}));
        }
        if (c.result == 0) {
            EXPECT_EQ(m_Device->PeekMemory(0x90010, 1).at(0), 0xFF);
        }
    }
}

TEST_F(PcmciaDriverTest, EraseOnANarrowCardReachesTheMirroredFlash)
{
    // Even on the narrow card the erase at 0xF0000 must reach the byte written there.
    Insert(kCardType20);
    EnableFlash();
    ASSERT_EQ(m_Driver.WriteFlashByte(0xF0000, 0x12), 0);
    m_Device->SetEraseTime(10ms);
    EXPECT_EQ(m_Driver.EraseSector(0xF0000), 0);
    EXPECT_EQ(m_Device->PeekMemory(0xF0000, 1).at(0), 0xFF);
}

TEST_F(PcmciaDriverTest, FlashWriterProgramsASectorAndReportsProgress)
{
    EnableFlash({0x1000, 8, 1});
    std::vector<std::uint8_t> image(0x1000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 7);
    // A byte may fail twice and still be written on the third attempt.
    m_Device->FailRequests(kRequestProgramByte, 2);
    // Held at its first byte, the writer is certainly still running when the second one asks.
    m_Device->HoldRequests(kRequestProgramByte);
    ASSERT_EQ(m_Driver.StartFlashWrite(0x80000, std::uint32_t(image.size()), image.data()), 0);

    std::vector<std::uint8_t> other(16, 0);
    EXPECT_EQ(m_Driver.StartFlashWrite(0x81000, 16, other.data()), -1);
    m_Device->ReleaseRequests();

    int error = 99;
    int progress = 0;
    int previous = -1;
    // Progress is the writer's offset: it never decreases and stays below the image size. A
    // negative return ends the loop and sets error, which is 0 here despite the two retried
    // failures.
    while ((progress = m_Driver.GetFlashWriteProgress(error)) >= 0) {
        EXPECT_GE(progress, previous);
        EXPECT_LT(progress, int(image.size()));
        previous = progress;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(m_Device->PeekMemory(0x80000, 0x1000), image);
    EXPECT_EQ(m_Device->PeekMemory(0x81000, 16), std::vector<std::uint8_t>(16, 0xFF))
        << "the refused second writer changed nothing";
}

TEST_F(PcmciaDriverTest, FlashWriterStopsAtAByteThatFailsThreeTimes)
{
    EnableFlash();
    std::vector<std::uint8_t> image(64, 0x00);
    // Three failures of the same byte exceed the retries, so the writer stops with -1 and the
    // flash stays erased. The failures are used up by then, so the next writer succeeds.
    m_Device->FailRequests(kRequestProgramByte, 3);
    ASSERT_EQ(m_Driver.StartFlashWrite(0x80000, 64, image.data()), 0);
    int error = 0;
    while (m_Driver.GetFlashWriteProgress(error) >= 0) {
    }
    EXPECT_EQ(error, -1);
    EXPECT_EQ(m_Device->PeekMemory(0x80000, 64), std::vector<std::uint8_t>(64, 0xFF));

    // A new writer may start once the old one ended.
    ASSERT_EQ(m_Driver.StartFlashWrite(0x80000, 64, image.data()), 0);
    while (m_Driver.GetFlashWriteProgress(error) >= 0) {
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(m_Device->PeekMemory(0x80000, 64), image);
}

TEST_F(PcmciaDriverTest, ClosingStopsARunningWriter)
{
    EnableFlash();
    std::vector<std::uint8_t> image(0x10000, 0x00);
    ASSERT_EQ(m_Driver.StartFlashWrite(0x80000, 0x10000, image.data()), 0);
    // Closing in the middle of a 0x10000-byte write stops the writer, and any later progress query
    // returns -1.
    m_Driver.CloseDriver();
    int error = 0;
    EXPECT_EQ(m_Driver.GetFlashWriteProgress(error), -1);
    EXPECT_FALSE(m_Driver.IsOpen());
}

} // namespace
