// The simulated device driven character by character, as its UART hears them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device/Device.h"
#include "sim/device/FrameReceiver.h"
#include "sim/device/RadioImage.h"
#include "sim/device/RecordingPeer.h"

namespace kestrune::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Collects what the device sends, with the earliest time of each byte.
class RecordingSink final : public ByteSink {
public:
    // Each byte is stored with the notBeforeUs it was handed. This is the earliest time it may go
    // out, not a computed time on the wire.
    struct Sent {
        uint8_t byte;
        uint64_t atUs;
    };
    // All bytes of one call share the same notBeforeUs, so only the first byte's time is exact.
    void Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) override {
        for (size_t i = 0; i < count; ++i)
            sent.push_back({data[i], notBeforeUs});
    }
    std::vector<Sent> sent;
};

// A host on the device's UART: it sends at whatever the device's UART runs at, back to back.
class Host {
public:
    // The clock starts at 0 µs and moves only through Write, Wait and Break, or when a test sets
    // nowUs directly.
    explicit Host(const DeviceConfig& config) : device(config) {}

    void Write(const Bytes& bytes) {
        for (uint8_t b : bytes) {
            // Each byte takes one character time at the UART's current settings. After a rate
            // switch the host follows at once, so the bytes come back to back.
            nowUs += CharacterTimeUs(device.UartSettings());
            // AdvanceTo runs before OnCharacter, so time-outs and delayed sends that fall due
            // before this byte happen first, as on a real line.
            device.AdvanceTo(nowUs, sink);
            device.OnCharacter(b, nowUs, sink);
        }
    }
    void Wait(uint64_t us) {
        nowUs += us;
        device.AdvanceTo(nowUs, sink);
    }
    // The break is raised at the present, held for us microseconds of virtual time, then dropped.
    // The device sees its length as the gap between the two calls.
    void Break(uint64_t us) {
        device.AdvanceTo(nowUs, sink);
        device.OnBreak(true, nowUs, sink);
        Wait(us);
        device.OnBreak(false, nowUs, sink);
    }
    // Everything sent so far, emptying the record.
    Bytes Take() {
        Bytes out;
        for (const auto& s : sink.sent)
            out.push_back(s.byte);
        sink.sent.clear();
        return out;
    }
    // One request frame and the reply to it.
    Bytes Command(uint8_t code, const Bytes& payload) {
        Take();
        Write(Frame(code, payload));
        Wait(2000);
        return Take();
    }

    // The frame is 0x5A, the code, the payload length as a low and a high byte, the payload and a
    // checksum byte. In the worked examples the bytes sum to 0 modulo 256: 0x5A + 0x01 + 0x01 +
    // 0x00 + 0x13 = 0x6F, and 0x6F + 0x91 = 0x100.
    static Bytes Frame(uint8_t code, const Bytes& payload) {
        Bytes f{0x5A, code, uint8_t(payload.size() & 0xFF), uint8_t(payload.size() >> 8)};
        f.insert(f.end(), payload.begin(), payload.end());
        f.push_back(FrameChecksum(f.data(), f.size()));
        return f;
    }

    Device device;
    RecordingSink sink;
    uint64_t nowUs = 0;
};

Bytes Data(uint8_t code, const Bytes& payload) {
    return DataFrame(code, payload);
}
Bytes Text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Acknowledgements and refusals are single bytes that are not wrapped in a frame.
const Bytes kAck{0x90};
const Bytes kRefused{0x70};
const Bytes kIoRefused{0xA0};

TEST(DevicePeerTest, WorkedExamplesOfTheFrameFormat) {
    Host host(DefaultDeviceConfig(2));
    // A lone 0x80 is a ping, answered with the 0x90 byte.
    host.Write({0x80});
    host.Wait(1000);
    EXPECT_EQ(host.Take(), kAck);

    host.Write({0x5A, 0x01, 0x01, 0x00, 0x13, 0x91});
    host.Wait(1000);
    EXPECT_EQ(host.Take(), kAck);
    EXPECT_EQ(host.device.Micro().Routing(), 3);
    EXPECT_TRUE(host.device.Micro().Snoop());

    DeviceConfig c = DefaultDeviceConfig(2);
    c.batterySleep = 0x69;
    c.batteryWake = 0x6D;
    Host other(c);
    // Sleep 0x69 and wake 0x6D come back as a two-byte payload. The checksum 0xC0 brings the sum
    // 0x5A + 0x0E + 0x02 + 0x69 + 0x6D = 0x140 to 0x200.
    EXPECT_EQ(other.Command(0x0E, {}), (Bytes{0x5A, 0x0E, 0x02, 0x00, 0x69, 0x6D, 0xC0}));
}

