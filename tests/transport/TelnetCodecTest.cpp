#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/transport/TelnetCodec.h"

namespace kestrune::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

// Records what the decoder reports, in order, as text.
struct Recorder : Decoder::Handler {
    std::vector<std::string> events;
    void OnNegotiation(uint8_t verb, uint8_t option) override {
        events.push_back("neg " + std::to_string(verb) + " " + std::to_string(option));
    }
    void OnSubnegotiation(const Bytes& body) override {
        std::string e = "sub";
        for (uint8_t b : body)
            e += " " + std::to_string(b);
        events.push_back(e);
    }
};

// A received stream with every kind of command, doubled 0xFF in data and in a
// subnegotiation, and a NOP.
const Bytes kStream = {
    'a',  kIac,  kIac,        'b',  // data with an escaped 0xFF
    kIac, kWill, kOptComPort,       // negotiation
    kIac, kSb,   kOptComPort, 101,        0x00, 0x00, 0xFF,
    0xFF, 0x10,  kIac,        kSe,                           // answer, 0xFF inside
    kIac, 241,                                               // NOP, dropped
    'c',  kIac,  kDo,         kOptBinary, 0x00, kIac, kIac,  // data, negotiation, data
};
const Bytes kData = {'a', 0xFF, 'b', 'c', 0x00, 0xFF};
const std::vector<std::string> kEvents = {"neg 251 44", "sub 44 101 0 0 255 16", "neg 253 0"};

TEST(TelnetDecoder, SeparatesDataFromCommandsHoweverTheStreamIsCut) {
    // In one piece, byte by byte, and cut in two at every position.
    std::vector<std::vector<size_t>> cuts = {{}};
    std::vector<size_t> every;
    for (size_t i = 1; i < kStream.size(); ++i) {
        every.push_back(i);
        cuts.push_back({i});
    }
    cuts.push_back(every);
    for (const auto& cut : cuts) {
        Decoder d;
        Recorder r;
        Bytes data;
        size_t from = 0;
        for (size_t at : cut) {
            d.Feed(kStream.data() + from, at - from, data, r);
            from = at;
        }
        d.Feed(kStream.data() + from, kStream.size() - from, data, r);
        EXPECT_EQ(data, kData) << "cut at " << (cut.empty() ? 0 : cut[0]);
        EXPECT_EQ(r.events, kEvents) << "cut at " << (cut.empty() ? 0 : cut[0]);
    }
}

TEST(TelnetDecoder, DropsABrokenOffOrOverlongSubnegotiation) {
    Decoder d;
    Recorder r;
    Bytes data;
    // A subnegotiation broken off by a negotiation: the negotiation still counts.
    Bytes broken = {kIac, kSb, kOptComPort, 1, 2, kIac, kWont, kOptComPort, 'x'};
    d.Feed(broken.data(), broken.size(), data, r);
    EXPECT_EQ(r.events, std::vector<std::string>{"neg 252 44"});
    EXPECT_EQ(data, Bytes{'x'});

    Bytes huge = {kIac, kSb, kOptComPort};
    huge.resize(huge.size() + 4 * Decoder::kMaxSubnegotiation, 7);
    huge.insert(huge.end(), {kIac, kSe, 'y'});
    d.Feed(huge.data(), huge.size(), data, r);
    EXPECT_EQ(r.events.size(), 1u);
    EXPECT_EQ(data, (Bytes{'x', 'y'}));
}

TEST(TelnetEncoder, DoublesEvery0xFF) {
    Bytes out;
    const Bytes in = {0x00, 0xFF, 0xFF, 0x41};
    AppendEscaped(out, in.data(), in.size());
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}));

    out.clear();
    AppendSubnegotiation(out, kOptComPort, {1, 0x00, 0x00, 0xFF, 0x00});
    EXPECT_EQ(out, (Bytes{kIac, kSb, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0x00, kIac, kSe}));
}

}  // namespace
}  // namespace kestrune::telnet
