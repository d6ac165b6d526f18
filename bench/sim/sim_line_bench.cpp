// What the in-process line costs: host bytes through an echoing peer and back, on virtual time,
// and a ping exchange through SimTransport as the core's tests use it.
#include <benchmark/benchmark.h>

#include <memory>

#include "sim/SimLine.h"
#include "sim/SimTransport.h"

namespace {

using namespace kestrune;
using namespace kestrune::sim;

class EchoPeer final : public SerialPeer {
public:
    LineSettings UartSettings() const override { return {115200}; }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override { out.Send(&c, 1, atUs); }
};

void EchoThroughTheLine(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    EchoPeer peer;
    SimLine line(peer);
    line.SetHostSettings({115200}, 0);
    std::vector<uint8_t> data(block, 0x5A), back(block);
    uint64_t now = 0;
    for (auto _ : state) {
        line.HostWrite(data.data(), data.size(), now);
        now += block * 100 + 2000;  // 87 µs a byte at 115200, plus the latency
        size_t n = line.HostRead(back.data(), back.size(), now);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block));
}
BENCHMARK(EchoThroughTheLine)->Arg(1)->Arg(64)->Arg(1024);

void PingThroughSimTransport(benchmark::State& state) {
    VirtualDevice device(std::make_unique<EchoPeer>());
    OpenOutcome outcome = device.Open();
    SerialTransport& port = *outcome.transport;
    port.Configure({115200});
    const uint8_t ping = 0x80;
    uint8_t answer = 0;
    size_t count = 0;
    for (auto _ : state) {
        port.Write(&ping, 1);
        port.WaitForInput(1, 300);
        port.Read(&answer, 1, count);
    }
    benchmark::DoNotOptimize(answer);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(PingThroughSimTransport);

}  // namespace