// Each command's reply and its effect on the device.
TEST(DevicePeerTest, CommandTable) {
    struct Case {
        const char* name;
        int family;
        uint8_t code;
        Bytes payload;
        Bytes reply;
        std::function<void(const Device&)> effect;
    };
    const DeviceConfig f1 = DefaultDeviceConfig(1);
    const DeviceConfig f3 = DefaultDeviceConfig(3);
    auto unchanged = [](const Device&) {};
    // Each case builds a new Host from the defaults of its family, so the expected values are
    // those defaults. For example, a refused routing write on family 2 leaves routing 2, and a
    // refused threshold write leaves sleep at 105.
    const Case cases[] = {
        {"read routing", 3, 0x02, {}, Data(0x02, {uint8_t(f3.routing | 0x10)}), unchanged},
        {"write routing, snoop off",
         1,
         0x01,
         {0x07},
         kAck,
         [](const Device& d) {
             EXPECT_EQ(d.Micro().Routing(), 7);
             EXPECT_FALSE(d.Micro().Snoop());
         }},
        {"routing 6 is not a position of family 2",
         2,
         0x01,
         {0x06},
         kRefused,
         [](const Device& d) { EXPECT_EQ(d.Micro().Routing(), 2); }},
        {"product", 3, 0x04, {}, Data(0x04, Text(f3.product)), unchanged},
        {"part number", 1, 0x05, {}, Data(0x05, Text(f1.partNumber)), unchanged},
        {"revision", 1, 0x06, {}, Data(0x06, Text(f1.revision)), unchanged},
        {"read port type", 3, 0x07, {}, Data(0x07, {2}), unchanged},
        {"write port type",
         1,
         0x08,
         {0x01},
         kAck,
         [](const Device& d) { EXPECT_EQ(d.Micro().PortType(), 1); }},
        {"port type 3 does not exist",
         1,
         0x08,
         {0x03},
         kRefused,
         [](const Device& d) { EXPECT_EQ(d.Micro().PortType(), 0); }},
        {"status", 3, 0x0B, {}, Data(0x0B, {0xFF, 0x00, 0x03}), unchanged},
        {"read thresholds", 2, 0x0E, {}, Data(0x0E, {105, 109}), unchanged},
        {"write thresholds",
         2,
         0x0F,
         {100, 120},
         kAck,
         [](const Device& d) {
             EXPECT_EQ(d.Micro().BatterySleep(), 100);
             EXPECT_EQ(d.Micro().BatteryWake(), 120);
         }},
        {"sleep not below wake",
         2,
         0x0F,
         {110, 110},
         kRefused,
         [](const Device& d) { EXPECT_EQ(d.Micro().BatterySleep(), 105); }},
        {"I/O settings on a family without an I/O client", 2, 0x0C, {}, kIoRefused, unchanged},
        {"maintenance baud code 8",
         1,
         0x0A,
         {0x08},
         kRefused,
         [](const Device& d) { EXPECT_EQ(d.MaintBaud(), 9600u); }},
        {"pass-through third byte must be 1",
         2,
         0x09,
         {3, 50, 0, 1},
         kRefused,
         [](const Device& d) { EXPECT_FALSE(d.InPassThrough()); }},
        {"pass-through route 2 on family 2", 2, 0x09, {3, 50, 1, 2}, kRefused, unchanged},
        {"pass-through baud code 8", 3, 0x09, {8, 50, 1, 0}, kRefused, unchanged},
        {"unknown code", 1, 0x03, {}, kRefused, unchanged},
        {"status takes no payload", 1, 0x0B, {0x00}, kRefused, unchanged},
        {"radio read of 0x81 bytes", 1, 0x00, {0xC0, 0x00, 0x81}, kRefused, unchanged},
        {"radio read past the end", 1, 0x00, {0xC0, 0xF0, 0x20}, kRefused, unchanged},
        {"radio write shorter than its count",
         1,
         0x00,
         {0xC1, 0x10, 0x02, 0x55},
         kRefused,
         [&](const Device& d) {
             // A refused write must not touch even the first byte of its range. The expected value
             // is the initial image of the same config.
             EXPECT_EQ(d.GetRadio().Eeprom()[0x10], InitialRadioImage(f1)[0x10]);
         }},
        {"radio command other than read or write",
         1,
         0x00,
         {0xC2, 0x00, 0x01},
         kRefused,
         unchanged},
    };
    // A reply that is empty or differs shows up as a mismatch here. The effect then checks the
    // device state directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(DefaultDeviceConfig(c.family));
        EXPECT_EQ(host.Command(c.code, c.payload), c.reply);
        c.effect(host.device);
    }
}

