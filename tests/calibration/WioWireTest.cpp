/*
 * Checks the exact frames CWioDevice sends in RTU mode and how it handles scripted replies. The
 * fixture opens the link on a ScriptedTransport that answers each expected request frame with a
 * prepared reply after kReplyDelayUs. Helpers build those replies with the Modbus CRC appended,
 * and WrittenData slices out what the client sent. Tests compare the sent bytes with frames built
 * by the codec, then check the client's cached state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calibration/WioDevice.h"
#include "modbus/ModbusCodec.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune {
namespace {

using test::ScriptedTransport;
using Bytes = std::vector<uint8_t>;

// Delay before each scripted reply, on the virtual clock.
constexpr uint64_t kReplyDelayUs = 3000;

Bytes WithCrc(Bytes frame) {
    modbus::AppendCrc(frame);
    return frame;
}

Bytes ReadRequest(uint16_t reg, uint16_t count = 1) {
    return modbus::BuildRtuRead(1, reg, count);
}

// Read replies come from address 1 with function 0x04 and a one-byte length, so wireData must stay
// under 256 bytes.
Bytes ReadReply(const Bytes& wireData) {
    Bytes frame = {0x01, 0x04, static_cast<uint8_t>(wireData.size())};
    frame.insert(frame.end(), wireData.begin(), wireData.end());
    return WithCrc(frame);
}

// Write replies echo the start register and item count, high byte first, as Modbus function 0x10
// does.
Bytes WriteReply(uint16_t reg, uint16_t count = 1) {
    return WithCrc({0x01, 0x10, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

// Identity text travels reversed and front-padded with NULs to 12 bytes; "7730617-  5" has 11
// characters and gets one NUL.
Bytes IdentityWire(const std::string& text) {
    Bytes wire(text.rbegin(), text.rend());
    wire.insert(wire.begin(), 12 - wire.size(), 0);  // NUL padding travels first
    return wire;
}

// A CWioDevice in RTU on a scripted line; the requests are answered by hand-written frames.
class WioWireTest : public ::testing::Test {
protected:
    // The opener ignores the port name and returns the scripted line, so Open always gets this
    // transport. Records are cleared after Open, so each test sees only its own traffic.
    WioWireTest()
        : line_(std::make_shared<ScriptedTransport>(clock_)),
          device_(clock_, [this](const std::string&) {
              OpenOutcome opened;
              opened.transport = ScriptedTransport::Handle(line_);
              return opened;
          }) {
        SCommSettings s;
        s.portName = "COM1:";
        s.mode = 1;
        s.responseTimeout = 300;
        device_.Link().SetSettings(s);
        EXPECT_TRUE(device_.Link().Open());
        line_->ClearRecords();
    }
    ~WioWireTest() override { device_.Link().Close(); }

    // The data bytes of the n-th write request seen on the line (after the byte count).
    Bytes WrittenData(size_t from, size_t count) const {
        // from and count are byte offsets into everything written since the last ClearRecords.
        // Offset 7 skips the address, function, register, item count and byte count.
        Bytes all = line_->WrittenBytes();
        return Bytes(all.begin() + static_cast<long>(from),
                     all.begin() + static_cast<long>(from + count));
    }

    VirtualClock clock_;
    std::shared_ptr<ScriptedTransport> line_;
    CWioDevice device_;
};

TEST_F(WioWireTest, CalibrationRecordTravelsReversed) {
    SCalibrationRecord record;
    record.pointsCode = 2;
    record.bias = 0.0f;
    record.userValues = {0, 25, 50, 75, 100};
    record.readings = {1, 2, 3, 4, 5};
    // Input 1's record is one 45-byte item at register 106 (input 0 uses 104). The transport
    // answers only if the client sends exactly this frame.
    const Bytes request = modbus::BuildRtuWrite(1, 106, 1, 45, record.Pack().data());
    line_->WhenWritten(request, WriteReply(106), kReplyDelayUs);
    ASSERT_TRUE(device_.WriteAiCalibration(1, record));
    EXPECT_EQ(device_.Ai(1).record, record);

    const Bytes expected = {0x40, 0xA0, 0, 0, 0x40, 0x80, 0, 0, 0x40, 0x40, 0, 0, 0x40, 0x00, 0, 0,
                            0x3F, 0x80, 0, 0, 0x42, 0xC8, 0, 0, 0x42, 0x96, 0, 0, 0x42, 0x48, 0, 0,
                            0x41, 0xC8, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x00, 0, 0, 0x02};
    const Bytes sent = line_->WrittenBytes();
    // 54 bytes = 7 header + 45 data + 2 CRC.
    ASSERT_EQ(sent.size(), 54u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7),
              (Bytes{0x01, 0x10, 0x00, 0x6A, 0x00, 0x01, 45}));
    EXPECT_EQ(WrittenData(7, 45), expected);

    // Read back, the same wire bytes give the same record.
    line_->WhenWritten(ReadRequest(106), ReadReply(expected), kReplyDelayUs);
    // ReadAiInfo also reads the input's scaled and value registers: 85 and 86 for input 1, 83 and
    // 84 for input 0.
    line_->WhenWritten(ReadRequest(85), ReadReply({0x40, 0x40, 0, 0}), kReplyDelayUs);
    line_->WhenWritten(ReadRequest(86), ReadReply({0x42, 0x48, 0, 0}), kReplyDelayUs);
    ASSERT_TRUE(device_.ReadAiInfo(1));
    EXPECT_EQ(device_.Ai(1).record, record);
    EXPECT_EQ(device_.Ai(1).scaled, 3.0f);
    EXPECT_EQ(device_.Ai(1).value, 50.0f);
}

TEST_F(WioWireTest, ZeroRecordSendsTheEnteredValueFirst) {
    // WriteAiZero takes the entered value first, but the expected request is the Pack of
    // SZeroRecord{2.5, 10}, which lists the reading first.
    line_->WhenWritten(modbus::BuildRtuWrite(1, 93, 1, 8, SZeroRecord{2.5f, 10.0f}.Pack().data()),
                       WriteReply(93), kReplyDelayUs);
    ASSERT_TRUE(device_.WriteAiZero(2, 10.0f, 2.5f));
    EXPECT_EQ(WrittenData(0, 7), (Bytes{0x01, 0x10, 0x00, 0x5D, 0x00, 0x01, 0x08}));
    EXPECT_EQ(WrittenData(7, 8), (Bytes{0x41, 0x20, 0, 0, 0x40, 0x20, 0, 0}));
}

TEST_F(WioWireTest, FailedRecordReadKeepsTheOldRecord) {
    SCalibrationRecord old;
    old.userValues = {1, 2, 3, 4, 5};
    line_->WhenWritten(modbus::BuildRtuWrite(1, 104, 1, 45, old.Pack().data()), WriteReply(104),
                       kReplyDelayUs);
    ASSERT_TRUE(device_.WriteAiCalibration(0, old));

    line_->WhenWritten(ReadRequest(83), ReadReply({0x40, 0x00, 0, 0}), kReplyDelayUs);
    line_->WhenWritten(ReadRequest(84), ReadReply({0x41, 0x20, 0, 0}), kReplyDelayUs);
    // Register 104 answers with a Modbus exception (function 0x84, code 2). ReadAiInfo fails after
    // the scaled and value reads have already updated the cache, and the record keeps what was
    // last written.
    line_->WhenWritten(ReadRequest(104), WithCrc({0x01, 0x84, 0x02}), kReplyDelayUs);
    EXPECT_FALSE(device_.ReadAiInfo(0));
    EXPECT_EQ(device_.Ai(0).scaled, 2.0f);
    EXPECT_EQ(device_.Ai(0).value, 10.0f);
    EXPECT_EQ(device_.Ai(0).record, old);
}

TEST_F(WioWireTest, IdentityWithoutDigitsMeansRevisionZeroAndMetric) {
    // An identity with no revision digits gives revision 0, so the option word at 144 is not read
    // and the units default to metric.
    line_->WhenWritten(ReadRequest(1), ReadReply(IdentityWire("IOCLIENT-ABC")), kReplyDelayUs);
    ASSERT_TRUE(device_.ReadIdentity());
    EXPECT_EQ(device_.RevisionText(), "IOCLIENT-ABC");
    EXPECT_EQ(device_.RevisionNumber(), 0);
    EXPECT_EQ(device_.Units(), CWioDevice::kMetric);
    EXPECT_EQ(line_->WrittenBytes(), ReadRequest(1));  // register 144 was not asked for

    // Revision 4 or less: choosing English succeeds without a write.
    line_->ClearRecords();
    // Without an option word, SetUnits re-reads only the identity and reports success, though the
    // units stay metric.
    EXPECT_TRUE(device_.SetUnits(true));
    EXPECT_EQ(line_->WrittenBytes(), ReadRequest(1));
    EXPECT_EQ(device_.Units(), CWioDevice::kMetric);
}

TEST_F(WioWireTest, OptionWordCarriesTheUnits) {
    line_->WhenWritten(ReadRequest(1), ReadReply(IdentityWire("7730617-  5")), kReplyDelayUs);
    // Revision 5 also reads register 144; its value of 1 sets the units flag.
    line_->WhenWritten(ReadRequest(144), ReadReply({0x00, 0x01}), kReplyDelayUs);
    ASSERT_TRUE(device_.ReadIdentity());
    EXPECT_EQ(device_.RevisionText(), "7730617-  5");
    EXPECT_EQ(device_.RevisionNumber(), 5);
    EXPECT_EQ(device_.Units(), CWioDevice::kEnglish);

    const uint16_t metric = 0;
    // The expected request is built from a native uint16_t 0; both bytes are zero, so byte order
    // does not matter here.
    line_->WhenWritten(
        modbus::BuildRtuWrite(1, 144, 1, 2, reinterpret_cast<const uint8_t*>(&metric)),
        WriteReply(144), kReplyDelayUs);
    line_->ClearRecords();
    ASSERT_TRUE(device_.SetUnits(false));
    const Bytes sent = line_->WrittenBytes();
    // SetUnits sends more than the write, so the write frame is taken as the last 11 bytes (9 plus
    // CRC) and compared without its CRC.
    const Bytes write(sent.end() - 11, sent.end());
    EXPECT_EQ(Bytes(write.begin(), write.begin() + 9),
              (Bytes{0x01, 0x10, 0x00, 0x90, 0x00, 0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(device_.Units(), CWioDevice::kMetric);
}

TEST_F(WioWireTest, RevisionNumberOfIdentityTexts) {
    struct Case {
        const char* text;
        int number;
    };
    // Padding spaces and zeros are passed over, and a non-digit after the digits ends the number
    // (R1x2 gives 1). Text with nothing past the part number gives 0, and 77306170123 gives 23, so
    // the dash itself is not searched for.
    for (const Case& c : {Case{"7730617- 006", 6}, Case{"7730617-  12", 12},
                          Case{"7730617-R1x2", 1}, Case{"7730617", 0}, Case{"77306170123", 23}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CWioDevice::RevisionNumberOf(c.text), c.number);
    }
}

TEST_F(WioWireTest, TestValuesReadBothEvenWhenTheFirstFails) {
    // Only the write counter at 77 is scripted, so the delay's read gets no answer. The counter is
    // still read, and the call fails with writes set and delay empty.
    line_->WhenWritten(ReadRequest(77), ReadReply({0x00, 0x00, 0x01, 0x02}), kReplyDelayUs);
    std::optional<uint16_t> delay;
    std::optional<int32_t> writes;
    EXPECT_FALSE(device_.ReadTestValues(delay, writes));
    EXPECT_FALSE(delay);
    EXPECT_EQ(writes, 0x0102);
}

TEST_F(WioWireTest, AnalogOutputBlocks) {
    // The six floats at register 111 travel as six 4-byte items (24 bytes). Offsets 7 and 27 hold
    // the first value (4.0) and the sixth (0.5).
    float values[6] = {4.0f, 20.0f, 0.0f, 100.0f, 0.0f, 0.5f};
    line_->WhenWritten(modbus::BuildRtuWrite(1, 111, 6, 4, reinterpret_cast<uint8_t*>(values)),
                       WriteReply(111, 6), kReplyDelayUs);
    ASSERT_TRUE(device_.WriteAoCalibration(4.0f, 20.0f, 0.0f, 100.0f, 0.0f, 0.5f));
    EXPECT_EQ(WrittenData(0, 7), (Bytes{0x01, 0x10, 0x00, 0x6F, 0x00, 0x06, 24}));
    EXPECT_EQ(WrittenData(7, 4), (Bytes{0x40, 0x80, 0, 0}));
    EXPECT_EQ(WrittenData(27, 4), (Bytes{0x3F, 0x00, 0, 0}));
    EXPECT_EQ(device_.Ao().block[CWioDevice::kAoInitial], 0.5f);
}

}  // namespace
}  // namespace kestrune
