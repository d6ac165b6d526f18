// The simulated device end to end: the project's own maintenance-port link (MSP_Comm) talks to
// it through the in-process "sim:" line on a virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/maintport/MSP_Protocol.h"
#include "sim/SimTransport.h"
#include "sim/device/Device.h"
#include "sim/device/RadioImage.h"
#include "sim/device/RecordingPeer.h"

namespace kestrune::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A simulated device with the link opened on it at 9600 8N1.
class Linked {
public:
    // Members are set up in declaration order. owned_ is built first, so device and line can bind
    // to it, and line exists before port takes its clock.
    explicit Linked(const DeviceConfig& config)
        : owned_(std::make_unique<Device>(config)),
          device(*owned_),
          line(*owned_),
          port(line.Clock()) {
        port.SetPortName(line.PortName());
        port.SetBaudRate(9600);
        // Open(false) returns 0 on success. The other results these tests see are 7 and 9 for
        // refusals and 99 for no answer.
        EXPECT_EQ(port.Open(false), 0);
    }

    // Reopens the port with other settings (parity: 0 none, 1 odd, 2 even).
    void Reopen(int baud, int dataBits = 8, int parity = 0) {
        port.SetBaudRate(baud);
        port.SetDataBits(dataBits);
        port.SetParity(parity);
        ASSERT_EQ(port.Open(false), 0);
    }

    struct Answer {
        int result;
        Bytes payload;
    };
    // The reply payload is copied out of the port's reply buffer, up to GetReceivedLength, right
    // after the command. A later command would write over that buffer.
    Answer Send(uint8_t code, const Bytes& payload) {
        Answer a;
        a.result = port.SendCommand(code, static_cast<int>(payload.size()), payload.data(),
                                    port.GetReplyBuffer(), false);
        a.payload.assign(port.GetReplyBuffer(), port.GetReplyBuffer() + port.GetReceivedLength());
        return a;
    }

    // Raw bytes out, then up to n bytes back within timeoutMs.
    Bytes Exchange(const Bytes& out, unsigned n, unsigned timeoutMs = 300) {
        // An empty out skips the write, so Exchange can also just collect bytes that the device
        // side sends.
        if (!out.empty())
            port.Write(out.data(), out.size());
        port.WaitForBytes(n, timeoutMs);
        // The read buffer is kMaxPayload bytes long and is then cut to what was read. Fewer than n
        // bytes come back if the wait times out.
        Bytes in(MSP_Protocol::kMaxPayload);
        size_t count = 0;
        port.Read(in.data(), in.size(), count);
        in.resize(count);
        return in;
    }

    // Lets the line play what happened up to the clock's present.
    void CatchUp() { line.Line().AdvanceTo(line.Clock().NowUs()); }

private:
    std::unique_ptr<Device> owned_;

public:
    Device& device;
    VirtualDevice line;
    MSP_Comm port;
};