TEST(DevicePeerTest, StatusByteCarriesTheConfiguredBars) {
    DeviceConfig c = DefaultDeviceConfig(4);
    c.statusBattery = 0x5;
    c.statusSignal = 3;
    c.statusInRange = false;
    Host host(c);
    // The status byte 0x65 splits into 3 << 5 = 0x60 for the signal and 5 for the battery. The
    // default 0xFF changes wherever the config does.
    EXPECT_EQ(host.Command(0x0B, {}), Data(0x0B, {0x65, 0x00, 0x04}));
}

TEST(DevicePeerTest, ConfiguredRefusalsAnswerAfterTheWholeFrame) {
    DeviceConfig c = DefaultDeviceConfig(2);
    c.refusals = {{0x0F, 0xA0}, {0x0B, 0x70}};
    Host host(c);
    // A configured refusal is checked only once the whole frame is in. Even so, the refused
    // threshold write is not applied.
    EXPECT_EQ(host.Command(0x0F, {100, 120}), kIoRefused);
    EXPECT_EQ(host.device.Micro().BatterySleep(), 105);
    EXPECT_EQ(host.Command(0x0B, {}), kRefused);
    EXPECT_EQ(host.Command(0x0E, {}), Data(0x0E, {105, 109}));

    // Set and lifted while the device runs.
    host.device.SetRefusal(0x0E, 0x70);
    host.device.SetRefusal(0x0B, std::nullopt);
    EXPECT_EQ(host.Command(0x0E, {}), kRefused);
    // With the 0x0B refusal lifted, the status reply is a full frame of 8 bytes: 5 bytes of
    // framing around the 3-byte payload.
    EXPECT_EQ(host.Command(0x0B, {}).size(), 8u);
}

TEST(DevicePeerTest, UnknownCodeIsRefusedBeforeThePayloadIsIn) {
    Host host(DefaultDeviceConfig(1));
    Bytes frame = Host::Frame(0x1C, {0x80, 0x5A, 0x0B, 0x00, 0x00, 0x80});
    // Only the 4 header bytes are written here. The refusal must already be out, stamped with the
    // time of the fourth byte.
    host.Write(Bytes(frame.begin(), frame.begin() + 4));
    ASSERT_EQ(host.sink.sent.size(), 1u);
    EXPECT_EQ(host.sink.sent[0].byte, 0x70);
    EXPECT_EQ(host.sink.sent[0].atUs, host.nowUs);
    // The rest of the frame, 0x80 among it, is skipped, not answered.
    host.sink.sent.clear();
    // The remaining bytes are skipped by the length taken from the header. Inside them, 0x80 and
    // 0x5A are neither answered as a ping nor started as a new frame.
    host.Write(Bytes(frame.begin() + 4, frame.end()));
    EXPECT_TRUE(host.Take().empty());
    host.Write({0x80});
    EXPECT_EQ(host.Take(), kAck);
}

TEST(DevicePeerTest, BadChecksumAndBrokenFramesAreDropped) {
    Host host(DefaultDeviceConfig(1));
    Bytes frame = Host::Frame(0x0B, {});
    // Flipping the checksum's low bit breaks the sum. The frame gets no reply and is counted as
    // dropped.
    frame.back() ^= 0x01;
    host.Write(frame);
    host.Wait(5000);
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(host.device.DroppedFrames(), 1u);

    // A frame that stops half-way: the bytes after the time-out start afresh.
    host.Write({0x5A, 0x0E, 0x00});
    // A 60 ms gap drops the partial frame, and the 40 ms gap below does not. So the default frame
    // time-out lies between the two.
    host.Wait(60000);
    host.Write(Host::Frame(0x0E, {}));
    host.Wait(2000);
    EXPECT_EQ(host.Take(), Data(0x0E, {105, 109}));
    EXPECT_EQ(host.device.DroppedFrames(), 2u);

    // Within the time-out the late bytes still belong to the frame.
    host.Write({0x5A, 0x0E});
    host.Wait(40000);
    host.Write({0x00, 0x00, 0x98});
    host.Wait(2000);
    EXPECT_EQ(host.Take(), Data(0x0E, {105, 109}));

    // A break loses the frame in progress.
    host.Write({0x5A, 0x0E, 0x00});
    host.Break(1000);
    // After the break the frame is lost. These two bytes do not start with 0x5A, so they form no
    // frame and get no reply.
    host.Write({0x00, 0x98});
    host.Wait(2000);
    EXPECT_TRUE(host.Take().empty());
}

