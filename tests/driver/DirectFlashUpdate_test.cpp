/*
 * Tests the direct flash update worker against a virtual PCMCIA card registered under a fixed
 * path. Each test inserts a card, writes an image file into a temporary directory, starts the
 * update and collects the (step, value) reports the worker posts to a ReportTarget. A run's
 * expected sequence is a started report, a programming report carrying the image size, one
 * progress report per 0x10000-byte sector and then one final report. Flash contents are read back
 * with PeekMemory to check what was written or left alone. Faults are injected either before the
 * start or from the report callback, which runs on the worker's thread before the worker
 * continues.
 */
#include "driver/DirectFlashUpdate.h"
#include "platform/PcmciaCardMap.h"
#include "sim/pcmcia/VirtualPcmciaDevice.h"
#include "support/DirectImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace kolvra;
using namespace kolvra::pcmcia;
using namespace kolvra::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "virtual:direct-update-test";
constexpr std::uint32_t kReport = WM_USER + 22;
const std::array<std::uint8_t, 6> kCardMac = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};

// The worker's wParam becomes the step and its lParam the value. The defaulted equality lets whole
// report sequences be compared with EXPECT_EQ, and operator<< makes a mismatch readable.
struct Report {
    int step;
    std::intptr_t value;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << "{" << report.step << ", " << report.value << "}";
}

// Receives the worker's reports on the worker's thread; a test may act on the device at a
// chosen report (before the worker goes on), which places a fault at an exact sector.
class ReportTarget : public CMessageTarget {
public:
    std::function<void(const Report&)> onReport;

    // onReport runs before the lock is taken and before the report is stored, so a hook can change
    // the device while the worker is still inside Post. A wrong message makes ASSERT_EQ return
    // from Post early, so that report is never recorded.
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        ASSERT_EQ(message, kReport);
        Report report{int(wParam), lParam};
        if (onReport)
            onReport(report);
        std::lock_guard lock(m_Mutex);
        m_Reports.push_back(report);
        m_Changed.notify_all();
    }

    // Every report up to the last one of a run (a completion or a failure).
    std::vector<Report> WaitForEnd()
    {
        std::unique_lock lock(m_Mutex);
        // The wait gives up after 60 s and returns whatever has arrived, so a stuck worker shows
        // up as a mismatched sequence instead of a hung test.
        m_Changed.wait_for(lock, 60s, [&] { return !m_Reports.empty() && IsLast(m_Reports.back()); });
        return m_Reports;
    }

private:
    // Only the started, programming and progress steps are intermediate. Every other step, whether
    // success or failure, ends a run.
    static bool IsLast(const Report& report)
    {
        return report.step != DirectStarted && report.step != DirectProgramming &&
               report.step != DirectProgress;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Report> m_Reports;
};

class DirectFlashUpdateTest : public ::testing::Test {
protected:
    // Every test starts with a kCardType31 card. Insert replaces the shared device under the same
    // path, so a test can switch card types.
    void SetUp() override { Insert(kCardType31); }
    void TearDown() override { CVirtualPcmciaDevice::Unregister(kPath); }

    void Insert(std::uint8_t type)
    {
        m_Device = std::make_shared<CVirtualPcmciaDevice>(type);
        // With a 1 ms erase time, runs that erase eight sectors stay short.
        m_Device->SetEraseTime(1ms);
        m_Device->SetMacAddress(kCardMac);
        CVirtualPcmciaDevice::Register(kPath, m_Device);
    }

    std::string ImageFile(const std::vector<std::uint8_t>& bytes)
    {
        std::string path = m_Dir.filePath("image.rom").toStdString();
        WriteFile(path, bytes);
        return path;
    }

    // FwDirectUpdate returns 0 once the worker is started. The reports are gathered first; Wait
    // then joins the worker, after which Running must be false.
    std::vector<Report> Update(const std::string& imagePath)
    {
        CDirectFlashUpdate update(kPath, kReport);
        EXPECT_EQ(update.FwDirectUpdate(imagePath, &m_Target), 0);
        std::vector<Report> reports = m_Target.WaitForEnd();
        update.Wait();
        EXPECT_FALSE(update.Running());
        return reports;
    }

    std::vector<std::uint8_t> Flash(std::uint32_t address, std::uint32_t count)
    {
        return m_Device->PeekMemory(address, count);
    }

    // Sector i is announced with its offset before it is worked on. For example,
    // Programming(0x10000, 1) yields {Started, 0}, {Programming, 0x10000}, {Progress, 0}. Callers
    // append the closing progress at the image size and the final step themselves.
    static std::vector<Report> Programming(std::uint32_t imageSize, std::uint32_t sectors)
    {
        std::vector<Report> reports{{DirectStarted, 0}, {DirectProgramming, imageSize}};
        for (std::uint32_t i = 0; i < sectors; ++i)
            reports.push_back({DirectProgress, std::intptr_t(i * 0x10000)});
        return reports;
    }

