/*
 * Tests a simulated PCMCIA card by sending raw control requests through a device handle and
 * checking what comes back against the simulator's memory and status. The fixture opens one handle
 * on a fresh device for each test. Request is the only path to Control, and ReadReg, WriteReg,
 * Erase, Program and ReadCardByte build the exact byte layouts on top of it. Tests also use the
 * simulator's direct hooks, such as PokeMemory, SetEraseTime and FailRequests, to set up state or
 * inject faults. The last test reaches the device through the named registry and OpenDeviceIo
 * instead of the fixture.
 */
#include "platform/DeviceIo.h"
#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kolvra;
using namespace kolvra::pcmcia;
using namespace std::chrono_literals;

namespace {

using kolvra::test::WaitUntil;

// Raw requests with exactly the buffer layouts the card driver expects.
class VirtualPcmciaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Use(std::make_shared<CVirtualPcmciaDevice>(kCardType61)); }

    void Use(std::shared_ptr<CVirtualPcmciaDevice> device)
    {
        // The old handle is released while its own device is still held, before the device is
        // swapped, so closing it acts on the device it was opened on.
        m_Handle.reset();
        m_Device = std::move(device);
        std::error_code error;
        m_Handle = m_Device->Open(error);
        ASSERT_NE(m_Handle, nullptr);
    }

    bool Request(std::uint32_t code, std::vector<std::uint8_t> in, std::vector<std::uint8_t>& out)
    {
        // Starts nonzero, so a Control that never sets the count leaves out resized to 0xDEAD
        // bytes instead of quietly empty, and the size checks fail.
        std::uint32_t returned = 0xDEAD;
        std::error_code error;
        bool ok = m_Handle->Control(code, in.data(), std::uint32_t(in.size()), out.data(),
                                    std::uint32_t(out.size()), returned, error);
        EXPECT_EQ(ok, !error) << "a refused request says why, a served one gives no reason";
        // Out is trimmed to the bytes actually returned, so the tests can demand an empty result
        // from every refused request.
        out.resize(returned);
        return ok;
    }

    // Layout: byte 0 is the register, byte 1 is zero, bytes 2-3 are 0xCC filler, and bytes 4-7
    // hold the count little-endian; Header(7, 3) gives {7, 0, CC, CC, 3, 0, 0, 0}.
    static std::vector<std::uint8_t> Header(int reg, std::uint32_t count)
    {
        return {std::uint8_t(reg), 0, 0xCC, 0xCC, std::uint8_t(count), std::uint8_t(count >> 8),
                std::uint8_t(count >> 16), std::uint8_t(count >> 24)};
    }

    std::vector<std::uint8_t> ReadReg(int reg, std::uint32_t count, bool* ok = nullptr)
    {
        std::vector<std::uint8_t> out(count);
        // The output buffer is exactly count bytes, so any read larger than the buffer has to come
        // from a hand-built request, as in RegisterRequestsCheckTheirBuffers.
        bool done = Request(kRequestReadReg, Header(reg, count), out);
        if (ok)
            *ok = done;
        return out;
    }

    bool WriteReg(int reg, const std::vector<std::uint8_t>& bytes)
    {
        auto in = Header(reg, std::uint32_t(bytes.size()));
        in.insert(in.end(), bytes.begin(), bytes.end());
        if (bytes.size() == 1)
            in.insert(in.end(), {0xCC, 0xCC, 0xCC}); // a single byte travels padded to 12
        std::vector<std::uint8_t> out;
        // A write counts as done only if Control succeeds and returns no bytes.
        return Request(kRequestWriteReg, in, out) && out.empty();
    }

    // The window address is set with two one-byte writes, low byte first.
    void SetWindow(std::uint8_t low, std::uint8_t high)
    {
        ASSERT_TRUE(WriteReg(kRegAddressLow, {low}));
        ASSERT_TRUE(WriteReg(kRegAddressHigh, {high}));
    }

    bool EnableFlash()
    {
        std::vector<std::uint8_t> none;
        return Request(kRequestEnableFlash, {}, none);
    }

    bool Erase(std::uint32_t address)
    {
        std::vector<std::uint8_t> none;
        return Request(kRequestEraseSector, {std::uint8_t(address), std::uint8_t(address >> 8),
                                             std::uint8_t(address >> 16), 0}, none);
    }

    bool Program(std::uint32_t address, std::uint8_t value)
    {
        std::vector<std::uint8_t> none;
        return Request(kRequestProgramByte, {std::uint8_t(address), std::uint8_t(address >> 8),
                                             std::uint8_t(address >> 16), 0, value, 0, 0, 0},
                       none);
    }

    // Splits a card address into a page and a window offset: the page is 0x20 plus the address
    // bits from 15 up, and the window holds bits 0-14. For 0x90000 that is page 0x20|0x12 = 0x32
    // and window 0x0000.
    std::uint8_t ReadCardByte(std::uint32_t address)
    {
        EXPECT_TRUE(WriteReg(kRegWidePage, {std::uint8_t(0x20 | (address >> 15))}));
        SetWindow(std::uint8_t(address), std::uint8_t((address >> 8) & 0x7F));
        // at(0) throws if the read was refused and returned nothing.
        return ReadReg(kRegData, 1).at(0);
    }

    std::shared_ptr<CVirtualPcmciaDevice> m_Device;
    // Declared after m_Device, so it is destroyed first and the handle closes while its device is
    // still alive.
    std::unique_ptr<CDeviceIo> m_Handle;
};