TEST(DevicePeerTest, BaudChangeIsAcknowledgedAtTheOldRate) {
    Host host(DefaultDeviceConfig(1));
    // Baud code 5 is acknowledged at 9600 while the UART still runs at that rate. The switch to
    // 38400 comes one character time plus kUartSwitchGuardUs later.
    host.Write(Host::Frame(0x0A, {0x05}));
    const uint64_t ackAt = host.nowUs;
    ASSERT_EQ(host.Take(), kAck);
    EXPECT_EQ(host.device.UartSettings().baudRate, 9600u);

    host.Wait(CharacterTimeUs(host.device.UartSettings()) + Device::kUartSwitchGuardUs);
    EXPECT_EQ(host.device.UartSettings().baudRate, 38400u);
    EXPECT_EQ(host.device.MaintBaud(), 38400u);
    EXPECT_GT(host.nowUs, ackAt);
    host.Write({0x80});
    EXPECT_EQ(host.Take(), kAck);
}

TEST(DevicePeerTest, RadioEepromHalvesAndSingleBytes) {
    DeviceConfig c = DefaultDeviceConfig(3);
    c.radioBusyMs = 100;
    Host host(c);
    const RadioEeprom factory = InitialRadioImage(c);

    Bytes low{0xC0, 0x00, 0x80};
    low.insert(low.end(), factory.begin(), factory.begin() + 128);
    // Data wraps each reply frame around the echoed 3-byte header and the 128 bytes of that half.
    EXPECT_EQ(host.Command(0x00, {0xC0, 0x00, 0x80}), Data(0x00, low));
    Bytes high{0xC0, 0x80, 0x80};
    high.insert(high.end(), factory.begin() + 128, factory.end());
    EXPECT_EQ(host.Command(0x00, {0xC0, 0x80, 0x80}), Data(0x00, high));

    Bytes write{0xC1, 0x80, 0x80};
    for (int i = 0; i < 128; ++i)
        write.push_back(uint8_t(i * 3));
    EXPECT_EQ(host.Command(0x00, write), kAck);
    // The write buffer, with its first byte set to the read code, is the expected read payload.
    write[0] = 0xC0;
    EXPECT_EQ(host.Command(0x00, {0xC0, 0x80, 0x80}), Data(0x00, write));

    EXPECT_EQ(host.Command(0x00, {0xC1, 0x42, 0x01, 0xE8}), kAck);
    EXPECT_EQ(host.device.GetRadio().Eeprom()[0x42], 0xE8);
    // A one-byte read returns the echoed header and the byte just written.
    EXPECT_EQ(host.Command(0x00, {0xC0, 0x42, 0x01}), Data(0x00, {0xC0, 0x42, 0x01, 0xE8}));
}

TEST(DevicePeerTest, RadioBusyAfterEachWrite) {
    DeviceConfig c = DefaultDeviceConfig(1);
    c.radioBusyMs = 100;
    Host host(c);
    EXPECT_EQ(host.Command(0x00, {0xC1, 0x40, 0x01, 0x07}), kAck);
    // Command waited 2 ms after the frame, so the write took effect 2000 µs before nowUs.
    const uint64_t writtenAt = host.nowUs - 2000;
    // Index 5 of the reply frame is status byte 1, after the 4 header bytes, and it carries the
    // busy bit 0x80.
    EXPECT_EQ(host.Command(0x0B, {})[5], 0x80);

    // A second write while busy waits for the radio; its acknowledgement comes when the radio
    // has finished the first.
    host.Write(Host::Frame(0x00, {0xC1, 0x41, 0x01, 0x01}));
    ASSERT_EQ(host.sink.sent.size(), 1u);
    // The second write is acknowledged only once the first write's 100 ms busy time is over. The
    // ack's notBeforeUs shows that.
    EXPECT_GE(host.sink.sent[0].atUs, writtenAt + 100000);
    host.Take();

    // Moving nowUs to 10 ms before ReadyAtUs puts the first status inside the busy time, and the
    // second status, 20 ms later, after it.
    host.nowUs = host.device.GetRadio().ReadyAtUs() - 10000;
    EXPECT_EQ(host.Command(0x0B, {})[5], 0x80);
    host.Wait(20000);
    EXPECT_EQ(host.Command(0x0B, {})[5], 0x00);
}