// The text replies end with a NUL, so the expected bytes carry one too.
Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Each command through the link: result code, reply payload and effect.
TEST(DeviceLinkTest, CommandTable) {
    struct Case {
        const char* name;
        DeviceConfig config;
        uint8_t code;
        Bytes payload;
        int result;
        Bytes reply;
        std::function<void(const Device&)> effect;
    };
    DeviceConfig f1 = DefaultDeviceConfig(1);
    DeviceConfig f3 = DefaultDeviceConfig(3);
    DeviceConfig refusing = DefaultDeviceConfig(2);
    // The table shows that the link reports a configured 0xA0 refusal as result 7 and a 0x70
    // refusal as result 9.
    refusing.refusals = {{0x0B, 0xA0}, {0x01, 0x70}};
    auto none = [](const Device&) {};
    const Case cases[] = {
        {"status", f3, 0x0B, {}, 0, {0xFF, 0x00, 3}, none},
        {"write routing with snoop",
         f1,
         0x01,
         {0x13},
         0,
         {},
         [](const Device& d) {
             // Payload 0x13 holds routing 3 in its low nibble and turns snoop on with bit 0x10.
             // The "read routing" case below expects that same bit on top of the default routing.
             EXPECT_EQ(d.Micro().Routing(), 3);
             EXPECT_TRUE(d.Micro().Snoop());
         }},
        {"read routing", f1, 0x02, {}, 0, {uint8_t(f1.routing | 0x10)}, none},
        {"product", f3, 0x04, {}, 0, Text(f3.product), none},
        {"part number", f3, 0x05, {}, 0, Text(f3.partNumber), none},
        {"revision", f1, 0x06, {}, 0, Text(f1.revision), none},
        {"read port type", f1, 0x07, {}, 0, {0}, none},
        {"write port type",
         f1,
         0x08,
         {1},
         0,
         {},
         [](const Device& d) { EXPECT_EQ(d.Micro().PortType(), 1); }},
        {"read thresholds", f3, 0x0E, {}, 0, {105, 109}, none},
        {"write thresholds",
         f3,
         0x0F,
         {98, 112},
         0,
         {},
         [](const Device& d) {
             EXPECT_EQ(d.Micro().BatterySleep(), 98);
             EXPECT_EQ(d.Micro().BatteryWake(), 112);
         }},
        {"I/O client write, current form",
         f3,
         0x0D,
         {4, 1, 0, 1, 0, 9, 0, 0, 0, 0, 0},
         0,
         {},
         [](const Device& d) { EXPECT_EQ(d.IoClient()->ReadSettingsRecord()->at(5), 9); }},
        {"I/O client on family 1", f1, 0x0C, {}, 7, {}, none},
        {"pass-through with third byte 2",
         f3,
         0x09,
         {3, 50, 2, 0},
         9,
         {},
         [](const Device& d) { EXPECT_FALSE(d.InPassThrough()); }},
        {"unknown code, refused while the frame is sent", f1, 0x03, {1, 2, 3, 4}, 9, {}, none},
        {"configured refusal 0xA0", refusing, 0x0B, {}, 7, {}, none},
        {"configured refusal 0x70",
         refusing,
         0x01,
         {0x10},
         9,
         {},
         [](const Device& d) { EXPECT_EQ(d.Micro().Routing(), 2); }},
    };
    // Each case gets a new device, so effects do not carry over. The closing Ping shows the device
    // is not stuck after a refusal or a skipped frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Linked link(c.config);
        Linked::Answer a = link.Send(c.code, c.payload);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.payload, c.reply);
        c.effect(link.device);
        // The device still answers afterwards.
        EXPECT_EQ(link.port.Ping(3), 0);
    }
}

TEST(DeviceLinkTest, IoClientRecordOfCurrentFirmware) {
    Linked link(DefaultDeviceConfig(3));
    Linked::Answer a = link.Send(0x0C, {});
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(a.payload.size(), 131u);
    // The current-firmware record is 131 bytes long, and its last 11 bytes, from offset 120, are
    // the revision text.
    EXPECT_EQ(std::string(a.payload.begin() + 120, a.payload.end()), "7730617-006");
}

// The device stays at 9600 8N1. Every other rate, data-bit count or parity gets no answer, which
// shows up as 99 both for Ping and for a command.
TEST(DeviceLinkTest, SilentAtAWrongRateOrCharacterFormat) {
    Linked link(DefaultDeviceConfig(2));
    const struct {
        int baud, dataBits, parity;
    } wrong[] = {{19200, 8, 0}, {4800, 8, 0}, {9600, 8, 2}, {9600, 8, 1}, {9600, 7, 2}};
    for (const auto& w : wrong) {
        SCOPED_TRACE(std::to_string(w.baud) + " " + std::to_string(w.dataBits) + " " +
                     std::to_string(w.parity));
        link.Reopen(w.baud, w.dataBits, w.parity);
        EXPECT_EQ(link.port.Ping(3), 99);
        EXPECT_EQ(link.Send(0x0B, {}).result, 99);
    }
    link.Reopen(9600);
    EXPECT_EQ(link.port.Ping(3), 0);
    EXPECT_EQ(link.Send(0x0B, {}).result, 0);
    // Two stop bits, as the calibration program sends them: the 8N1 receiver samples only the
    // first, so the device answers.
    link.port.SetStopBits(2);
    // SetStopBits is called before Reopen, so that Open applies it.
    link.Reopen(9600);
    EXPECT_EQ(link.Exchange({0x80}, 1), Bytes{0x90});
    EXPECT_EQ(link.port.Ping(3), 0);
    EXPECT_EQ(link.Send(0x0B, {}).result, 0);
}

