#include "driver/DirectFlashUpdate.h"

#include "app/RegularFile.h"
#include "driver/PcmciaDriver.h"
#include "platform/PcmciaCardMap.h"
#include "protocol/LittleEndian.h"
#include "protocol/MacAddress.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace kolvra {

using namespace pcmcia;

namespace {

constexpr std::uint32_t kFlashEnd = kCardMemorySize; // the flash area always ends with memory
constexpr std::uint32_t kSmallImageBase = 0xF0000;
constexpr std::uint32_t kLargeImageBase = kFlashBase;
// For the 64 KB image, 128 bytes of the first sector of the 512 KB area are cleared.
constexpr std::uint32_t kClearedStart = 0x800;
constexpr std::uint32_t kClearedLength = 0x80;
// Sectors outside these bounds cannot be a flash this card carries: tiny ones would take hours
// at one progress poll each, and ones larger than the image would erase what it does not cover.
constexpr std::uint32_t kSmallestSector = 0x1000;
constexpr auto kSettleBeforeDone = std::chrono::milliseconds(300);

std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return LoadLe16(bytes.data() + offset);
}

std::uint16_t WordSum(std::span<const std::uint8_t> bytes)
{
    std::uint16_t sum = 0;
    for (std::size_t offset = 0; offset + 1 < bytes.size(); offset += 2)
        sum = std::uint16_t(sum + WordAt(bytes, offset));
    return sum;
}

bool PlausibleSector(int sectorSize, std::uint32_t imageSize)
{
    auto size = std::uint32_t(sectorSize);
    return sectorSize > 0 && (size & (size - 1)) == 0 && size >= kSmallestSector && size <= imageSize;
}

// One run of the worker: the card, the image and the flash, reported step by step. Every
// failure ends the run with its report; the driver is closed before the last report goes out.
class CDirectFlashJob {
public:
    CDirectFlashJob(const std::string& devicePath, const std::string& imagePath, CMessageTarget& target,
                    std::uint32_t reportMessage)
        : m_ImagePath(imagePath), m_Target(target), m_ReportMessage(reportMessage), m_Image(kDirectLargeImage)
    {
        m_Driver.SetDevicePath(devicePath);
    }

    // The last report: posted after the driver was closed.
    struct Outcome {
        DirectUpdateStep step;
        std::intptr_t value;
    };

    Outcome Run()
    {
        Report(DirectStarted, 0);
        int type = m_Driver.OpenDriver(0);
        if (type == 0)
            return {DirectNoCard, 0};
        Outcome outcome = RunOnOpenDriver(type);
        m_Driver.CloseDriver();
        return outcome;
    }

private:
    Outcome RunOnOpenDriver(int type)
    {
        if (type == kCardType20 || type == kCardType61) {
            m_ImageSize = kDirectSmallImage;
            m_Base = kSmallImageBase;
        } else if (type == kCardType31) {
            m_ImageSize = kDirectLargeImage;
            m_Base = kLargeImageBase;
        } else {
            return {DirectUnknownCard, std::int8_t(type)};
        }
        m_Driver.EnableFlashAccess(); // its failure shows as an unknown flash below
        if (m_Driver.ReadMem(kMacAddress, std::uint32_t(m_Mac.size()), m_Mac.data()) != 0)
            return {DirectNoCard, 0}; // no trustworthy MAC: the card cannot be reached
        if (std::all_of(m_Mac.begin(), m_Mac.end(), [](auto b) { return b == 0xFF; }) ||
            std::all_of(m_Mac.begin(), m_Mac.end(), [](auto b) { return b == 0x00; }))
            return {DirectInvalidMac, 0};
        if (Outcome failed{}; !ReadImage(failed))
            return failed;
        if (!DirectImageChecksumOk({m_Image.data(), m_ImageSize}))
            return {DirectChecksumError, 0};
        // The card keeps its own address, wherever the image came from. Only the large image
        // covers 0xF0000 at this offset; the small one is written as it is.
        if (m_ImageSize == kDirectLargeImage)
            std::copy(m_Mac.begin(), m_Mac.end(), m_Image.begin() + kDirectLargeMacOffset);
        int sectorSize = m_Driver.GetFlashInfo();
        if (!PlausibleSector(sectorSize, m_ImageSize))
            return {DirectUnknownFlash, sectorSize};
        return Program(std::uint32_t(sectorSize));
    }

