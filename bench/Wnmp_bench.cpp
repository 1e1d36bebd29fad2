// Throughput of the WNMP carriage code: hex text encoded and decoded by the text receiver, and
// network frames built and parsed. The log stays closed, as in a run with logging off.
#include "protocol/NetFrame.h"
#include "protocol/TextFraming.h"
#include "protocol/TextReceiver.h"
#include "protocol/Wnmp.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace kolvra;

namespace {

std::vector<std::uint8_t> MessageWithPayload(std::size_t payloadSize)
{
    std::vector<std::uint8_t> payload(payloadSize);
    for (std::size_t i = 0; i < payloadSize; ++i)
        payload[i] = std::uint8_t(i * 31 + 7);
    std::vector<std::uint8_t> message;
    BuildWnmpMessage(WNMP_SENDCFG, 1, payload, message);
    return message;
}

const MacAddress Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress Card = {0x02, 0x5A, 0xC1, 0x12, 0x34, 0x56};

void BM_EncodeTextFrame(benchmark::State& state)
{
    std::vector<std::uint8_t> message = MessageWithPayload(std::size_t(state.range(0)));
    std::vector<std::uint8_t> frame(TextFrameSize(message.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeTextFrame(message, frame));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * frame.size()));
}

// Feeds the whole stream through one receiver per iteration; it holds messagesPerStream messages.
void ReceiveStream(benchmark::State& state, const std::vector<std::uint8_t>& stream,
                   std::int64_t messagesPerStream)
{
    CTextReceiver receiver("Bench");
    std::size_t messages = 0;
    for (auto _ : state) {
        for (std::uint8_t byte : stream)
            messages += receiver.Receive(byte).empty() ? 0 : 1;
    }
    benchmark::DoNotOptimize(messages);
    state.SetBytesProcessed(std::int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * messagesPerStream);
}

// Hex text through the receiver: one command after another, as a busy line would carry them.
void BM_ReceiveTextCommands(benchmark::State& state)
{
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 16; ++i) {
        std::vector<std::uint8_t> frame = EncodeTextFrame(MessageWithPayload(std::size_t(state.range(0))));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    ReceiveStream(state, stream, 16);
}

void BM_ReceiveRunTimeMessages(benchmark::State& state)
{
    std::vector<std::uint8_t> stream;
    for (unsigned code = 1; code <= 28; ++code) {
        auto text = EncodeRunTimeText(code);
        stream.insert(stream.end(), text.begin(), text.end());
    }
    ReceiveStream(state, stream, 28);
}

void BM_BuildNetFrame(benchmark::State& state)
{
    auto layout = FrameLayout(state.range(1));
    std::vector<std::uint8_t> message = MessageWithPayload(std::size_t(state.range(0)));
    std::array<std::uint8_t, MaxNetFrameSize> buffer;
    int length = 0;
    for (auto _ : state) {
        length = BuildNetFrame(layout, Card, Host, message, buffer);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * length);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_ParseNetFrame(benchmark::State& state)
{
    auto layout = FrameLayout(state.range(1));
    AdapterMedium medium = layout == FrameLayout::TokenRing ? AdapterMedium::TokenRing : AdapterMedium::Ethernet;
    std::vector<std::uint8_t> message = MessageWithPayload(std::size_t(state.range(0)));
    std::array<std::uint8_t, MaxNetFrameSize> buffer;
    int length = BuildNetFrame(layout, Card, Host, message, buffer);
    std::span<const std::uint8_t> frame(buffer.data(), std::size_t(length));
    ReceivedFrame parsed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseNetFrame(medium, frame, parsed));
        benchmark::DoNotOptimize(parsed.message.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * length);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// Payload sizes: none (discovery), a basic configuration record, a large firmware block, the
// largest message the text receiver takes (2047 bytes).
BENCHMARK(BM_EncodeTextFrame)->Arg(0)->Arg(128)->Arg(1024)->Arg(2041);
BENCHMARK(BM_ReceiveTextCommands)->Arg(0)->Arg(128)->Arg(1024)->Arg(2041);
BENCHMARK(BM_ReceiveRunTimeMessages);
BENCHMARK(BM_BuildNetFrame)->ArgsProduct({{0, 128, 1024}, {0, 1, 2}});
BENCHMARK(BM_ParseNetFrame)->ArgsProduct({{0, 128, 1024}, {0, 1, 2}});

} // namespace

BENCHMARK_MAIN();
