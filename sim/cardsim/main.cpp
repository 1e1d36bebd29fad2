// kolvra-cardsim: serves virtual OEM cards on a pseudo-terminal, a serial device or a network
// interface until SIGINT or SIGTERM, for working on the utility without hardware.

#include "app/Log.h"
#include "protocol/WnmpCapture.h"
#include "sim/CardSimOptions.h"
#include "sim/NetworkCarrier.h"
#include "sim/SerialCarrier.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace kolvra;

namespace {

// Prefix of every error message and the name shown in the help hint.
const char* const kProgram = "kolvra-cardsim";

// Every thread inherits this mask, so the signals wait for the main thread's sigtimedwait
// instead of interrupting a carrier in the middle of a write.
sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Until a stop signal (returns true) or until the carrier can serve no longer (false).
bool WaitForStop(const sigset_t& signals, const std::function<bool()>& healthy)
{
    // Polls every 200 ms, so a carrier that stops being healthy is noticed without any signal;
    // sigtimedwait returns the signal number, which is positive, when SIGINT or SIGTERM arrives,
    // and -1 on timeout.
    const timespec interval{0, 200 * 1000 * 1000};
    while (healthy()) {
        if (sigtimedwait(&signals, nullptr, &interval) > 0)
            return true;
    }
    return false;
}

bool OpenLog(const std::string& path)
{
    // No log file was asked for, which is not an error.
    if (path.empty())
        return true;
    LogConfigure({path, 0, LogDebug});
    LogOpen();
    return LogIsOpen();
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

int ServeSerial(const CardSimOptions& options, const std::shared_ptr<WnmpCapture>& capture,
                const sigset_t& signals)
{
    CSerialCarrier carrier(options.card);
    carrier.SetCapture(capture);
    // A pseudo-terminal is created for the Pty medium; otherwise the named device is opened, and
    // Start runs only once the medium is open.
    const bool opened = options.medium == CardSimOptions::Medium::Pty
        ? carrier.CreatePty()
        : carrier.OpenDevice(options.device);
    if (!opened || !carrier.Start())
        return Fail(carrier.Error());
    if (options.medium == CardSimOptions::Medium::Pty) {
        // The pty's path is the only line written to stdout, flushed at once so that a script
        // reading the pipe learns where to connect.
        std::printf("%s\n", carrier.DevicePath().c_str());
        std::fflush(stdout);
    }
    const bool stopped = WaitForStop(signals, [&] { return carrier.Healthy(); });
    // The carrier is stopped on both the signal path and the failure path before the result is
    // reported.
    carrier.Stop();
    return stopped ? 0 : Fail(carrier.Error());
}

int ServeNetwork(const CardSimOptions& options, const std::shared_ptr<WnmpCapture>& capture,
                 const sigset_t& signals)
{
    // One settings record per card, each derived from options.card and its index, all served by
    // one network carrier.
    std::vector<VirtualCardSettings> cards;
    for (int i = 0; i < options.count; ++i)
        cards.push_back(NthCardSettings(options.card, i));
    CNetworkCarrier carrier(cards);
    carrier.SetCapture(capture);
    if (!carrier.Open(options.device) || !carrier.Start())
        return Fail(carrier.Error());
    const bool stopped = WaitForStop(signals, [&] { return carrier.Healthy(); });
    carrier.Stop();
    return stopped ? 0 : Fail(carrier.Error());
}

} // namespace

int main(int argc, char** argv)
{
    CardSimOptions options;
    std::string error;
    // Exit codes: 2 for bad arguments, 0 after help or a stop signal, 1 when the log, the capture
    // or a carrier fails.
    if (!ParseCardSimOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, error.c_str(), kProgram);
        return 2;
    }
    if (options.help) {
        std::fputs(CardSimUsage().c_str(), stdout);
        return 0;
    }
    // The signals are blocked before the log, the capture and the carriers are set up, so no
    // thread they start runs with the signals open.
    const sigset_t signals = BlockStopSignals();
    if (!OpenLog(options.logFile))
        return Fail("cannot open log file " + options.logFile);
    // Stays null when no capture file was given, and is passed on to the carrier as it is.
    std::shared_ptr<WnmpCapture> capture;
    if (!options.captureFile.empty()) {
        std::string error;
        capture = WnmpCapture::Open(options.captureFile, error);
        if (!capture)
            return Fail(error);
    }
    const int result = options.medium == CardSimOptions::Medium::Network
        ? ServeNetwork(options, capture, signals)
        : ServeSerial(options, capture, signals);
    LogClose();
    return result;
}
