#pragma once

#include "platform/PacketDriver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kolvra::test {

enum class PacketCall {
    GetAdapterList,
    OpenAdapter,
    GetLinkType,
    AllocateReceiveBuffer,
    AllocateSendBuffer,
    GetPermanentAddress,
    Receive,
    Send,
};

struct FakeAdapterSetup {
    std::string name;
    std::string description;
    PacketLinkType linkType = PacketLinkType::Ethernet;
    MacAddress address{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
};

// A packet driver in memory for tests of the network interface. The test lists adapters, feeds
// the batches that Receive hands back (sound ones built from frames, or broken ones that fail
// one of the four batch checks of PacketDriver.h), makes any call fail, and inspects what was
// opened, allocated and sent. Thread-safe: the code under test runs on its own thread while the
// test feeds and inspects. Adapters keep the driver's state alive, so they may outlive it.
class FakePacketDriver : public PacketDriver {
public:
    using Frame = std::vector<std::uint8_t>;

    FakePacketDriver();

    void AddAdapter(FakeAdapterSetup adapter);

    // The next `times` calls of `call` fail (-1: all of them until ClearFailures), on every
    // adapter. error is what LastError reports then.
    void Fail(PacketCall call, int times = -1, PacketError error = {0x1F, "fake failure", false});
    void ClearFailures();

    // One Receive call hands back these frames as one sound batch.
    void FeedFrames(const std::vector<Frame>& frames);
    // One Receive call hands back a batch that fails batch check `check` (1 to 4): 1 no batch at
    // all, 2 records without bytes, 3 a record beyond the bytes, 4 a frame running past them.
    void FeedBrokenBatch(int check);

    // Frames given to Send (also those of failed sends), in order.
    std::vector<Frame> SentFrames() const;
    // Waits until at least count frames were given to Send; false when limit passed first.
    bool WaitForSends(std::size_t count, std::chrono::milliseconds limit) const;

    int OpenAdapters() const;  // open now
    int OpensSoFar() const;    // opened successfully since construction
    PacketOpenOptions LastOpenOptions() const;
    std::string LastOpenedName() const;
    std::size_t ReceiveBufferBytes() const; // last successful allocations
    std::size_t SendBufferBytes() const;

    bool GetAdapterList(std::vector<PacketAdapterInfo>& adapters) override;
    std::unique_ptr<PacketAdapter> OpenAdapter(const std::string& name,
                                               const PacketOpenOptions& options) override;
    PacketError LastError() const override;

    struct State;

private:
    std::shared_ptr<State> m_State;
};

} // namespace kolvra::test
