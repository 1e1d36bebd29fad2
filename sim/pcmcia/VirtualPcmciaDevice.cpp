/*
 * Simulates a PCMCIA slot and its card for the driver's control requests, with one device per
 * registered path; opening a virtual path yields a handle that routes requests to that shared
 * device. Card memory holds RAM below kFlashBase, where a CPcmciaCarrier keeps its rings, and
 * flash above it, driven by CVirtualFlash. The host reaches both through a paged register window.
 * Every Control call first advances the interface's reset timer and serves the card's rings, then
 * dispatches the request. Tests inject faults, hold requests, change timing and read a trace
 * through the public setters; m_Mutex serialises all of these except holds, which use m_HoldMutex.
 */
#include "sim/pcmcia/VirtualPcmciaDevice.h"

#include "platform/PcmciaCardMap.h"

#include <algorithm>
#include <utility>

namespace kolvra {

using namespace pcmcia;

namespace {

// Where the virtual card's firmware keeps its rings: 1 KiB each, well clear of the descriptors.
constexpr CPcmciaCarrier::RingStorage kRingStorage{0x0400, 0x0400, 0x0800, 0x0400};

// The carrier's clock is steady_clock's time since its epoch in whole milliseconds, so the card
// and the device share one time base.
CPcmciaCarrier::Time CardTime(std::chrono::steady_clock::time_point now)
{
    return std::chrono::duration_cast<CPcmciaCarrier::Time>(now.time_since_epoch());
}

// Cards that page their window through register 2 decode only address bits 15, 16 and 19
// above the window, so bits 17 and 18 of any card address are ignored (the memory mirrors).
constexpr std::uint32_t kNarrowDecodeMask = ~std::uint32_t(0x60000);
// Entries past this count are dropped while tracing, which bounds the trace's memory.
constexpr std::size_t kTraceLimit = 100000;

std::mutex& RegistryMutex()
{
    // Function-local statics are built on first use, so the registry exists whenever a path is
    // opened, whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<CVirtualPcmciaDevice>>& Registry()
{
    static std::map<std::string, std::shared_ptr<CVirtualPcmciaDevice>> devices;
    return devices;
}

} // namespace

// An open handle: keeps its device alive and tells it when it closes.
class CVirtualPcmciaHandle : public CDeviceIo {
public:
    explicit CVirtualPcmciaHandle(std::shared_ptr<CVirtualPcmciaDevice> device)
        : m_Device(std::move(device))
    {
    }
    // Each handle decrements the device's open count exactly once, matching the increment in Open.
    ~CVirtualPcmciaHandle() override { m_Device->HandleClosed(); }