    QTemporaryDir m_Dir;
    std::shared_ptr<CVirtualPcmciaDevice> m_Device;
    ReportTarget m_Target;
};

TEST_F(DirectFlashUpdateTest, LargeImageFillsTheFlashAndKeepsTheCardsMac)
{
    auto image = MakeDirectImage(kDirectLargeImage);
    std::fill_n(image.begin() + kDirectLargeMacOffset, 6, 0x77); // the file's own MAC is not used
    image[0] ^= 0x01; // keep the word sum away from 0 after the change
    auto reports = Update(ImageFile(image));

    // Eight sector reports at offsets 0 through 0x70000, then one at the full image size.
    auto expected = Programming(kDirectLargeImage, 8);
    expected.push_back({DirectProgress, kDirectLargeImage});
    expected.push_back({DirectCompleted, 0});
    EXPECT_EQ(reports, expected);
    auto written = image;
    std::copy(kCardMac.begin(), kCardMac.end(), written.begin() + kDirectLargeMacOffset);
    EXPECT_TRUE(Flash(kFlashBase, kDirectLargeImage) == written);
}

TEST_F(DirectFlashUpdateTest, SmallImageFillsTheLastSectorAndRewritesTheFirst)
{
    // The first 0x10000 bytes are filled with a pattern. After the update only the 0x80 bytes from
    // 0x800 read erased, while the small image lands at 0xF0000.
    Insert(kCardType61);
    std::vector<std::uint8_t> loader(0x10000);
    for (std::size_t i = 0; i < loader.size(); ++i)
        loader[i] = std::uint8_t(i * 3);
    m_Device->PokeMemory(kFlashBase, loader);
    auto image = MakeDirectImage(kDirectSmallImage);
    // One byte more than the image: read as the image alone.
    auto file = image;
    file.push_back(0xAB);
    auto reports = Update(ImageFile(file));

    auto expected = Programming(kDirectSmallImage, 1);
    expected.push_back({DirectProgress, kDirectSmallImage});
    expected.push_back({DirectCompleted, 0});
    EXPECT_EQ(reports, expected);
    EXPECT_TRUE(Flash(0xF0000, kDirectSmallImage) == image);
    std::fill_n(loader.begin() + 0x800, 0x80, 0xFF);
    EXPECT_TRUE(Flash(kFlashBase, 0x10000) == loader);
}

TEST_F(DirectFlashUpdateTest, RefusalsBeforeTheFlashIsTouched)
{
    auto small = MakeDirectImage(kDirectSmallImage);
    auto badHeader = small;
    // One bit is flipped in a header byte and one in a body byte, so that each copy fails a
    // different checksum.
    badHeader[10] ^= 0x40;
    auto badBody = small;
    badBody[40000] ^= 0x40;
    struct Case {
        const char* name;
        std::uint8_t type;
        std::function<void(CVirtualPcmciaDevice&)> arrange;
        std::vector<std::uint8_t> file; // none: the path names no file
        bool fileExists;
        Report last;
    } cases[] = {
        {"DriverCannotOpen", kCardType61, [](auto& d) { d.FailOpen(true); }, small, true, {DirectNoCard, 0}},
        {"CardQueryFails", kCardType61, [](auto& d) { d.FailRequests(kRequestCardQuery, 1); }, small, true, {DirectNoCard, 0}},
        {"UnknownType", 0x62, {}, small, true, {DirectUnknownCard, 98}},
        {"EmptySlot", kNoCardA, {}, small, true, {DirectUnknownCard, -2}},
        {"MacAllOnes", kCardType61, [](auto& d) { d.SetMacAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); }, small, true, {DirectInvalidMac, 0}},
        {"MacAllZero", kCardType61, [](auto& d) { d.SetMacAddress({0, 0, 0, 0, 0, 0}); }, small, true, {DirectInvalidMac, 0}},
        {"NoFile", kCardType61, {}, {}, false, {DirectFileUnreadable, -1}},
        {"EmptyFile", kCardType61, {}, {}, true, {DirectFileUnreadable, 0}},
        {"OneByteShort", kCardType61, {}, std::vector<std::uint8_t>(small.begin(), small.end() - 1), true, {DirectWrongLength, 65535}},
        {"LargeCardSmallImage", kCardType31, {}, small, true, {DirectWrongLength, 65536}},
        {"HeaderChecksum", kCardType61, {}, badHeader, true, {DirectChecksumError, 0}},
        {"BodyChecksum", kCardType20, {}, badBody, true, {DirectChecksumError, 0}},
        {"WordSumZero", kCardType31, {}, std::vector<std::uint8_t>(kDirectLargeImage, 0xFF), true, {DirectChecksumError, 0}},
        {"NoGeometry", kCardType61, [](auto& d) { d.FailRequests(kRequestFlashGeometry, 1); }, small, true, {DirectUnknownFlash, -1}},
        {"NoSectorSize", kCardType61, [](auto& d) { d.SetFlashGeometry({0, 8, 1}); }, small, true, {DirectUnknownFlash, 0}},
        {"SectorLargerThanImage", kCardType61, [](auto& d) { d.SetFlashGeometry({0x20000, 4, 1}); }, small, true, {DirectUnknownFlash, 0x20000}},
    };
    // For every case the worker reports only Started and then the refusal, and the flash is left
    // unchanged. The value carries the detail: 98 (0x62) is the unknown card type, 65535 is the
    // length of a file one byte short, and 65536 is a small image on a card that needs the large
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Insert(c.type);
        if (c.arrange)
            c.arrange(*m_Device);
        std::string path = m_Dir.filePath(c.name).toStdString();
        if (c.fileExists)
            WriteFile(path, c.file);
        // A snapshot of 0x80000 bytes from kFlashBase, taken before the start, proves afterwards
        // that no refusal wrote to the flash.
        auto before = Flash(kFlashBase, 0x80000);
        ReportTarget target;
        CDirectFlashUpdate update(kPath, kReport);
        ASSERT_EQ(update.FwDirectUpdate(path, &target), 0);
        EXPECT_EQ(target.WaitForEnd(), (std::vector<Report>{{DirectStarted, 0}, c.last}));
        update.Wait();
        EXPECT_TRUE(Flash(kFlashBase, 0x80000) == before);
    }
}