    bool ReadImage(Outcome& failed)
    {
        std::string whyNot;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFileStream(m_ImagePath, whyNot), &std::fclose);
        if (!file) {
            failed = {DirectFileUnreadable, -1};
            return false;
        }
        // A longer file is cut to the image size; it must still pass the checksums.
        std::size_t read = std::fread(m_Image.data(), 1, m_ImageSize, file.get());
        if (read == 0) {
            failed = {DirectFileUnreadable, 0};
            return false;
        }
        if (read < m_ImageSize) {
            failed = {DirectWrongLength, std::intptr_t(read)};
            return false;
        }
        return true;
    }

    Outcome Program(std::uint32_t sectorSize)
    {
        Report(DirectProgramming, m_ImageSize);
        for (std::uint32_t address = m_Base; address < kFlashEnd; address += sectorSize) {
            Report(DirectProgress, address - m_Base);
            if (int result = EraseAndWrite(address, sectorSize, m_Image.data() + (address - m_Base)))
                return {DirectFlashFailed, result};
        }
        Report(DirectProgress, m_ImageSize);
        if (m_ImageSize == kDirectLargeImage) {
            std::this_thread::sleep_for(kSettleBeforeDone);
            return {DirectCompleted, 0};
        }
        // The small image lives in the last 64 KB; the loader in the first sector of the large
        // area must not find its old marks there, so that sector is written back with them
        // cleared.
        if (m_Driver.ReadMem(kLargeImageBase, sectorSize, m_Image.data()) != 0)
            return {DirectFlashFailed, -1};
        std::fill_n(m_Image.begin() + kClearedStart, kClearedLength, 0xFF);
        if (int result = EraseAndWrite(kLargeImageBase, sectorSize, m_Image.data()))
            return {DirectFlashFailed, result};
        return {DirectCompleted, 0};
    }

    // 0, or the erase's result, the writer's start result or its error code.
    int EraseAndWrite(std::uint32_t address, std::uint32_t count, const std::uint8_t* source)
    {
        if (int result = m_Driver.EraseSector(address))
            return result;
        if (int result = m_Driver.StartFlashWrite(address, count, source))
            return result;
        int error = 0;
        while (m_Driver.GetFlashWriteProgress(error) >= 0) {
            if (error != 0)
                break;
        }
        return error;
    }

    void Report(DirectUpdateStep step, std::intptr_t value)
    {
        m_Target.Post(m_ReportMessage, std::uintptr_t(step), value);
    }

    std::string m_ImagePath;
    CMessageTarget& m_Target;
    std::uint32_t m_ReportMessage;
    CPcmciaDriver m_Driver;
    std::vector<std::uint8_t> m_Image; // the whole run's buffer; the writer reads from it
    std::uint32_t m_ImageSize = 0;
    std::uint32_t m_Base = 0;
    MacAddress m_Mac{};
};

} // namespace

bool DirectImageChecksumOk(std::span<const std::uint8_t> image)
{
    if (image.size() == kDirectSmallImage)
        return WordSum(image.subspan(0, 62)) == WordAt(image, 62) &&
               WordSum(image.subspan(64, kDirectSmallImage - 66)) == WordAt(image, kDirectSmallImage - 2);
    if (image.size() == kDirectLargeImage)
        return WordSum(image) != 0;
    return false;
}

CDirectFlashUpdate::CDirectFlashUpdate(std::string devicePath, std::uint32_t reportMessage)
    : m_DevicePath(std::move(devicePath)), m_ReportMessage(reportMessage)
{
}

CDirectFlashUpdate::~CDirectFlashUpdate()
{
    Wait();
}

int CDirectFlashUpdate::FwDirectUpdate(const std::string& imagePath, CMessageTarget* target)
{
    if (!target)
        return -2;
    if (m_Running.load())
        return -1;
    Wait(); // collect a worker that has ended
    m_ImagePath = imagePath;
    m_Target = target;
    m_Running = true;
    try {
        m_Worker = std::thread(&CDirectFlashUpdate::Run, this);
    } catch (const std::system_error&) {
        m_Running = false;
        return -1;
    }
    return 0;
}

void CDirectFlashUpdate::Wait()
{
    if (m_Worker.joinable())
        m_Worker.join();
}

void CDirectFlashUpdate::Run()
{
    // The job (and with it the image buffer and the driver) is gone before the last report.
    CDirectFlashJob::Outcome last = CDirectFlashJob(m_DevicePath, m_ImagePath, *m_Target, m_ReportMessage).Run();
    m_Running = false;
    m_Target->Post(m_ReportMessage, std::uintptr_t(last.step), last.value);
}

} // namespace kolvra