    // A refused request reads as a driver's input/output error.
    bool Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned, std::error_code& error) override
    {
        const bool ok = m_Device->Control(code, in, inSize, out, outSize, returned);
        error = ok ? std::error_code() : std::make_error_code(std::errc::io_error);
        return ok;
    }

private:
    std::shared_ptr<CVirtualPcmciaDevice> m_Device;
};

CVirtualPcmciaDevice::CVirtualPcmciaDevice(std::uint8_t cardTypeByte)
    : m_Memory(kCardMemorySize, 0),
      m_Flash(std::span<std::uint8_t>(m_Memory).subspan(kFlashBase), kFlashBase),
      m_TypeByte(cardTypeByte), m_PoweredAt(Clock::now())
{
    // Flash cells start erased at 0xFF while RAM stays zero; m_Flash works on this same tail of
    // m_Memory, so PeekMemory sees flash contents directly.
    std::fill(m_Memory.begin() + kFlashBase, m_Memory.end(), 0xFF);
    m_Registers[kRegConfig] = kConfigInterfaceEnable;
}

CVirtualPcmciaDevice::~CVirtualPcmciaDevice() = default;

void CVirtualPcmciaDevice::ServeVirtualSlots()
{
    // Opening any path under the virtual prefix attaches the device registered for that path,
    // creating one on first use.
    RegisterDeviceIo(kVirtualDevicePrefix, [](const std::string& path, std::error_code& error) {
        return Attach(path)->Open(error);
    });
}

void ServeVirtualPcmciaSlots()
{
    CVirtualPcmciaDevice::ServeVirtualSlots();
}

std::shared_ptr<CVirtualPcmciaDevice> CVirtualPcmciaDevice::Attach(const std::string& path)
{
    std::lock_guard lock(RegistryMutex());
    // operator[] inserts an empty pointer for a new path, which is filled below, so later opens of
    // the same path get the same device.
    auto& device = Registry()[path];
    if (!device) {
        // An unregistered path gets a default-constructed device running a card with the type-1
        // default settings.
        device = std::make_shared<CVirtualPcmciaDevice>();
        device->RunVirtualCard(DefaultVirtualCardSettings(1));
    }
    return device;
}

void CVirtualPcmciaDevice::Register(const std::string& path,
                                    std::shared_ptr<CVirtualPcmciaDevice> device)
{
    // The opener is registered first so that the path can be opened at once; a device already at
    // the path is replaced, while its open handles keep it alive.
    ServeVirtualSlots();
    std::lock_guard lock(RegistryMutex());
    Registry()[path] = std::move(device);
}

void CVirtualPcmciaDevice::Unregister(const std::string& path)
{
    std::lock_guard lock(RegistryMutex());
    // Open handles keep a removed device alive; the next open of the path gets a new default
    // device from Attach.
    Registry().erase(path);
}

std::unique_ptr<CDeviceIo> CVirtualPcmciaDevice::Open(std::error_code& error)
{
    std::lock_guard lock(m_Mutex);
    if (m_FailOpen) {
        error = std::make_error_code(std::errc::device_or_resource_busy);
        return nullptr;
    }
    error.clear();
    ++m_OpenHandles;
    // shared_from_this needs the device to be owned by a shared_ptr, which Attach and Register
    // provide.
    return std::make_unique<CVirtualPcmciaHandle>(shared_from_this());
}

int CVirtualPcmciaDevice::OpenHandles()
{
    std::lock_guard lock(m_Mutex);
    return m_OpenHandles;
}

void CVirtualPcmciaDevice::HandleClosed()
{
    std::lock_guard lock(m_Mutex);
    // Flash access is granted to open handles only.
    if (--m_OpenHandles == 0)
        m_FlashAccess = false;
}

bool CVirtualPcmciaDevice::Control(std::uint32_t code, const void* in, std::uint32_t inSize,
                                   void* out, std::uint32_t outSize, std::uint32_t& returned)
{
    // A held request waits before m_Mutex is taken, so other requests and test calls go on while
    // it waits.
    WaitWhileHeld(code);
    std::lock_guard lock(m_Mutex);
    returned = 0;
    // The count includes requests that are refused for bad buffers or by injected failures.
    ++m_RequestCount;
    auto now = Clock::now();
    // The device has no thread of its own: the interface's reset timer and the card's rings
    // advance only here, on each request, whatever that request is.
    AdvanceInterface(now);
    ServeCard(now);
    // A size given without a buffer is refused without a trace entry.
    if ((inSize && !in) || (outSize && !out))
        return false;
    if (ShouldFail(code)) {
        // An injected failure is traced with register -1 and no bytes.
        Record({code, -1, 0, 0});
        return false;
    }
    bool ok = Dispatch(code, static_cast<const std::uint8_t*>(in), inSize,
                       static_cast<std::uint8_t*>(out), outSize, returned);
    if (!ok)
        returned = 0;
    return ok;
}

bool CVirtualPcmciaDevice::ShouldFail(std::uint32_t code)
{
    // An entry for the exact code is checked before one for kAnyRequest. A positive count runs
    // down and its entry is removed at zero, while a negative count fails every matching request
    // until cleared; for example, FailRequests(code, 2) fails two requests and then lets code
    // succeed.
    for (std::uint32_t key : {code, kAnyRequest}) {
        auto failure = m_Failures.find(key);
        if (failure == m_Failures.end())
            continue;
        if (failure->second > 0 && --failure->second == 0)
            m_Failures.erase(failure);
        return true;
    }
    return false;
}

bool CVirtualPcmciaDevice::Dispatch(std::uint32_t code, const std::uint8_t* in,
                                    std::uint32_t inSize, std::uint8_t* out,
                                    std::uint32_t outSize, std::uint32_t& returned)
{
    // The card query is answered on an empty slot too, returning the no-card type byte.
    if (code == kRequestCardQuery)
        return CardQuery(in, inSize, out, outSize, returned);
    // Everything else needs a card in the slot.
    if (!CardPresent())
        return false;
    switch (code) {
    case kRequestReadReg:
        return ReadRegisters(in, inSize, out, outSize, returned);
    case kRequestWriteReg:
        return WriteRegisters(in, inSize);
    case kRequestEnableFlash:
        m_FlashAccess = true;
        return true;
    case kRequestFlashGeometry:
        return FlashGeometry(inSize, out, outSize, returned);
    case kRequestEraseSector:
        return EraseSector(in, inSize);
    case kRequestProgramByte:
        return ProgramByte(in, inSize);
    default:
        return false;
    }
}

bool CVirtualPcmciaDevice::CardQuery(const std::uint8_t* in, std::uint32_t inSize,
                                     std::uint8_t* out, std::uint32_t outSize,
                                     std::uint32_t& returned)
{
    // Only mode 0 has a meaning.
    if (inSize < 1 || outSize < 1 || in[0] != 0)
        return false;
    out[0] = m_TypeByte;
    returned = 1;
    return true;
}

bool CVirtualPcmciaDevice::ReadRegisters(const std::uint8_t* in, std::uint32_t inSize,
                                         std::uint8_t* out, std::uint32_t outSize,
                                         std::uint32_t& returned)
{
    // The header carries the register in byte 0 and the byte count as little-endian 32 bits at
    // offset 4.
    if (inSize < kRegHeaderSize || in[0] >= kRegisterCount)
        return false;
    std::uint32_t count = LoadLe32(in + 4);
    if (count > outSize)
        return false;
    // For the data register, the trace records the window address of the first byte.
    Record({kRequestReadReg, in[0], count, in[0] == kRegData ? WindowAddress() : 0});
    auto now = Clock::now();
    // N reads of the data register read N consecutive card bytes, since each read advances the
    // window offset; status is recomputed for each byte, and any other register returns the same
    // value N times.
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = ReadRegister(in[0], now);
    returned = count;
    return true;
}

bool CVirtualPcmciaDevice::WriteRegisters(const std::uint8_t* in, std::uint32_t inSize)
{
    if (inSize < kRegHeaderSize || in[0] >= kRegisterCount)
        return false;
    std::uint32_t count = LoadLe32(in + 4);
    // The bytes to write follow the header, so the count may not exceed what follows it.
    if (count > inSize - kRegHeaderSize)
        return false;
    Record({kRequestWriteReg, in[0], count, in[0] == kRegData ? WindowAddress() : 0});
    auto now = Clock::now();
    for (std::uint32_t i = 0; i < count; ++i)
        WriteRegister(in[0], in[kRegHeaderSize + i], now);
    return true;
}

bool CVirtualPcmciaDevice::FlashGeometry(std::uint32_t inSize, std::uint8_t* out,
                                         std::uint32_t outSize, std::uint32_t& returned)
{
    // Geometry, erase and programming all need flash access, which kRequestEnableFlash grants and
    // closing the last handle revokes.
    if (!m_FlashAccess || inSize < kGeometrySize || outSize < kGeometrySize)
        return false;
    const auto& geometry = m_Flash.GetGeometry();
    // Output layout: sector size as little-endian 32 bits at offset 0, sector count at offset 6
    // and flash type at offset 7; every other byte is zero.
    std::fill(out, out + kGeometrySize, 0);
    StoreLe32(out, geometry.sectorSize);
    out[6] = std::uint8_t(geometry.sectorCount);
    out[7] = std::uint8_t(geometry.flashType);
    returned = kGeometrySize;
    Record({kRequestFlashGeometry, -1, 0, 0});
    return true;
}

bool CVirtualPcmciaDevice::EraseSector(const std::uint8_t* in, std::uint32_t inSize)
{
    if (!m_FlashAccess || inSize < 4)
        return false;
    std::uint32_t address = LoadLe32(in);
    Record({kRequestEraseSector, -1, 0, address});
    // The address is decoded first, so on a narrow card a mirror address erases the same sector;
    // StartErase refuses addresses outside flash and refuses a second erase while one runs.
    return m_Flash.StartErase(Decode(address), Clock::now());
}

bool CVirtualPcmciaDevice::ProgramByte(const std::uint8_t* in, std::uint32_t inSize)
{
    if (!m_FlashAccess || inSize < kProgramByteSize)
        return false;
    std::uint32_t address = LoadLe32(in);
    Record({kRequestProgramByte, -1, 1, address});
    // The value is byte 4 of the input; programming can only clear bits, so writing 0xFF changes
    // nothing.
    return m_Flash.Program(Decode(address), in[4]);
}

bool CVirtualPcmciaDevice::CardPresent() const
{
    // Either of two type bytes means the slot is empty.
    return m_TypeByte != kNoCardA && m_TypeByte != kNoCardB;
}

bool CVirtualPcmciaDevice::WideWindow() const
{
    // The top bit of the type byte plays no part in choosing the window width.
    std::uint8_t type = m_TypeByte & 0x7F;
    return type == kCardType31 || type == kCardType61;
}

std::uint32_t CVirtualPcmciaDevice::Decode(std::uint32_t address) const
{
    address &= kCardMemorySize - 1;
    // Narrow cards then also drop bits 17 and 18, so 0x21234 and 0x01234 reach the same byte.
    return WideWindow() ? address : address & kNarrowDecodeMask;
}

std::uint32_t CVirtualPcmciaDevice::WindowAddress() const
{
    std::uint32_t page;
    if (WideWindow()) {
        // On wide cards, the low five bits of the wide page register select a 32 KiB page; for
        // example, 3 gives 0x18000.
        page = std::uint32_t(m_Registers[kRegWidePage] & 0x1F) << 15;
    } else {
        // On narrow cards, page register bits 3, 4 and 5 become address bits 15, 16 and 19; for
        // example, 0x28 gives 0x88000.
        std::uint8_t reg = m_Registers[kRegPage];
        page = std::uint32_t((reg >> 3) & 1) << 15 | std::uint32_t((reg >> 4) & 1) << 16 |
               std::uint32_t((reg >> 5) & 1) << 19;
    }
    // The offset, set through the two address registers, fills the low 15 bits.
    return page | m_WindowOffset;
}

std::uint8_t CVirtualPcmciaDevice::ReadRegister(int reg, Clock::time_point now)
{
    if (reg == kRegStatus)
        return Status(now);
    if (reg != kRegData)
        return m_Registers[std::size_t(reg)];
    std::uint8_t value = ReadCard(WindowAddress(), now);
    // The offset wraps inside the window and never carries into the page.
    m_WindowOffset = (m_WindowOffset + 1) & (kWindowSize - 1);
    return value;
}

void CVirtualPcmciaDevice::WriteRegister(int reg, std::uint8_t value, Clock::time_point now)
{
    switch (reg) {
    case kRegStatus:
        return; // read-only
    case kRegData:
        // Data bytes go to card memory and are not kept in the register array.
        WriteCard(WindowAddress(), value);
        m_WindowOffset = (m_WindowOffset + 1) & (kWindowSize - 1);
        return;
    case kRegAddressLow:
        m_WindowOffset = std::uint16_t((m_WindowOffset & 0x7F00) | value);
        break;
    case kRegAddressHigh:
        m_WindowOffset = std::uint16_t((m_WindowOffset & 0x00FF) | (value & 0x7F) << 8);
        break;
    case kRegCommand:
        if (value == kCommandResetInterface) {
            // A reset stops ring serving, clears the enable bit and completes after m_ResetTime;
            // the command byte is still stored below, so the next command byte written decides
            // whether re-enabling can complete.
            StopServingRings(InterfaceState::Resetting);
            m_ResetDoneAt = now + m_ResetTime;
            m_Registers[kRegConfig] &= std::uint8_t(~kConfigInterfaceEnable);
        }
        break;
    case kRegConfig:
        // Re-enabling completes once the reset has finished and the host announced it.
        if ((value & kConfigInterfaceEnable) && m_Interface == InterfaceState::ResetDone &&
            m_Registers[kRegCommand] == kCommandEnableInterface)
            m_Interface = InterfaceState::Running;
        break;
    default:
        break;
    }
    // Every register except status and data keeps the written value, including a config byte that
    // did not complete re-enabling.
    m_Registers[std::size_t(reg)] = value;
}

std::uint8_t CVirtualPcmciaDevice::ReadCard(std::uint32_t address, Clock::time_point now)
{
    address = Decode(address);
    // Reads in flash go through the chip, which returns polling status while an erase runs.
    return m_Flash.Contains(address) ? m_Flash.Read(address, now) : m_Memory[address];
}

void CVirtualPcmciaDevice::WriteCard(std::uint32_t address, std::uint8_t value)
{
    // Writes that land in flash are only command bytes for the chip and never change a cell.
    address = Decode(address);
    if (m_Flash.Contains(address))
        m_Flash.Write(address, value);
    else
        m_Memory[address] = value;
}

void CVirtualPcmciaDevice::AdvanceInterface(Clock::time_point now)
{
    if (m_Interface == InterfaceState::Resetting && now >= m_ResetDoneAt)
        m_Interface = InterfaceState::ResetDone;
}

void CVirtualPcmciaDevice::ServeCard(Clock::time_point now)
{
    // Nothing is served before power-up, without a carrier, or while the interface is resetting or
    // halted.
    if (!m_Carrier || !PoweredUp(now) || m_Interface != InterfaceState::Running)
        return;
    // The firmware lays out its rings whenever its host interface (re)starts.
    if (!m_RingsLaidOut) {
        m_Carrier->LayOutRings();
        m_RingsLaidOut = true;
    }
    m_Carrier->Serve(CardTime(now));
    // A card restart halts the interface and clears m_RingsLaidOut, so the host must reset and
    // re-enable the interface before the rings are laid out and served again.
    if (m_Carrier->TakeRestart())
        StopServingRings(InterfaceState::Halted);
}

void CVirtualPcmciaDevice::StopServingRings(InterfaceState state)
{
    m_Interface = state;
    m_RingsLaidOut = false;
}

bool CVirtualPcmciaDevice::PoweredUp(Clock::time_point now) const
{
    return CardPresent() && !m_NeverReady && now - m_PoweredAt >= m_ReadyDelay;
}

// A halted host interface still reports the card ready: only the reset that starts the
// recovery takes the ready bit away, until the interface is enabled again.
std::uint8_t CVirtualPcmciaDevice::Status(Clock::time_point now)
{
    bool halted = m_Interface == InterfaceState::Halted;
    std::uint8_t status = 0;
    if (PoweredUp(now) && (m_Interface == InterfaceState::Running || halted))
        status |= kStatusReady;
    // While Resetting, neither bit is set.
    if (halted || m_Interface == InterfaceState::ResetDone)
        status |= kStatusInterfaceHalted;
    return status;
}

void CVirtualPcmciaDevice::Record(const TraceEntry& entry)
{
    if (m_Tracing && m_Trace.size() < kTraceLimit)
        m_Trace.push_back(entry);
}

void CVirtualPcmciaDevice::InsertCard(std::uint8_t cardTypeByte)
{
    std::lock_guard lock(m_Mutex);
    // Inserting restarts the power-up delay and brings the interface back to Running with rings to
    // be laid out afresh; inserting a no-card byte empties the slot.
    m_TypeByte = cardTypeByte;
    m_PoweredAt = Clock::now();
    StopServingRings(InterfaceState::Running);
}

void CVirtualPcmciaDevice::SetReadyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_Mutex);
    m_ReadyDelay = delay;
    // A new delay also clears never-ready and restarts the power-up clock from now.
    m_NeverReady = false;
    m_PoweredAt = Clock::now();
    m_RingsLaidOut = false;
}