TEST_F(VirtualPcmciaDeviceTest, CardQueryReportsTheSlot)
{
    struct Case {
        std::uint8_t inserted;
        std::vector<std::uint8_t> in;
        std::size_t outSize;
        bool ok;
    } cases[] = {
        {0x20, {0}, 1, true},  {0x31, {0}, 1, true}, {0x61, {0}, 4, true},
        {0xFF, {0}, 1, true},  {0xFE, {0}, 1, true},
        {0x61, {1}, 1, false}, // only mode 0 has a meaning
        {0x61, {}, 1, false},  {0x61, {0}, 0, false},
    };
    for (const auto& c : cases) {
        m_Device->InsertCard(c.inserted);
        std::vector<std::uint8_t> out(c.outSize);
        // With a 4-byte buffer the answer is still one byte, because Request trims out to the
        // returned count.
        EXPECT_EQ(Request(kRequestCardQuery, c.in, out), c.ok) << int(c.inserted);
        if (c.ok)
            EXPECT_EQ(out, std::vector<std::uint8_t>{c.inserted});
        else
            EXPECT_TRUE(out.empty());
    }
}

TEST_F(VirtualPcmciaDeviceTest, RegisterRequestsCheckTheirBuffers)
{
    std::vector<std::uint8_t> out(4);
    EXPECT_FALSE(Request(kRequestReadReg, {7, 0, 0, 0, 4, 0, 0}, out)) << "header too short";
    out.resize(2);
    EXPECT_FALSE(Request(kRequestReadReg, Header(7, 4), out)) << "count above the buffer";
    out.resize(4);
    EXPECT_FALSE(Request(kRequestReadReg, Header(9, 1), out)) << "no register 9";
    out.resize(8);
    auto in = Header(7, 3);
    in.push_back(1);
    EXPECT_FALSE(Request(kRequestWriteReg, in, out)) << "fewer data bytes than counted";

    // A single byte written to register 7 comes back for every counted byte, so a 3-byte read
    // gives it three times.
    EXPECT_TRUE(WriteReg(7, {0x5A}));
    bool ok = false;
    EXPECT_EQ(ReadReg(7, 3, &ok), (std::vector<std::uint8_t>{0x5A, 0x5A, 0x5A}));
    EXPECT_TRUE(ok);
    // A zero count is accepted and returns nothing.
    EXPECT_EQ(ReadReg(7, 0, &ok).size(), 0u);
    EXPECT_TRUE(ok);
}

TEST_F(VirtualPcmciaDeviceTest, WindowReachesCardMemoryThroughBothPageSchemes)
{
    struct Case {
        std::uint8_t type;
        int pageReg;
        std::uint8_t page;
        // Wide page: page bits 0-4 times 0x8000 plus the offset, so 0x1F gives 0xF8000 + 0x1234 =
        // 0xF9234. In the register 2 case 0x20|0xC7 = 0xE7, only bit 5 is a set address bit, which
        // gives 0x80000 + 0x1234 = 0x81234.
        std::uint32_t expected; // card address of window offset 0x1234
    } cases[] = {
        {0x61, kRegWidePage, 0x20 | 0x1F, 0xF9234},
        {0x31, kRegWidePage, 0x20 | 0x10, 0x81234},
        {0x61, kRegWidePage, 0x20, 0x01234},
        // Register 2: bits 3, 4, 5 carry address bits 15, 16, 19; the others are not address.
        {0x20, kRegPage, 0x08, 0x09234},
        {0x20, kRegPage, 0x10, 0x11234},
        {0x20, kRegPage, 0x20 | 0xC7, 0x81234},
        {0x20, kRegPage, 0x38, 0x99234},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh device of its own type, so memory poked in an earlier case cannot
        // answer a later one.
        Use(std::make_shared<CVirtualPcmciaDevice>(c.type));
        m_Device->PokeMemory(c.expected, {0xA5, 0x5A});
        ASSERT_TRUE(WriteReg(c.pageReg, {c.page}));
        SetWindow(0x34, 0x12 | 0x80); // bit 7 of the high address byte is not an address bit
        EXPECT_EQ(ReadReg(kRegData, 2), (std::vector<std::uint8_t>{0xA5, 0x5A}))
            << std::hex << c.expected;
    }
}

