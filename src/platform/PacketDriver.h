#pragma once

#include "platform/WakeEvent.h"
#include "protocol/MacAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kolvra {

// Raw link-layer frames on one network adapter: the seam between the network interface (and the
// virtual cards' network carrier) and the operating system's packet-capture facility.

enum class PacketLinkType { Ethernet, TokenRing };

// What the last failed call of a driver or adapter reported. code is the facility's own error
// number (logged as "error code = 0x%08x"); text says in plain words what went wrong, and for a
// lack of privileges also how to grant them.
struct PacketError {
    int code = 0;
    std::string text;
    bool permissionDenied = false;
};

struct PacketAdapterInfo {
    std::string name;        // what OpenAdapter takes
    std::string description; // never empty: adapters the OS leaves undescribed get a readable one
};

struct PacketOpenOptions {
    bool promiscuous = false;             // false: only frames addressed to this station
    std::size_t bufferBytes = 0x100000;   // the driver's own capture buffer
    int readTimeoutMs = 500;              // longest wait of one Receive call
};

// One captured frame inside a PacketBatch.
struct PacketRecord {
    std::size_t offset = 0;         // first byte of the frame in PacketBatch::bytes
    std::size_t capturedLength = 0; // bytes of the frame that were captured
    std::size_t wireLength = 0;     // length of the frame on the wire
};

// Everything one Receive call captured: the frames back to back in bytes, one record each.
//
// A batch that a faulty driver hands back is checked before any frame is read, in this order
// (the numbers are the check numbers reported to the main window):
//   1. Receive succeeded but handed back no batch at all;
//   2. the batch lists records but holds no bytes;
//   3. a record starts at or beyond the end of the bytes;
//   4. a record's frame runs past the end of the bytes.
// See BatchCheck below.
struct PacketBatch {
    std::vector<std::uint8_t> bytes;
    std::vector<PacketRecord> records;

    void Clear()
    {
        bytes.clear();
        records.clear();
    }
};

// The number (1 to 4) of the first check above that batch fails, 0 when it is sound.
int BatchCheck(const PacketBatch* batch);

// An open adapter; destroying it closes it. One thread at a time uses an adapter.
class PacketAdapter {
public:
    virtual ~PacketAdapter() = default;

    virtual bool GetLinkType(PacketLinkType& type) = 0;

    // The storage captured frames are gathered in: one Receive call hands back at most about
    // this many bytes, the rest waits in the driver's buffer for the next call.
    virtual bool AllocateReceiveBuffer(std::size_t bytes) = 0;
    // The largest frame Send accepts; a longer one is refused as a send failure.
    virtual bool AllocateSendBuffer(std::size_t bytes) = 0;

    // The adapter's own station address, as the operating system lists it.
    virtual bool GetPermanentAddress(MacAddress& address) = 0;

    // Waits at most the read time-out for frames and hands back every frame captured by then
    // (none when the time-out passed quietly). Frames this station sent are not captured. The
    // batch stays valid until the next Receive call or the adapter's destruction.
    virtual bool Receive(const PacketBatch*& batch) = 0;
    // Receive whose wait also ends as soon as wake is raised: with wake already raised it only
    // takes the frames that are ready. An adapter that cannot wait on both waits as Receive.
    virtual bool ReceiveOrWake(const PacketBatch*& batch, const CWakeEvent& /*wake*/)
    {
        return Receive(batch);
    }

    // Sends one complete frame and returns once the driver has taken it.
    virtual bool Send(const std::uint8_t* frame, std::size_t length) = 0;

    virtual PacketError LastError() const = 0;
};

class PacketDriver {
public:
    virtual ~PacketDriver() = default;

    // Adapters that carry Ethernet or Token Ring frames and can carry them now (pseudo-devices
    // such as "any", "nflog" or "dbus-system" and adapters that are down are left out).
    virtual bool GetAdapterList(std::vector<PacketAdapterInfo>& adapters) = 0;

    // Null on failure; LastError then says why.
    virtual std::unique_ptr<PacketAdapter> OpenAdapter(const std::string& name,
                                                       const PacketOpenOptions& options) = 0;

    virtual PacketError LastError() const = 0;
};

// The packet driver of this platform (libpcap).
std::shared_ptr<PacketDriver> SystemPacketDriver();

} // namespace kolvra
