#pragma once

namespace kolvra {

class CServiceLink;

// One run of an interface's service thread: the open device, the settings the thread works
// with, and the loop that serves them. The interface creates it when it opens the device, before
// the thread exists; the interface and the thread then share it, and whichever lets go last
// destroys it. Its destructor closes the device, so the device is closed exactly once and never
// while the thread can still reach it.
//
// A session must not point back at its interface object (the interface may be deleted while a
// thread that failed to stop in time is still inside Run); it holds copies and shared objects.
class CServiceSession {
public:
    virtual ~CServiceSession() = default;

    // Log name of the thread: "SerialServiceThread", "NetServiceThread", "PcmciaServiceThread".
    virtual const char* ThreadName() const = 0;

    // The service thread's body. It reaches the queues, the window and the thread state only
    // through link (see CServiceLink for the frame every body follows).
    virtual void Run(CServiceLink& link) = 0;
};

} // namespace kolvra