TEST(DevicePeerTest, IoClientRecordInBothFirmwareForms) {
    DeviceConfig c = DefaultDeviceConfig(3);
    c.io.hostTimeout = 0x0102;
    c.io.eepromWriteCount = 0x01020304;
    Host current(c);
    Bytes reply = current.Command(0x0C, {});
    ASSERT_EQ(reply.size(), 5u + 131u);
    const Bytes record(reply.begin() + 4, reply.end() - 1);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 11),
              (Bytes{3, 1, 0, 0, 0, 192, 0, 0, 0x02, 0x01, 0}));
    // The write count 0x01020304 is stored low byte first at offsets 116 to 119.
    EXPECT_EQ(Bytes(record.begin() + 116, record.begin() + 120), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(std::string(record.begin() + 120, record.end()), "7730617-006");

    EXPECT_EQ(current.Command(0x0D, {5, 0, 1, 1, 0, 7, 1, 2, 0x10, 0x00, 0x82}), kAck);
    reply = current.Command(0x0C, {});
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 15),
              (Bytes{5, 0, 1, 1, 0, 7, 1, 2, 0x10, 0x00, 0x82}));
    // The write raised the count's low byte from 4 to 5.
    EXPECT_EQ(reply[4 + 116], 5);  // one more EEPROM write
    // Current firmware refuses a 6-byte write, and the older firmware below refuses an 11-byte
    // one. Each takes only its own record size.
    EXPECT_EQ(current.Command(0x0D, {9, 1, 0, 0, 0, 7}), kIoRefused);

    c.io.firmware = IoFirmware::Older;
    Host older(c);
    EXPECT_EQ(older.Command(0x0C, {}), Data(0x0C, {3, 1, 0, 0, 0, 192}));
    EXPECT_EQ(older.Command(0x0D, {5, 1, 0, 1, 0, 7, 1, 2, 0, 0, 0}), kIoRefused);
    EXPECT_EQ(older.Command(0x0D, {5, 1, 0, 1, 0, 7}), kAck);
    EXPECT_EQ(older.Command(0x0C, {}), Data(0x0C, {5, 1, 0, 1, 0, 7}));

    c.io.firmware = IoFirmware::BootLoader;
    Host loader(c);
    const std::string id = c.io.bootLoaderText;
    // Boot-loader firmware answers the read with its text and refuses writes.
    EXPECT_EQ(loader.Command(0x0C, {}), Data(0x0C, Bytes(id.begin(), id.end())));
    EXPECT_EQ(loader.Command(0x0D, {5, 1, 0, 1, 0, 7}), kIoRefused);
}

// Enters pass-through and lets the UART switch.
void EnterPassThrough(Host& host, const Bytes& request) {
    ASSERT_EQ(host.Command(0x09, request), kAck);
    // After the ack the device still needs kUartSwitchGuardUs to move its UART to the pass-through
    // settings.
    host.Wait(Device::kUartSwitchGuardUs);
    ASSERT_TRUE(host.device.InPassThrough());
}

