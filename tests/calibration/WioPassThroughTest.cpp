#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/WioDevice.h"
#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"
#include "sim/device/DeviceConfig.h"

namespace kestrune {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::IoFirmware;

// A wireless I/O client: the simulated device of family 3 with the coprocessor on the device
// side of its routing matrix, answering the microcontroller's settings commands too.
class Family3PassThrough : public ::testing::Test {
protected:
    void Start(const sim::IoClientConfig& io) {
        config_ = sim::DefaultDeviceConfig(3);
        config_.maintBaud = 9600;
        config_.io = io;
        device_ = std::make_unique<sim::Device>(config_);
        coproc_ = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(io));
        device_->AttachDeviceSide(coproc_);
        device_->AttachIoClient(coproc_);
        sim::RegisterSimScheme();
        line_.emplace(*device_);
        wio_.emplace(line_->Clock());
        ASSERT_TRUE(OpenForMicro());
    }
    void TearDown() override {
        if (wio_)
            wio_->Link().Close();
    }

    // The maintenance line at 9600 8N2, as the calibration program opens it for the 8N1
    // microcontroller.
    bool OpenForMicro() {
        SCommSettings s;
        s.portName = line_->PortName();
        s.baudIndex = 3;
        wio_->Link().SetSettings(s);
        return wio_->Link().OpenForMicro();
    }

    // One framed command to the microcontroller after a ping: the reply's payload (empty for
    // a bare acknowledgement), nothing on a refusal or silence.
    std::optional<Bytes> Command(uint8_t code, const Bytes& payload = {}) {
        auto hold = CModbusLink::LockPort();
        SerialTransport& port = *CModbusLink::PortHandle();
        port.Purge(true, true);
        const uint8_t ping = 0x80;
        uint8_t byte = 0;
        size_t got = 0;
        if (!port.Write(&ping, 1) || port.WaitForInput(1, 200) == 0 || !port.Read(&byte, 1, got) ||
            byte != 0x90)
            return std::nullopt;
        Bytes frame = {0x5A, code, static_cast<uint8_t>(payload.size()), 0};
        frame.insert(frame.end(), payload.begin(), payload.end());
        uint8_t sum = 0;
        for (uint8_t b : frame)
            sum = static_cast<uint8_t>(sum + b);
        frame.push_back(static_cast<uint8_t>(-sum));
        port.Write(frame.data(), frame.size());
        if (port.WaitForInput(1, 2000) == 0 || !port.Read(&byte, 1, got))
            return std::nullopt;
        if (byte == 0x90)
            return Bytes{};
        if (byte != 0x5A || port.WaitForInput(3, 200) < 3)
            return std::nullopt;
        uint8_t header[3];
        port.Read(header, 3, got);
        const size_t length = header[1] | header[2] << 8;
        Bytes rest(length + 1);
        if (port.WaitForInput(rest.size(), 1000) < rest.size())
            return std::nullopt;
        port.Read(rest.data(), rest.size(), got);
        rest.pop_back();
        return rest;
    }

    // Pass-through towards the device side at 9600 baud, then the Modbus link at the I/O
    // client's settings.
    void EnterPassThrough() {
        ASSERT_EQ(Command(0x09, {3, 50, 1, 0}), Bytes{});
        line_->Clock().SleepMs(100);
        SCommSettings s;
        s.portName = line_->PortName();
        s.baudIndex = config_.io.baudCode;
        s.dataBits = config_.io.dataBits;
        s.parity = config_.io.parity;
        s.stopBits = config_.io.stopBits;
        s.slaveAddress = config_.io.address;
        s.mode = config_.io.mode;
        s.responseTimeout = 3000;
        wio_->Link().SetSettings(s);
        ASSERT_TRUE(wio_->Link().Open());
    }

    // A 100 ms break ends pass-through; the port returns to the microcontroller's form.
    void LeavePassThrough() {
        {
            auto hold = CModbusLink::LockPort();
            CModbusLink::PortHandle()->SetBreak(true);
            line_->Clock().SleepMs(100);
            CModbusLink::PortHandle()->SetBreak(false);
        }
        ASSERT_TRUE(OpenForMicro());
        ASSERT_FALSE(device_->InPassThrough());
    }

    sim::DeviceConfig config_;
    std::unique_ptr<sim::Device> device_;
    std::shared_ptr<sim::Coprocessor> coproc_;
    std::optional<sim::VirtualDevice> line_;
    std::optional<CWioDevice> wio_;
};

TEST_F(Family3PassThrough, CurrentFirmwareRecordAgreesWithTheRegisters) {
    sim::IoClientConfig io;
    io.mode = 1;
    io.address = 5;
    Start(io);
    auto record = Command(0x0C);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 131u);
    EXPECT_EQ(std::string(record->begin() + 120, record->end()), "7730617-006");
    EXPECT_EQ((*record)[6] & 1, 0);

    EnterPassThrough();
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->RevisionNumber(), 6);
    ASSERT_TRUE(wio_->SetUnits(true));
    std::optional<uint16_t> delay;
    std::optional<int32_t> writes;
    ASSERT_TRUE(wio_->ReadTestValues(delay, writes));
    LeavePassThrough();

    record = Command(0x0C);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[6] & 1, 1);  // the units written over Modbus
    const int32_t count =
        (*record)[116] | (*record)[117] << 8 | (*record)[118] << 16 | (*record)[119] << 24;
    EXPECT_EQ(count, writes);

    // The current firmware takes the 11-byte write: ASCII at address 9 from now on.
    ASSERT_EQ(Command(0x0D, {3, 1, 0, 0, 0, 9, 1, 0, 0, 0, 0}), Bytes{});
    config_.io.mode = 0;
    config_.io.address = 9;
    EnterPassThrough();
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->Units(), CWioDevice::kEnglish);
}

TEST_F(Family3PassThrough, OlderFirmwareAnswersTheShortRecord) {
    sim::IoClientConfig io;
    io.firmware = IoFirmware::Older;
    io.revisionText = "7730617-005";
    io.mode = 0;
    io.dataBits = 0;  // ASCII, 7 data bits, even parity
    io.parity = 1;
    io.optionB = 1;
    Start(io);
    EXPECT_EQ(Command(0x0C), (Bytes{3, 0, 1, 0, 0, 192}));
    EXPECT_FALSE(Command(0x0D, {3, 1, 0, 0, 0, 192, 0, 0, 0, 0, 0}));  // refused: 6 bytes only

    EnterPassThrough();
    ASSERT_TRUE(wio_->ReadIdentity());
    EXPECT_EQ(wio_->RevisionText(), "7730617- 005");
    EXPECT_EQ(wio_->Units(), CWioDevice::kEnglish);
}

TEST_F(Family3PassThrough, BootLoaderIdentityAndNoModbus) {
    sim::IoClientConfig io;
    io.firmware = IoFirmware::BootLoader;
    io.mode = 1;
    Start(io);
    auto record = Command(0x0C);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::string(record->begin(), record->end()), "7730618-002");
    EnterPassThrough();
    EXPECT_FALSE(wio_->ReadIdentity());
}

}  // namespace
}  // namespace kestrune