void CVirtualPcmciaDevice::SetNeverReady()
{
    std::lock_guard lock(m_Mutex);
    // The card then stays not ready, and unserved, until SetReadyDelay is called.
    m_NeverReady = true;
}

void CVirtualPcmciaDevice::HaltInterface()
{
    std::lock_guard lock(m_Mutex);
    // As after a card restart, the host must reset and re-enable the interface.
    StopServingRings(InterfaceState::Halted);
}

void CVirtualPcmciaDevice::SetInterfaceResetTime(std::chrono::milliseconds time)
{
    std::lock_guard lock(m_Mutex);
    m_ResetTime = time;
}

void CVirtualPcmciaDevice::RunVirtualCard(const VirtualCardSettings& settings)
{
    std::lock_guard lock(m_Mutex);
    // The carrier's RAM is the part of card memory below flash; any earlier carrier and its card
    // are discarded.
    m_Carrier = std::make_unique<CPcmciaCarrier>(settings,
                                                 std::span<std::uint8_t>(m_Memory).first(kFlashBase),
                                                 kRingStorage, CardTime(Clock::now()));
    m_RingsLaidOut = false;
    // The MAC is also written into card memory at its decoded address.
    std::copy(settings.mac.begin(), settings.mac.end(), m_Memory.begin() + Decode(kMacAddress));
}

