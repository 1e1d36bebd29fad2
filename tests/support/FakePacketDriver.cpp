/*
 * Fakes a packet driver whose adapters all share one State with the driver through a shared_ptr.
 * The State holds, behind one mutex, the configured adapters, failures armed per call with a
 * count, the batches waiting to be received, the frames sent and counters of opens. The test feeds
 * batches and arms failures through the driver; each adapter's Receive hands the batches out
 * oldest first and its Send records frames. The condition variable `changed` wakes a waiting
 * Receive when a batch or failure is added and WaitForSends when a frame is sent.
 */
#include "FakePacketDriver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace kolvra::test {

// Adapters hold their own shared_ptr to this State, so it stays alive for an adapter even after
// the driver is destroyed.
struct FakePacketDriver::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<FakeAdapterSetup> adapters;
    // A count of n fails the next n calls and then stops; -1 fails every call. An entry at 0 acts
    // like no entry.
    std::map<PacketCall, std::pair<int, PacketError>> failures; // times left (-1 always), error
    std::deque<std::optional<PacketBatch>> batches;             // nullopt: no batch at all
    std::vector<Frame> sent;
    int openAdapters = 0;
    int opensSoFar = 0;
    PacketOpenOptions lastOptions;
    std::string lastName;
    std::size_t receiveBufferBytes = 0;
    std::size_t sendBufferBytes = 0;
    PacketError driverError;

    // Unlike Fails, this uses up nothing, so Receive's wait predicate can call it repeatedly.
    bool WillFail(PacketCall call) const
    {
        auto found = failures.find(call);
        return found != failures.end() && found->second.first != 0;
    }

    // Under the lock: whether call fails now (using up one of its times), and with which error.
    bool Fails(PacketCall call, PacketError& error)
    {
        auto found = failures.find(call);
        if (found == failures.end() || found->second.first == 0)
            return false;
        // Negative counts are never decremented, which is what keeps -1 failing forever.
        // Fail(Receive, 2, e) fails two calls, and the third succeeds.
        if (found->second.first > 0)
            --found->second.first;
        error = found->second.second;
        return true;
    }
};

namespace {

class FakePacketAdapter final : public PacketAdapter {
public:
    FakePacketAdapter(std::shared_ptr<FakePacketDriver::State> state, FakeAdapterSetup setup,
                      int readTimeoutMs)
        : m_State(std::move(state)), m_Setup(std::move(setup)), m_ReadTimeoutMs(readTimeoutMs)
    {
    }

    // openAdapters counts adapters still alive; opensSoFar never goes down.
    ~FakePacketAdapter() override
    {
        std::lock_guard lock(m_State->mutex);
        --m_State->openAdapters;
    }

    bool GetLinkType(PacketLinkType& type) override
    {
        return Call(PacketCall::GetLinkType, [&] { type = m_Setup.linkType; });
    }

    bool AllocateReceiveBuffer(std::size_t bytes) override
    {
        return Call(PacketCall::AllocateReceiveBuffer, [&] { m_State->receiveBufferBytes = bytes; });
    }

    bool AllocateSendBuffer(std::size_t bytes) override
    {
        return Call(PacketCall::AllocateSendBuffer, [&] { m_State->sendBufferBytes = bytes; });
    }

    bool GetPermanentAddress(MacAddress& address) override
    {
        return Call(PacketCall::GetPermanentAddress, [&] { address = m_Setup.address; });
    }

    // Hands back the oldest fed batch, or waits up to the read time-out for one.
    bool Receive(const PacketBatch*& batch) override
    {
        std::unique_lock lock(m_State->mutex);
        // The wait ends early for a fed batch or an armed Receive failure. On time-out the call
        // still returns true, with an empty batch rather than an error.
        m_State->changed.wait_for(lock, std::chrono::milliseconds(m_ReadTimeoutMs), [this] {
            return !m_State->batches.empty() || m_State->WillFail(PacketCall::Receive);
        });
        if (m_State->Fails(PacketCall::Receive, m_Error))
            return false;
        // The batch is owned by the adapter, so the pointer handed out stays valid until the next
        // Receive on this adapter.
        m_Current = PacketBatch{};
        batch = &*m_Current;
        if (!m_State->batches.empty()) {
            m_Current = std::move(m_State->batches.front());
            m_State->batches.pop_front();
            // A nullopt entry, fed by FeedBrokenBatch(1), gives success with a null batch pointer.
            batch = m_Current ? &*m_Current : nullptr;
        }
        return true;
    }

    bool Send(const std::uint8_t* frame, std::size_t length) override
    {
        std::lock_guard lock(m_State->mutex);
        // A frame is recorded even when the send then fails, so SentFrames and WaitForSends count
        // failed sends too.
        m_State->sent.emplace_back(frame, frame + length);
        m_State->changed.notify_all();
        return !m_State->Fails(PacketCall::Send, m_Error);
    }

    PacketError LastError() const override
    {
        std::lock_guard lock(m_State->mutex);
        return m_Error;
    }

private:
    template <typename Work>
    bool Call(PacketCall call, Work&& work)
    {
        // Checking for a failure uses up one of its times and sets this adapter's m_Error. The
        // work runs only on success, so a failed AllocateReceiveBuffer leaves the recorded size
        // unchanged.
        std::lock_guard lock(m_State->mutex);
        if (m_State->Fails(call, m_Error))
            return false;
        work();
        return true;
    }