TEST(DeviceLinkTest, MaintenanceBaudChange) {
    Linked link(DefaultDeviceConfig(1));
    // Baud code 6 switches the device to 57600, but the acknowledgement still leaves at 9600. Only
    // after the switch does a 9600 ping fail.
    EXPECT_EQ(link.Send(0x0A, {6}).result, 0);  // acknowledged at 9600
    link.port.Close();
    EXPECT_EQ(link.port.Open(false), 0);
    EXPECT_EQ(link.port.Ping(3), 99);  // the device now runs at 57600
    link.Reopen(57600);
    EXPECT_EQ(link.port.Ping(3), 0);
    EXPECT_EQ(link.Send(0x0B, {}).result, 0);
    EXPECT_EQ(link.device.MaintBaud(), 57600u);
}

TEST(DeviceLinkTest, PassThroughToTheDeviceSideLeftByABreak) {
    Linked link(DefaultDeviceConfig(3));
    const LineSettings modbus{19200, 7, Parity::Even, StopBits::One};
    auto peer = std::make_shared<RecordingPeer>(modbus);
    link.device.AttachDeviceSide(peer);

    // The payload is baud code 4 (19200, matched by the Reopen below), a time-out of 50 units, the
    // required 1, and route 0 to the device side.
    ASSERT_EQ(link.Send(0x09, {4, 50, 1, 0}).result, 0);
    // The 100 ms sleep lets the device finish its UART switch before the host talks at the new
    // rate.
    link.line.Clock().SleepMs(100);
    link.Reopen(19200, 7, 2);
    const Bytes request{':', '0', '1', '0', '3', '\r', '\n'};
    link.port.Write(request.data(), request.size());
    link.line.Clock().SleepMs(20);
    // CatchUp makes the line deliver the written bytes to the device up to the clock's present
    // before the peer is asked what it heard.
    link.CatchUp();
    EXPECT_EQ(peer->HeardData(), request);
    peer->Say({':', '0', '1'});
    EXPECT_EQ(link.Exchange({}, 3), (Bytes{':', '0', '1'}));

    link.port.SendBreak(500);
    link.line.Clock().SleepMs(125);
    link.CatchUp();
    EXPECT_FALSE(link.device.InPassThrough());
    EXPECT_EQ(link.device.LastPassThroughExit(), Device::PassThroughExit::Break);
    link.Reopen(9600);
    EXPECT_EQ(link.port.Ping(3), 0);
    EXPECT_EQ(peer->HeardData(), request);  // the pings stayed with the microcontroller
}

TEST(DeviceLinkTest, PassThroughLeftByTheSilenceTimeOut) {
    Linked link(DefaultDeviceConfig(2));
    // The payload is baud code 3, time-out code 2 and route 1 to the radio. At 1.0 s of silence
    // the device is still in pass-through. At 1.2 s it has passed the 1.12 s time-out.
    ASSERT_EQ(link.Send(0x09, {3, 2, 1, 1}).result, 0);  // 2 x 0.56 s, to the radio
    link.line.Clock().SleepMs(1000);
    link.CatchUp();
    EXPECT_TRUE(link.device.InPassThrough());
    link.line.Clock().SleepMs(200);
    link.CatchUp();
    EXPECT_FALSE(link.device.InPassThrough());
    EXPECT_EQ(link.device.LastPassThroughExit(), Device::PassThroughExit::Timeout);
    EXPECT_EQ(link.port.Ping(3), 0);
}

TEST(DeviceLinkTest, RadioEepromBothHalvesReadAndWritten) {
    DeviceConfig config = DefaultDeviceConfig(3);
    const RadioEeprom factory = InitialRadioImage(config);
    Linked link(config);

    for (uint8_t half : {0x00, 0x80}) {
        SCOPED_TRACE(int(half));
        // A read is 0xC0, then the start offset, then the count 0x80. The reply repeats those
        // three bytes and then gives the 128 EEPROM bytes.
        Linked::Answer read = link.Send(0x00, {0xC0, half, 0x80});
        ASSERT_EQ(read.result, 0);
        Bytes expected{0xC0, half, 0x80};
        expected.insert(expected.end(), factory.begin() + half, factory.begin() + half + 128);
        EXPECT_EQ(read.payload, expected);

        Bytes write{0xC1, half, 0x80};
        for (int i = 0; i < 128; ++i)
            write.push_back(uint8_t(half + 255 - i));
        EXPECT_EQ(link.Send(0x00, write).result, 0);
        read = link.Send(0x00, {0xC0, half, 0x80});
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(Bytes(read.payload.begin() + 3, read.payload.end()),
                  Bytes(write.begin() + 3, write.end()));
    }
    // A one-byte write at 0x6F checks that a write need not cover a whole half.
    EXPECT_EQ(link.Send(0x00, {0xC1, 0x6F, 0x01, 0xE3}).result, 0);
    EXPECT_EQ(link.device.GetRadio().Eeprom()[0x6F], 0xE3);
}