bool CVirtualPcmciaDevice::WithCard(const std::function<void(CVirtualCard&)>& work)
{
    std::lock_guard lock(m_Mutex);
    if (!m_Carrier)
        return false;
    // work runs under m_Mutex, so it must not call any of this device's locking methods.
    work(m_Carrier->Card());
    return true;
}

void CVirtualPcmciaDevice::FailRequests(std::uint32_t code, int times)
{
    // Zero clears the entry, a negative count fails matching requests until cleared, and
    // kAnyRequest as the code matches every request.
    std::lock_guard lock(m_Mutex);
    if (times == 0)
        m_Failures.erase(code);
    else
        m_Failures[code] = times;
}

void CVirtualPcmciaDevice::HoldRequests(std::uint32_t code)
{
    std::lock_guard lock(m_HoldMutex);
    // Only one code is held at a time; requests with that code block in WaitWhileHeld until
    // ReleaseRequests.
    m_HeldCode = code;
}

void CVirtualPcmciaDevice::ReleaseRequests()
{
    {
        std::lock_guard lock(m_HoldMutex);
        m_HeldCode.reset();
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    m_HoldReleased.notify_all();
}

void CVirtualPcmciaDevice::WaitWhileHeld(std::uint32_t code)
{
    std::unique_lock lock(m_HoldMutex);
    m_HoldReleased.wait(lock, [&] { return m_HeldCode != code; });
}

void CVirtualPcmciaDevice::FailOpen(bool fail)
{
    std::lock_guard lock(m_Mutex);
    m_FailOpen = fail;
}

void CVirtualPcmciaDevice::ClearFailures()
{
    std::lock_guard lock(m_Mutex);
    // Holds and flash fault switches are left as they are.
    m_Failures.clear();
    m_FailOpen = false;
}

void CVirtualPcmciaDevice::SetFlashGeometry(const CVirtualFlash::Geometry& geometry)
{
    std::lock_guard lock(m_Mutex);
    m_Flash.SetGeometry(geometry);
}

void CVirtualPcmciaDevice::SetEraseTime(std::chrono::milliseconds time)
{
    std::lock_guard lock(m_Mutex);
    m_Flash.SetEraseTime(time);
}

void CVirtualPcmciaDevice::FailNextEraseWithTimeLimit()
{
    std::lock_guard lock(m_Mutex);
    m_Flash.FailNextEraseWithTimeLimit();
}

void CVirtualPcmciaDevice::LeaveNextEraseResidue(std::uint8_t value)
{
    std::lock_guard lock(m_Mutex);
    m_Flash.LeaveNextEraseResidue(value);
}

void CVirtualPcmciaDevice::SetMacAddress(const MacAddress& mac)
{
    std::lock_guard lock(m_Mutex);
    std::copy(mac.begin(), mac.end(), m_Memory.begin() + Decode(kMacAddress));
}

std::vector<std::uint8_t> CVirtualPcmciaDevice::PeekMemory(std::uint32_t address,
                                                           std::uint32_t count)
{
    std::lock_guard lock(m_Mutex);
    // Reads raw cells: flash is read directly, without polling status, and each address is decoded
    // so that mirrors apply.
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i)
        bytes[i] = m_Memory[Decode(address + i)];
    return bytes;
}