TEST(DevicePeerTest, PassThroughToTheDeviceSideEndsOnALongBreak) {
    Host host(DefaultDeviceConfig(3));
    LineSettings modbus{38400, 7, Parity::Even, StopBits::One};
    auto peer = std::make_shared<RecordingPeer>(modbus);
    host.device.AttachDeviceSide(peer);

    // Baud code 5 gives 38400. The device takes the attached peer's 7E1 character format, so the
    // UART then equals modbus.
    EnterPassThrough(host, {5, 50, 1, 0});
    EXPECT_EQ(host.device.UartSettings(), modbus);
    // In pass-through, 0x80 and 0x5A go to the device side and are not taken as a ping or a frame.
    host.Write({0x80, 0x5A, 0x01});
    EXPECT_EQ(peer->HeardData(), (Bytes{0x80, 0x5A, 0x01}));
    EXPECT_TRUE(host.Take().empty());  // the microcontroller stays out of it

    peer->Say({0x3A, 0x30});
    host.Wait(1000);
    EXPECT_EQ(host.Take(), (Bytes{0x3A, 0x30}));

    // A short break is the device side's business; a long one ends pass-through.
    host.Break(20000);
    EXPECT_TRUE(host.device.InPassThrough());
    ASSERT_EQ(peer->Breaks().size(), 2u);
    host.Break(60000);
    EXPECT_FALSE(host.device.InPassThrough());
    EXPECT_EQ(host.device.LastPassThroughExit(), Device::PassThroughExit::Break);
    // After the exit the UART is back to the default LineSettings{}, where a ping is answered
    // again.
    EXPECT_EQ(host.device.UartSettings(), LineSettings{});
    host.Write({0x80});
    EXPECT_EQ(host.Take(), kAck);
    EXPECT_EQ(peer->HeardData().size(), 3u);
}

TEST(DevicePeerTest, PassThroughEndsAfterTheSilenceTimeOut) {
    Host host(DefaultDeviceConfig(2));
    auto peer = std::make_shared<RecordingPeer>(LineSettings{19200});
    host.device.AttachDeviceSide(peer);
    // Time-out code 2 gives 2 × kTimeoutUnitUs, the 1.12 s noted. The 1.1 s waits below stay under
    // it, and the final 30 ms goes past it.
    EnterPassThrough(host, {4, 2, 1, 0});  // 2 x 0.56 s

    host.Wait(1000000);
    host.Write({0x01});  // traffic restarts the silence
    // The host's byte restarts the silence, so the next wake is a full time-out after it.
    EXPECT_EQ(host.device.NextWakeUs(), host.nowUs + 2 * Device::kTimeoutUnitUs);
    host.Wait(1100000);
    EXPECT_TRUE(host.device.InPassThrough());
    peer->Say({0x02});  // so does traffic from the device side
    host.Wait(1000);
    // The peer's byte, 1 ms into this stretch, restarted the silence. So 1.101 s have passed since
    // then, and only the next 30 ms pass the time-out.
    host.Wait(1100000);
    EXPECT_TRUE(host.device.InPassThrough());
    host.Wait(30000);
    EXPECT_FALSE(host.device.InPassThrough());
    EXPECT_EQ(host.device.LastPassThroughExit(), Device::PassThroughExit::Timeout);
    EXPECT_EQ(host.Take(), (Bytes{0x02}));
    host.Write({0x80});
    EXPECT_EQ(host.Take(), kAck);
}

TEST(DevicePeerTest, DeviceSideAtAnotherRateHearsNothing) {
    Host host(DefaultDeviceConfig(3));
    auto peer = std::make_shared<RecordingPeer>(LineSettings{19200});
    host.device.AttachDeviceSide(peer);
    // At 38400 the device side runs at 19200, so neither direction gets through and nothing
    // reaches the host either.
    EnterPassThrough(host, {5, 50, 1, 0});  // 38400
    host.Write({0x11, 0x22});
    peer->Say({0x33});
    host.Wait(1000);
    EXPECT_TRUE(peer->HeardData().empty());
    EXPECT_TRUE(host.Take().empty());
}

