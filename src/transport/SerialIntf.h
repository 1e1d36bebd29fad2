#pragma once

#include "transport/BaseIntf.h"

#include <atomic>
#include <memory>
#include <optional>

namespace kolvra {

class CSerialSession;
class SerialPortMap;
class SerialPortProvider;
struct SerialWaiter;

// The class-wide settings of the serial interface.
struct SerialConfig {
    int baudRate;
    bool pck; // Ruzud Uriviva method; otherwise the direct method
};

// One OEM card behind a serial port, by either serial method: through a Ruzud Uriviva unit
// ("SerPck/" Comm IDs) or wired straight to the card ("SerDirect/"). Messages travel in the text
// framing; the service thread is a CSerialSession. The ports are COM1 to COM4.
class CSerialIntf : public CBaseIntf {
public:
    static constexpr int DefaultBaudRate = 19200;
    static constexpr int DefaultReadTimeoutMs = 300;

    // COM1 to COM4 as the devices of ports (the settings file's [Ports], which the program's
    // start-up reads); tests hand in a provider of their own.
    explicit CSerialIntf(const SerialPortMap& ports);
    explicit CSerialIntf(std::shared_ptr<SerialPortProvider> ports);

    // Class-wide, set before a start and kept by every object; logs both. A baud rate below 1
    // is refused with a warning and the old one kept (every time-out is divided by it).
    static void SetConfig(std::optional<int> baudRate, std::optional<bool> pck);
    static SerialConfig GetConfig();

    // COM1 to COM4, those that answer, described "Serial Port #%d".
    int BuildAdapterList(AdapterNode*& first) override;
    int GetReplyTimeout(int sendBytes, int replyBytes, int baseMs) const override;
    CCommId GetCardCommId() const override;

    // Ruzud Uriviva method: once the outbound queue is empty, writes the ten unlock bytes that
    // open the unit's serial port to configuration commands, then waits 250 ms. 0; -1 the write
    // failed or was short; -2 the queue did not empty within 5 s; -3 on the direct method; -4
    // the service thread is not running.
    int SendUnlockSequence();
    // Direct method: the break that precedes each command (CSerialSession::SendBreak). 0 CTS
    // seen, -1 not seen (break sent all the same), -2 the queue did not empty (no break); -3 on
    // the Ruzud Uriviva method; -4 the service thread is not running.
    int SendBreak(const CCommId& card);
    // Direct method only: while on, DTR is held on, commands follow each other without the
    // pause and RTS stays raised between them (firmware transfers).
    void SetContinuousMode(bool on);

    static inline ClassThreadState s_eThreadState{ThreadStopped};

protected:
    int CheckAdapter(const AdapterNode& adapter) override;
    int DefaultReadTimeout() const override { return DefaultReadTimeoutMs; }
    int OpenSession(const AdapterNode& adapter, int readTimeoutMs,
                    std::shared_ptr<CServiceSession>& session) override;

private:
    std::shared_ptr<CSerialSession> RunningSession() const;
    SerialWaiter WindowWaiter();

    static inline std::atomic<int> s_nBaudRate{DefaultBaudRate};
    static inline std::atomic<bool> s_bPck{false};
    static inline std::atomic<bool> s_bContinuousMode{false};

    std::shared_ptr<SerialPortProvider> m_Ports;
    CCommId m_CardCommId;
};

} // namespace kolvra