void CVirtualPcmciaDevice::PokeMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(m_Mutex);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        m_Memory[Decode(address + std::uint32_t(i))] = bytes[i];
}

void CVirtualPcmciaDevice::PokeU16(std::uint32_t address, std::uint16_t value)
{
    std::vector<std::uint8_t> bytes(2);
    // Little-endian, like the ring indices the carrier stores.
    StoreLe16(bytes.data(), value);
    PokeMemory(address, bytes);
}

std::uint16_t CVirtualPcmciaDevice::PeekU16(std::uint32_t address)
{
    return LoadLe16(PeekMemory(address, 2).data());
}

std::uint8_t CVirtualPcmciaDevice::RegisterValue(int reg)
{
    std::lock_guard lock(m_Mutex);
    if (reg < 0 || reg >= kRegisterCount)
        return 0;
    // Status is computed here without advancing anything, and no read here moves the window
    // offset.
    return reg == kRegStatus ? Status(Clock::now()) : m_Registers[std::size_t(reg)];
}

bool CVirtualPcmciaDevice::FlashAccessEnabled()
{
    std::lock_guard lock(m_Mutex);
    return m_FlashAccess;
}

std::uint64_t CVirtualPcmciaDevice::RequestCount()
{
    std::lock_guard lock(m_Mutex);
    return m_RequestCount;
}

void CVirtualPcmciaDevice::StartTrace()
{
    std::lock_guard lock(m_Mutex);
    m_Tracing = true;
    // Starting a trace discards any earlier entries.
    m_Trace.clear();
}

std::vector<CVirtualPcmciaDevice::TraceEntry> CVirtualPcmciaDevice::TakeTrace()
{
    std::lock_guard lock(m_Mutex);
    // Taking the trace stops tracing and leaves the trace empty.
    m_Tracing = false;
    return std::exchange(m_Trace, {});
}

} // namespace kolvra