TEST(DevicePeerTest, ChannelScanInRadioCommandMode) {
    DeviceConfig c = DefaultDeviceConfig(2);
    c.hosts = {{1, 7, 100}, {1, 7, 90}, {2, 8, 40}};
    c.radioBytes = {{radio_offset::kBaud, 0xE8}};  // the radio at 9600
    Host host(c);

    // At a rate other than the radio's, the radio hears nothing.
    EnterPassThrough(host, {5, 50, 1, 1});
    host.Write({'A', 'T', '+', '+', '+', '\r'});
    host.Wait(2000);
    EXPECT_TRUE(host.Take().empty());
    host.Break(100000);

    EnterPassThrough(host, {3, 50, 1, 1});
    host.Write({'A', 'T', '+', '+', '+', '\r'});
    host.Wait(2000);
    EXPECT_EQ(host.Take(), (Bytes{0xCC, '6', '.', '7'}));
    EXPECT_TRUE(host.device.GetRadio().InCommandMode());

    auto ask = [&](const Bytes& command) {
        host.Write(command);
        host.Wait(2000);
        return host.Take();
    };
    EXPECT_EQ(ask({0xCC, 0x03, 0x01}), (Bytes{0xCC, 0x03, 0x01}));
    EXPECT_EQ(ask({0xCC, 0x02, 7}), (Bytes{0xCC, 7}));
    EXPECT_EQ(ask({0xCC, 0x00, 0x00}), (Bytes{0xCC, 0x00, 0x01}));
    // Two hosts of one network share channel 7. The reported signal is 90, the lower of the two
    // values, which the test takes as the stronger.
    EXPECT_EQ(ask({0xCC, 0x22}), (Bytes{0xCC, 90}));  // the stronger of the two
    EXPECT_EQ(ask({0xCC, 0x01, 8}), (Bytes{0xCC, 8}));
    EXPECT_EQ(ask({0xCC, 0x00, 0x00}), (Bytes{0xCC, 0x00, 0x00}));  // network 2 only
    EXPECT_EQ(ask({0xCC, 0x22}), (Bytes{0xCC, 0xFF}));
    // Channels stop at 55, so 56 gets no reply. An unknown command also gets none, and the radio
    // stays in command mode until the break.
    EXPECT_EQ(ask({0xCC, 0x01, 56}), Bytes{});  // no such channel
    EXPECT_EQ(ask({0xCC, 0x7E}), Bytes{});      // no such command

    host.Break(100000);
    EXPECT_FALSE(host.device.GetRadio().InCommandMode());
    host.Write({0x80});
    EXPECT_EQ(host.Take(), kAck);
}

TEST(DevicePeerTest, FamilyOneLoopRoutesThroughBothParts) {
    DeviceConfig c = DefaultDeviceConfig(1);
    c.radioBytes = {{radio_offset::kBaud, 0xE8}};
    Host host(c);
    auto peer = std::make_shared<RecordingPeer>(LineSettings{9600});
    host.device.AttachDeviceSide(peer);

    // Code 2, the clockwise loop: maintenance to device side, device side to radio, radio to
    // maintenance.
    EnterPassThrough(host, {3, 50, 1, 2});
    host.Write({0x41});
    EXPECT_EQ(peer->HeardData(), (Bytes{0x41}));
    peer->Say({'A', 'T', '+', '+', '+', '\r'});
    // The 20 ms wait gives the radio time to answer the command after it reaches the radio.
    host.Wait(20000);
    EXPECT_EQ(host.Take(), (Bytes{0xCC, '6', '.', '7'}));
}

TEST(DevicePeerTest, FactoryRadioImageFitsTheFamily) {
    for (int family = 1; family <= 4; ++family) {
        SCOPED_TRACE(family);
        DeviceConfig c = DefaultDeviceConfig(family);
        c.radioMac = {1, 2, 3, 4, 5, 6};
        const RadioEeprom image = FactoryRadioImage(c);
        // The version text "6.7" sits at bytes 31 to 33 and the year at 24 to 27. The MAC given in
        // the config is copied to 128 to 133.
        EXPECT_EQ(std::string(image.begin() + 31, image.begin() + 34), "6.7");
        EXPECT_EQ(std::string(image.begin() + 24, image.begin() + 28), "2009");
        EXPECT_EQ(Bytes(image.begin() + 128, image.begin() + 134), (Bytes{1, 2, 3, 4, 5, 6}));
        EXPECT_TRUE(RadioBaudCode(image[radio_offset::kBaud]).has_value());
        // The RS485 byte is 0xFF only on family 1. The mode byte is 0x01 only on family 4, and
        // 0x02 on the others.
        EXPECT_EQ(image[radio_offset::kRs485], family == 1 ? 0xFF : 0xE3);
        EXPECT_EQ(image[radio_offset::kMode], family == 4 ? 0x01 : 0x02);
    }
    // Family 3: the radio follows the I/O client's Modbus interface.
    DeviceConfig c = DefaultDeviceConfig(3);
    c.io.baudCode = 4;
    c.io.parity = 1;  // 8E1, a 10-bit character
    const RadioEeprom image = FactoryRadioImage(c);
    // I/O baud code 4 with even parity, a 10-bit character, sets the radio's baud byte to 0xF4 and
    // its parity-mode byte to 0xE3.
    EXPECT_EQ(image[radio_offset::kBaud], 0xF4);
    EXPECT_EQ(image[radio_offset::kParityMode], 0xE3);
}

}  // namespace
}  // namespace kestrune::sim