// A FIFO named as the image would hold the update until some writer came: it is no image file.
TEST_F(DirectFlashUpdateTest, AFifoInTheImagesPlaceIsRefusedAtOnce)
{
    Insert(kCardType61);
    const std::string fifo = m_Dir.filePath("image.bin").toStdString();
    // The worker must end with DirectFileUnreadable -1 instead of blocking while it opens the
    // FIFO.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Update(fifo).back(), (Report{DirectFileUnreadable, -1}));
}

TEST_F(DirectFlashUpdateTest, AMacWithOneOtherByteIsAccepted)
{
    Insert(kCardType61);
    // Only all-ones and all-zero MACs are refused. A single differing byte is enough to pass.
    m_Device->SetMacAddress({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_EQ(Update(ImageFile(MakeDirectImage(kDirectSmallImage))).back(), (Report{DirectCompleted, 0}));
}

TEST_F(DirectFlashUpdateTest, AFlashFailureIsTheLastReportAndLeavesLaterSectorsAlone)
{
    struct Case {
        const char* name;
        std::function<void(CVirtualPcmciaDevice&)> fault;
        std::intptr_t value;
    } cases[] = {
        {"EraseTimeLimit", [](auto& d) { d.FailNextEraseWithTimeLimit(); }, -2},
        {"EraseNotBlank", [](auto& d) { d.LeaveNextEraseResidue(0xFE); }, -5},
        {"EraseRefused", [](auto& d) { d.FailRequests(kRequestEraseSector, 1); }, -1},
        {"ProgramFails", [](auto& d) { d.FailRequests(kRequestProgramByte, -1); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Insert(kCardType31);
        ReportTarget target;
        // The fault is set when the third sector is announced, before it is erased.
        target.onReport = [&](const Report& report) {
            if (report == Report{DirectProgress, 0x20000})
                c.fault(*m_Device);
        };
        auto image = MakeDirectImage(kDirectLargeImage, 9);
        std::string path = ImageFile(image);
        CDirectFlashUpdate update(kPath, kReport);
        ASSERT_EQ(update.FwDirectUpdate(path, &target), 0);
        auto expected = Programming(kDirectLargeImage, 3);
        expected.push_back({DirectFlashFailed, c.value});
        EXPECT_EQ(target.WaitForEnd(), expected);
        update.Wait();
        // The first two sectors hold the image, and the four sectors from 0xB0000 still read
        // erased, because the worker stops at the failing sector.
        EXPECT_TRUE(Flash(kFlashBase, 0x20000) == std::vector<std::uint8_t>(image.begin(), image.begin() + 0x20000));
        EXPECT_TRUE(Flash(0xB0000, 0x40000) == std::vector<std::uint8_t>(0x40000, 0xFF));
        m_Device->ClearFailures();
    }
}

TEST_F(DirectFlashUpdateTest, StartIsRefusedWithoutATargetOrWhileRunning)
{
    CDirectFlashUpdate update(kPath, kReport);
    // A null target is refused with -2 without starting anything. A second start while the first
    // is still running is refused with -1.
    EXPECT_EQ(update.FwDirectUpdate("x", nullptr), -2);
    std::string path = ImageFile(MakeDirectImage(kDirectLargeImage));
    ASSERT_EQ(update.FwDirectUpdate(path, &m_Target), 0);
    EXPECT_EQ(update.FwDirectUpdate(path, &m_Target), -1);
    EXPECT_EQ(m_Target.WaitForEnd().back(), (Report{DirectCompleted, 0}));
    update.Wait();
    // The device is closed before the last report: a new user may open it at once.
    EXPECT_EQ(update.FwDirectUpdate(path, &m_Target), 0);
}

} // namespace