TEST(DeviceLinkTest, RadioBusyBitAfterAWrite) {
    DeviceConfig config = DefaultDeviceConfig(4);
    config.radioBusyMs = 1500;
    Linked link(config);
    // Byte 1 of the status payload gets bit 0x80 after a radio write. The bit clears once
    // radioBusyMs has passed on the virtual clock.
    EXPECT_EQ(link.Send(0x0B, {}).payload.at(1), 0x00);
    EXPECT_EQ(link.Send(0x00, {0xC1, 0x42, 0x01, 0xE8}).result, 0);
    EXPECT_EQ(link.Send(0x0B, {}).payload.at(1), 0x80);
    link.line.Clock().SleepMs(1500);
    EXPECT_EQ(link.Send(0x0B, {}).payload.at(1), 0x00);
}

// The steps with which the network view finds hosts: the radio set to 9600 with the network
// id, pass-through to the radio, its command mode, then every channel asked in turn.
TEST(DeviceLinkTest, ChannelScanFindsTheConfiguredHosts) {
    DeviceConfig config = DefaultDeviceConfig(2);
    // Two hosts share network id 5 and one is on network 6, so the scan must find only channels 3
    // and 40, each with its configured signal value.
    config.hosts = {{5, 3, 100}, {5, 40, 200}, {6, 20, 50}};
    Linked link(config);

    ASSERT_EQ(link.Send(0x00, {0xC1, 0x58, 0x01, 0x02}).result, 0);
    // Writing 5 at 0x76 matches the network id of the two hosts that the scan finds. Writing 0xE8
    // at 0x42 is the byte that the peer tests use for a radio at 9600.
    ASSERT_EQ(link.Send(0x00, {0xC1, 0x76, 0x01, 5}).result, 0);
    ASSERT_EQ(link.Send(0x00, {0xC1, 0x42, 0x01, 0xE8}).result, 0);
    ASSERT_EQ(link.Send(0x00, {0xC1, 0x58, 0x01, 0xFF}).result, 0);
    // Baud code 3 (9600) and route 1 put the maintenance line through to the radio at the rate
    // just written.
    ASSERT_EQ(link.Send(0x09, {3, 50, 1, 1}).result, 0);
    link.line.Clock().SleepMs(100);

    // "AT+++\r" puts the radio in command mode. The radio answers with 0xCC and its version text.
    EXPECT_EQ(link.Exchange({'A', 'T', '+', '+', '+', '\r'}, 4), (Bytes{0xCC, '6', '.', '7'}));
    EXPECT_EQ(link.Exchange({0xCC, 0x03, 0x01}, 3), (Bytes{0xCC, 0x03, 0x01}));
    std::vector<std::pair<int, int>> found;
    // The loop covers channels 0 to 55; the peer tests show that channel 56 gets no reply.
    for (uint8_t channel = 0; channel <= 55; ++channel) {
        ASSERT_EQ(link.Exchange({0xCC, 0x02, channel}, 2), (Bytes{0xCC, channel}));
        Bytes status = link.Exchange({0xCC, 0x00, 0x00}, 3);
        ASSERT_EQ(status.size(), 3u);
        // The third status byte is 1 only when a host of the radio's network is heard on the
        // current channel; only then is the signal asked for.
        if (status[2] == 1) {
            Bytes rssi = link.Exchange({0xCC, 0x22}, 2);
            ASSERT_EQ(rssi.size(), 2u);
            found.emplace_back(channel, rssi[1]);
        }
    }
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{3, 100}, {40, 200}}));

    // The break ends pass-through and also takes the radio out of command mode, so the next ping
    // reaches the microcontroller.
    link.port.SendBreak(500);
    link.line.Clock().SleepMs(125);
    EXPECT_EQ(link.port.Ping(3), 0);
    EXPECT_FALSE(link.device.GetRadio().InCommandMode());
}

}  // namespace
}  // namespace kestrune::sim