    std::shared_ptr<FakePacketDriver::State> m_State;
    FakeAdapterSetup m_Setup;
    int m_ReadTimeoutMs;
    std::optional<PacketBatch> m_Current;
    PacketError m_Error;
};

// Each check makes records that do not fit the bytes: for check 2, a 60-byte record over no bytes;
// for check 3, a second record starting at offset 64 of 64 bytes; otherwise, a record at offset 10
// whose 60 bytes run to 70.
PacketBatch BrokenBatch(int check)
{
    PacketBatch batch;
    batch.bytes.assign(check == 2 ? 0 : 64, 0);
    switch (check) {
    case 2: batch.records.push_back({0, 60, 60}); break;
    case 3: batch.records = {{0, 60, 60}, {64, 10, 10}}; break;
    default: batch.records.push_back({10, 60, 60}); break;
    }
    return batch;
}

} // namespace

FakePacketDriver::FakePacketDriver() : m_State(std::make_shared<State>()) {}

void FakePacketDriver::AddAdapter(FakeAdapterSetup adapter)
{
    std::lock_guard lock(m_State->mutex);
    m_State->adapters.push_back(std::move(adapter));
}

void FakePacketDriver::Fail(PacketCall call, int times, PacketError error)
{
    std::lock_guard lock(m_State->mutex);
    // Arming a call again replaces its count and error. The notify lets a Receive that is already
    // waiting see a newly armed failure at once.
    m_State->failures[call] = {times, std::move(error)};
    m_State->changed.notify_all();
}

void FakePacketDriver::ClearFailures()
{
    std::lock_guard lock(m_State->mutex);
    m_State->failures.clear();
}

void FakePacketDriver::FeedFrames(const std::vector<Frame>& frames)
{
    PacketBatch batch;
    for (const Frame& frame : frames) {
        // Frames of 60 and 14 bytes give records {0,60,60} and {60,14,14} over 74 bytes. One call
        // makes one batch, and one Receive takes all of it.
        batch.records.push_back({batch.bytes.size(), frame.size(), frame.size()});
        batch.bytes.insert(batch.bytes.end(), frame.begin(), frame.end());
    }
    std::lock_guard lock(m_State->mutex);
    m_State->batches.push_back(std::move(batch));
    m_State->changed.notify_all();
}

void FakePacketDriver::FeedBrokenBatch(int check)
{
    std::lock_guard lock(m_State->mutex);
    if (check == 1)
        m_State->batches.push_back(std::nullopt);
    else
        m_State->batches.push_back(BrokenBatch(check));
    m_State->changed.notify_all();
}

std::vector<FakePacketDriver::Frame> FakePacketDriver::SentFrames() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->sent;
}

bool FakePacketDriver::WaitForSends(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_State->mutex);
    // Counts every send since the driver was made, not only those after this call. Returns false
    // if fewer arrived within the limit.
    return m_State->changed.wait_for(lock, limit, [&] { return m_State->sent.size() >= count; });
}

int FakePacketDriver::OpenAdapters() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->openAdapters;
}

int FakePacketDriver::OpensSoFar() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->opensSoFar;
}

PacketOpenOptions FakePacketDriver::LastOpenOptions() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->lastOptions;
}

std::string FakePacketDriver::LastOpenedName() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->lastName;
}

std::size_t FakePacketDriver::ReceiveBufferBytes() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->receiveBufferBytes;
}

std::size_t FakePacketDriver::SendBufferBytes() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->sendBufferBytes;
}

bool FakePacketDriver::GetAdapterList(std::vector<PacketAdapterInfo>& adapters)
{
    std::lock_guard lock(m_State->mutex);
    adapters.clear();
    // Driver-level failures write to driverError, shared with OpenAdapter. The list is cleared
    // first, so a failure leaves it empty.
    if (m_State->Fails(PacketCall::GetAdapterList, m_State->driverError))
        return false;
    for (const FakeAdapterSetup& adapter : m_State->adapters)
        adapters.push_back({adapter.name, adapter.description});
    return true;
}

std::unique_ptr<PacketAdapter> FakePacketDriver::OpenAdapter(const std::string& name,
                                                             const PacketOpenOptions& options)
{
    std::lock_guard lock(m_State->mutex);
    // Name and options are recorded before any failure check, so a test can see what was requested
    // even when the open fails.
    m_State->lastOptions = options;
    m_State->lastName = name;
    if (m_State->Fails(PacketCall::OpenAdapter, m_State->driverError))
        return nullptr;
    auto found = std::find_if(m_State->adapters.begin(), m_State->adapters.end(),
                             [&](const FakeAdapterSetup& adapter) { return adapter.name == name; });
    if (found == m_State->adapters.end()) {
        // An unknown name is reported through driverError and does not use up any armed failure.
        m_State->driverError = {0x2, name + ": no such adapter", false};
        return nullptr;
    }
    ++m_State->openAdapters;
    ++m_State->opensSoFar;
    // The adapter gets a copy of its setup, so adapters added later do not change it; its read
    // time-out comes from the options.
    return std::make_unique<FakePacketAdapter>(m_State, *found, options.readTimeoutMs);
}

PacketError FakePacketDriver::LastError() const
{
    std::lock_guard lock(m_State->mutex);
    return m_State->driverError;
}

} // namespace kolvra::test