TEST_F(VirtualPcmciaDeviceTest, DataPortWritesReachRam)
{
    // Page bits 0x02 place the page at 0x10000, and window 0x0100 adds the offset, giving the
    // 0x10100 checked below.
    ASSERT_TRUE(WriteReg(kRegWidePage, {0x20 | 0x02}));
    SetWindow(0x00, 0x01);
    ASSERT_TRUE(WriteReg(kRegData, {7, 8, 9}));
    EXPECT_EQ(m_Device->PeekMemory(0x10100, 3), (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(VirtualPcmciaDeviceTest, NarrowCardsMirrorAddressBits17And18)
{
    Use(std::make_shared<CVirtualPcmciaDevice>(kCardType20));
    m_Device->PokeMemory(0x01000, {0x11});
    // 0x61000 differs from 0x01000 only in bits 17 and 18, so reading the poked byte there shows
    // both addresses name the same cell.
    EXPECT_EQ(m_Device->PeekMemory(0x61000, 1).at(0), 0x11);
}

TEST_F(VirtualPcmciaDeviceTest, DataPortRunsWrapInsideTheWindow)
{
    m_Device->PokeMemory(0x7FFE, {1, 2});
    m_Device->PokeMemory(0x0000, {3, 4});
    ASSERT_TRUE(WriteReg(kRegWidePage, {0x20}));
    // The run starts at window offset 0x7FFE. After 0x7FFF it wraps to offset 0 of the same page
    // instead of moving on to 0x8000.
    SetWindow(0xFE, 0x7F);
    EXPECT_EQ(ReadReg(kRegData, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(VirtualPcmciaDeviceTest, FlashGeometryNeedsFlashAccess)
{
    std::vector<std::uint8_t> out(8);
    EXPECT_FALSE(Request(kRequestFlashGeometry, std::vector<std::uint8_t>(8), out));
    ASSERT_TRUE(EnableFlash());
    out.resize(8);
    // The first four reply bytes hold 0x4000 little-endian, and the last two hold 32 and 1.
    m_Device->SetFlashGeometry({0x4000, 32, 1});
    ASSERT_TRUE(Request(kRequestFlashGeometry, std::vector<std::uint8_t>(8), out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x40, 0, 0, 0, 0, 32, 1}));
    // A 7-byte buffer is one byte short of the reply, so the request is refused.
    out.resize(7);
    EXPECT_FALSE(Request(kRequestFlashGeometry, std::vector<std::uint8_t>(8), out));
}

TEST_F(VirtualPcmciaDeviceTest, FlashProgrammingOnlyClearsBitsAndEraseRestoresOnes)
{
    EXPECT_FALSE(Program(0x90000, 0x00)) << "no flash access yet";
    ASSERT_TRUE(EnableFlash());
    EXPECT_FALSE(Program(0x10000, 0x00)) << "RAM is not flash";
    ASSERT_TRUE(Program(0x90000, 0xF0));
    ASSERT_TRUE(Program(0x90000, 0x3C));
    // Programming ANDs the value into the cell: 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(ReadCardByte(0x90000), 0x30);

    // A plain write through the data port does not change a flash cell.
    SetWindow(0x00, 0x00);
    ASSERT_TRUE(WriteReg(kRegData, {0x00}));
    EXPECT_EQ(ReadCardByte(0x90000), 0x30);

    // An hour-long erase stays in progress, so the polling bits can be read while it runs.
    m_Device->SetEraseTime(1h);
    // Any address inside the sector selects it; 0x9FFFF falls in the 0x10000-byte sector at
    // 0x90000.
    ASSERT_TRUE(Erase(0x9FFFF));
    std::uint8_t first = ReadCardByte(0x90000);
    std::uint8_t second = ReadCardByte(0x90000);
    EXPECT_EQ(first & kFlashPollDone, 0) << "the erased bit reads as its complement";
    // The toggle bit flips between two consecutive reads while the erase runs.
    EXPECT_NE(first & kFlashPollToggle, second & kFlashPollToggle);
    EXPECT_FALSE(Program(0xA0000, 0x00)) << "programming waits for the erase";
    EXPECT_FALSE(Erase(0xA0000)) << "one erase at a time";
}

TEST_F(VirtualPcmciaDeviceTest, EraseSetsTheWholeSectorToOnes)
{
    ASSERT_TRUE(EnableFlash());
    ASSERT_TRUE(Program(0x90000, 0x00));
    ASSERT_TRUE(Program(0xA0000, 0x00));
    m_Device->SetEraseTime(50ms);
    ASSERT_TRUE(Erase(0x9FFFF));
    // Polls through the data port until the erase finishes and the cell reads 0xFF.
    EXPECT_TRUE(WaitUntil([&] { return ReadCardByte(0x90000) == 0xFF; }));
    EXPECT_EQ(m_Device->PeekMemory(0x90000, 0x10000), std::vector<std::uint8_t>(0x10000, 0xFF));
    EXPECT_EQ(m_Device->PeekMemory(0xA0000, 1).at(0), 0x00) << "the next sector is kept";
}

TEST_F(VirtualPcmciaDeviceTest, FlashFaultsShowInThePollingStatus)
{
    ASSERT_TRUE(EnableFlash());
    // With a zero erase time, only the injected faults keep the erase from finishing at once.
    m_Device->SetEraseTime(0ms);
    m_Device->FailNextEraseWithTimeLimit();
    ASSERT_TRUE(Erase(0x80000));
    // A failed erase shows the time-limit bit set and the done bit clear.
    EXPECT_EQ(ReadCardByte(0x80000) & (kFlashPollDone | kFlashPollTimeLimit), kFlashPollTimeLimit);
    // The reset command ends the failed erase.
    ASSERT_TRUE(WriteReg(kRegData, {kFlashReset}));
    m_Device->LeaveNextEraseResidue(0x7F);
    ASSERT_TRUE(Erase(0x80000));
    // The residue stays in the sector's first byte only, and the rest is erased to 0xFF.
    EXPECT_EQ(ReadCardByte(0x80000), 0x7F);
    EXPECT_EQ(ReadCardByte(0x80001), 0xFF);
    // 0x70000 is RAM in this map, like the 0x10000 refused by Program above.
    EXPECT_FALSE(Erase(0x70000)) << "RAM cannot be erased";
}

TEST_F(VirtualPcmciaDeviceTest, MacAddressSitsInFlash)
{
    m_Device->SetMacAddress({0x00, 0xA0, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(m_Device->PeekMemory(kMacAddress, 6),
              (std::vector<std::uint8_t>{0x00, 0xA0, 0x12, 0x34, 0x56, 0x78}));
    // The MAC address is ordinary card memory, so it can be read through the page and window like
    // any other byte.
    EXPECT_EQ(ReadCardByte(kMacAddress + 5), 0x78);
}

TEST_F(VirtualPcmciaDeviceTest, FlashAccessEndsWithTheLastHandle)
{
    // Flash access belongs to the device, not to the handle that enabled it, and lasts while any
    // handle is open.
    ASSERT_TRUE(EnableFlash());
    std::error_code error;
    auto second = m_Device->Open(error);
    m_Handle.reset();
    EXPECT_TRUE(m_Device->FlashAccessEnabled());
    second.reset();
    EXPECT_FALSE(m_Device->FlashAccessEnabled());
}

TEST_F(VirtualPcmciaDeviceTest, CardBecomesReadyAfterItsDelay)
{
    auto ready = [&] { return (ReadReg(kRegStatus, 1).at(0) & kStatusReady) != 0; };
    EXPECT_TRUE(ready());
    // The delay is counted so that an hour keeps the card unready at this read, while 200ms later
    // passes.
    m_Device->SetReadyDelay(1h);
    EXPECT_FALSE(ready());
    m_Device->SetReadyDelay(200ms);
    EXPECT_TRUE(WaitUntil(ready));
    m_Device->SetNeverReady();
    EXPECT_FALSE(ready());
}

TEST_F(VirtualPcmciaDeviceTest, HaltedInterfaceComesBackAfterResetAndEnable)
{
    m_Device->SetInterfaceResetTime(1s);
    // A halted interface still reports the card as ready, together with the halted bit.
    m_Device->HaltInterface();
    EXPECT_EQ(ReadReg(kRegStatus, 1).at(0) & (kStatusReady | kStatusInterfaceHalted),
              kStatusReady | kStatusInterfaceHalted)
        << "halted, but the card is still there";

    // The reset command clears both the ready and halted bits and drops the interface-enable
    // config bit.
    ASSERT_TRUE(WriteReg(kRegCommand, {kCommandResetInterface}));
    EXPECT_EQ(ReadReg(kRegStatus, 1).at(0) & (kStatusReady | kStatusInterfaceHalted), 0)
        << "resetting";
    EXPECT_EQ(ReadReg(kRegConfig, 1).at(0) & kConfigInterfaceEnable, 0);
    // Enabling before the reset finished has no effect.
    ASSERT_TRUE(WriteReg(kRegCommand, {kCommandEnableInterface}));
    ASSERT_TRUE(WriteReg(kRegConfig, {kConfigInterfaceEnable}));
    EXPECT_EQ(ReadReg(kRegStatus, 1).at(0) & kStatusReady, 0);

    // The halted bit coming back marks the end of the reset, yet the card stays unready until it
    // is enabled again.
    EXPECT_TRUE(WaitUntil([&] { return ReadReg(kRegStatus, 1).at(0) & kStatusInterfaceHalted; }));
    EXPECT_EQ(ReadReg(kRegStatus, 1).at(0) & kStatusReady, 0);
    // The enable command followed by the config enable bit restores ready and clears halted.
    ASSERT_TRUE(WriteReg(kRegCommand, {kCommandEnableInterface}));
    ASSERT_TRUE(WriteReg(kRegConfig, {kConfigInterfaceEnable}));
    EXPECT_EQ(ReadReg(kRegStatus, 1).at(0) & (kStatusReady | kStatusInterfaceHalted), kStatusReady);
}

TEST_F(VirtualPcmciaDeviceTest, InjectedFailuresRefuseRequests)
{
    bool ok = true;
    // The next two read requests fail and later ones pass; kAnyRequest with -1 fails every request
    // until ClearFailures.
    m_Device->FailRequests(kRequestReadReg, 2);
    ReadReg(7, 1, &ok);
    EXPECT_FALSE(ok);
    ReadReg(7, 1, &ok);
    EXPECT_FALSE(ok);
    ReadReg(7, 1, &ok);
    EXPECT_TRUE(ok) << "only the next two failed";

    m_Device->FailRequests(CVirtualPcmciaDevice::kAnyRequest, -1);
    EXPECT_FALSE(WriteReg(7, {1}));
    std::vector<std::uint8_t> out(1);
    EXPECT_FALSE(Request(kRequestCardQuery, {0}, out));
    m_Device->ClearFailures();
    EXPECT_TRUE(WriteReg(7, {1}));

    m_Device->FailOpen(true);
    std::error_code error;
    EXPECT_EQ(m_Device->Open(error), nullptr);
    // FailOpen refuses new handles with device_or_resource_busy.
    EXPECT_EQ(error, std::errc::device_or_resource_busy);
}

TEST_F(VirtualPcmciaDeviceTest, EmptySlotAnswersOnlyTheCardQuery)
{
    // With the slot empty, register reads and flash enabling are refused. In
    // CardQueryReportsTheSlot the card query still answers the empty-slot codes 0xFF and 0xFE.
    m_Device->InsertCard(kNoCardB);
    bool ok = true;
    ReadReg(kRegStatus, 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(EnableFlash());
}

TEST(VirtualSlots, VirtualPathsReachTheRegisteredDevice)
{
    auto device = std::make_shared<CVirtualPcmciaDevice>(kCardType31);
    // Register makes the device reachable by this path through OpenDeviceIo. RequestCount shows
    // the single query reached this device, and OpenHandles reads zero once the handle is
    // released.
    CVirtualPcmciaDevice::Register("virtual:paths-test", device);
    std::error_code error;
    auto handle = OpenDeviceIo("virtual:paths-test", error);
    ASSERT_NE(handle, nullptr) << error.message();
    std::uint8_t mode = 0, type = 0;
    std::uint32_t returned = 0;
    ASSERT_TRUE(handle->Control(kRequestCardQuery, &mode, 1, &type, 1, returned, error));
    EXPECT_EQ(type, kCardType31);
    EXPECT_EQ(device->RequestCount(), 1u);
    handle.reset();
    CVirtualPcmciaDevice::Unregister("virtual:paths-test");
    EXPECT_EQ(device->OpenHandles(), 0);

    device->FailOpen(true);
    CVirtualPcmciaDevice::Register("virtual:paths-test", device);
    // The FailOpen refusal reaches callers of OpenDeviceIo with the same error code.
    EXPECT_EQ(OpenDeviceIo("virtual:paths-test", error), nullptr);
    EXPECT_EQ(error, std::errc::device_or_resource_busy) << "a slot in use says so";
    CVirtualPcmciaDevice::Unregister("virtual:paths-test");
}

} // namespace
