// The Telnet / RFC 2217 stream from both ends: the client's decoder (what a device server
// sends) and the simulator's server session (what a client sends). The first byte chooses
// where the input is cut into network reads, so commands split across reads are exercised.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/transport/TelnetCodec.h"
#include "sim/Rfc2217Session.h"
#include "sim/SerialPeer.h"
#include "sim/SimLine.h"

namespace {

class Recorder final : public kestrune::telnet::Decoder::Handler {
public:
    void OnNegotiation(uint8_t verb, uint8_t option) override {
        kestrune::telnet::OptionState state;
        std::vector<uint8_t> out;
        state.Answer(out, verb, option, option == kestrune::telnet::kOptComPort);
    }
    void OnSubnegotiation(const std::vector<uint8_t>& body) override { bytes += body.size(); }
    size_t bytes = 0;
};

// A device that echoes nothing: the session's line needs a peer.
class QuietPeer final : public kestrune::sim::SerialPeer {
public:
    kestrune::LineSettings UartSettings() const override { return {}; }
    void OnCharacter(uint8_t, uint64_t, kestrune::sim::ByteSink&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 16;
    ++data;
    --size;

    kestrune::telnet::Decoder decoder;
    Recorder recorder;
    std::vector<uint8_t> received;
    for (size_t at = 0; at < size; at += chunk)
        decoder.Feed(data + at, std::min(chunk, size - at), received, recorder);
    if (received.size() > size)
        __builtin_trap();  // decoding never makes data

    QuietPeer peer;
    kestrune::sim::SimLine line(peer);
    kestrune::sim::Rfc2217Session session(line);
    session.Start();
    uint64_t now = 0;
    for (size_t at = 0; at < size; at += chunk) {
        session.Receive(data + at, std::min(chunk, size - at), now);
        now += 1000;
        session.Output().clear();
    }
    return 0;
}
