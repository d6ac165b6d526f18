#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CalibrationFixtures.h"
#include "calibration/CommProfile.h"
#include "calibration/MicroCommands.h"
#include "calibration/WioConnection.h"
#include "sim/device/Device.h"

namespace kestrune {
namespace {

using test::RecordingBoxes;
using test::RecordingStatus;

// Simulated devices on in-process lines that share one virtual clock, the calibration
// program's device and connection on that clock, and a profile in memory.
class ConnectionBench : public ::testing::Test {
protected:
    struct Unit {
        sim::Device* device = nullptr;
        std::shared_ptr<sim::Coprocessor> coproc;
        std::unique_ptr<sim::VirtualDevice> line;
    };

    ConnectionBench()
        : wio_(clock_),
          status_(statusLine_, boxes_, [this] { return wio_.Link().GetSettings().portName; }),
          connection_(
              wio_, profile_, status_, [this] { return ports_; }, clock_) {
        sim::RegisterSimScheme();
    }
    ~ConnectionBench() override { wio_.Link().Close(); }

    // A device of the family at maintBaud; family 3 carries the I/O client with io.
    Unit& AddDevice(int family, uint32_t maintBaud, const sim::IoClientConfig& io = {}) {
        sim::DeviceConfig config = sim::DefaultDeviceConfig(family);
        config.maintBaud = maintBaud;
        config.io = io;
        auto device = std::make_unique<sim::Device>(config);
        Unit unit;
        unit.device = device.get();
        if (family == 3) {
            unit.coproc = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(io));
            device->AttachDeviceSide(unit.coproc);
            device->AttachIoClient(unit.coproc);
        }
        unit.line = std::make_unique<sim::VirtualDevice>(std::move(device), &clock_);
        ports_.push_back(unit.line->PortName() + ":");
        units_.push_back(std::move(unit));
        return units_.back();
    }

    // The stored settings: port, baud code, AutoBaud, AutoPort.
    void Store(const std::string& port, int baudCode, int autoBaud = 1, int autoPort = 0) {
        SCommSettings s = LoadCommSettings(profile_);
        s.portName = port;
        s.baudIndex = baudCode;
        s.autoBaud = autoBaud;
        s.autoPort = autoPort;
        SaveCommSettings(profile_, s);
    }
    SCommSettings Stored() const { return LoadCommSettings(profile_); }

    // The microcontroller answers a ping on the port at the rate (8N2).
    bool MicroAnswers(const std::string& port, int baudCode) {
        SCommSettings s;
        s.portName = port;
        s.baudIndex = baudCode;
        wio_.Link().SetSettings(s);
        if (!wio_.Link().OpenForMicro())
            return false;
        auto hold = CModbusLink::LockPort();
        return MicroCommands(*CModbusLink::PortHandle(), clock_).Ping();
    }

    static sim::IoClientConfig Io(uint8_t baudCode) {
        sim::IoClientConfig io;
        io.baudCode = baudCode;
        io.mode = 1;
        io.address = 7;
        return io;
    }

    VirtualClock clock_;
    MemoryProfile profile_;
    RecordingStatus statusLine_;
    RecordingBoxes boxes_;
    CWioDevice wio_;
    CalStatus status_;
    std::vector<std::string> ports_;
    std::deque<Unit> units_;  // references stay valid as units are added
    CWioConnection connection_;
};

TEST_F(ConnectionBench, BaudSearchStartsAt9600FindsTheDeviceAndSavesTheRate) {
    Unit& unit = AddDevice(3, 19200, Io(4));
    Store(unit.line->PortName(), 5);  // 38400 stored
    EXPECT_EQ(connection_.Connect(), ConnectCode::Connected);

    const std::string port = unit.line->PortName();
    const auto& texts = statusLine_.texts;
    const std::vector<std::string> expected = {
        "Connecting...", "Trying " + port + " at baud rate 38400",
        "Trying " + port + " at baud rate 9600", "Trying " + port + " at baud rate 19200",
        "Connected on " + port};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(Stored().baudIndex, 4);
    // The I/O client's format and address were taken into the profile too.
    EXPECT_EQ(Stored().slaveAddress, 7);
    EXPECT_EQ(Stored().mode, 1);
    // The link now speaks Modbus to the I/O client, whose identity was read.
    EXPECT_EQ(wio_.RevisionNumber(), 6);
    EXPECT_EQ(wio_.Units(), CWioDevice::kMetric);
    EXPECT_TRUE(unit.device->InPassThrough());
    EXPECT_TRUE(wio_.ReadAiInfo(0));
}

TEST_F(ConnectionBench, ExitBreakEndsPassThroughAndTheMicroAnswersAgain) {
    Unit& unit = AddDevice(3, 9600, Io(3));
    Store(unit.line->PortName(), 3);
    ASSERT_EQ(connection_.Connect(), ConnectCode::Connected);
    ASSERT_TRUE(unit.device->InPassThrough());
    connection_.Exit();
    EXPECT_FALSE(unit.device->InPassThrough());
    EXPECT_EQ(unit.device->LastPassThroughExit(), sim::Device::PassThroughExit::Break);
    EXPECT_EQ(statusLine_.Last(), "Connected on " + unit.line->PortName());
    EXPECT_EQ(CModbusLink::PortHandle(), nullptr);
    connection_.Exit();  // no port: the break cannot be sent
    EXPECT_EQ(statusLine_.Last(), "ERROR-Communication Link Failed");
    EXPECT_TRUE(MicroAnswers(unit.line->PortName(), 3));
}

struct OtherFamily {
    int family;
    int autoPort;
    ConnectCode code;
};

void PrintTo(const OtherFamily& c, std::ostream* os) {
    *os << "family " << c.family << (c.autoPort ? " with AutoPort" : "");
}

class NotAnIoClient : public ConnectionBench, public ::testing::WithParamInterface<OtherFamily> {};

TEST_P(NotAnIoClient, IsNotDetected) {
    const OtherFamily& p = GetParam();
    Unit& first = AddDevice(p.family, 9600);
    AddDevice(p.family, 9600);  // a second port, tried only with AutoPort
    Store(first.line->PortName(), 3, 1, p.autoPort);
    EXPECT_EQ(connection_.Connect(), p.code);
    EXPECT_EQ(statusLine_.Last(), "ERROR-Device Not Detected");
    EXPECT_EQ(connection_.StatusBytes()[2], p.family);
    EXPECT_EQ(CModbusLink::PortHandle(), nullptr);  // a failed connection closes the port
    const bool triedSecond =
        std::any_of(statusLine_.texts.begin(), statusLine_.texts.end(),
                    [&](const auto& t) { return t.find(ports_[1]) != std::string::npos; });
    EXPECT_EQ(triedSecond, p.autoPort == 1);
}

INSTANTIATE_TEST_SUITE_P(Families, NotAnIoClient,
                         ::testing::Values(OtherFamily{2, 0, ConnectCode::NotIoClient},
                                           OtherFamily{4, 0, ConnectCode::NotIoClient},
                                           OtherFamily{2, 1, ConnectCode::NoAnswer},
                                           OtherFamily{4, 1, ConnectCode::NoAnswer}));

TEST_F(ConnectionBench, IoClientAtAnotherRateIsReachedAfterMovingTheMaintenancePort) {
    Unit& unit = AddDevice(3, 9600, Io(4));  // Modbus at 19200, maintenance at 9600
    Store(unit.line->PortName(), 3);
    EXPECT_EQ(connection_.Connect(), ConnectCode::Connected);
    EXPECT_EQ(unit.device->MaintBaud(), 19200u);
    EXPECT_EQ(Stored().baudIndex, 4);
    EXPECT_EQ(statusLine_.Last(), "Connected on " + unit.line->PortName());
    // The second attempt began at the old rate, failed the ping there and searched.
    const std::string port = unit.line->PortName();
    const auto& t = statusLine_.texts;
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[1], "Trying " + port + " at baud rate 9600");  // first attempt
    EXPECT_EQ(t[2], "Trying " + port + " at baud rate 9600");  // second, stored R's rate
    EXPECT_EQ(t[3], "Trying " + port + " at baud rate 9600");  // its search starts at 9600
    EXPECT_EQ(t[4], "Trying " + port + " at baud rate 19200");
    EXPECT_EQ(wio_.Link().GetSettings().baudIndex, 4);
    EXPECT_TRUE(wio_.ReadAiInfo(1));
}

TEST_F(ConnectionBench, PortSearchSavesThePortFound) {
    AddDevice(2, 9600);
    Unit& io = AddDevice(3, 9600, Io(3));
    Store("sim:no-such-port", 3, 1, 1);
    EXPECT_EQ(connection_.Connect(), ConnectCode::Connected);
    EXPECT_EQ(Stored().portName, io.line->PortName() + ":");
    EXPECT_EQ(statusLine_.Last(), "Connected on " + io.line->PortName() + ":");
}

struct FirstPortOnly {
    const char* name;
    int autoBaud;
    bool silentDevice;  // else the port does not exist
    ConnectCode code;
    const char* status;  // "%s" stands for the port
};

void PrintTo(const FirstPortOnly& c, std::ostream* os) {
    *os << c.name;
}

class WithoutPortSearch : public ConnectionBench,
                          public ::testing::WithParamInterface<FirstPortOnly> {};

// With AutoPort off the first port's own failure is shown; with AutoPort on and no device
// anywhere the search ends "ERROR-Device Not Detected".
TEST_P(WithoutPortSearch, ShowsTheFirstPortsOwnFailure) {
    const FirstPortOnly& p = GetParam();
    std::string port = "sim:absent";
    if (p.silentDevice)
        port = AddDevice(1, 1200).line->PortName();  // answers at no rate the search reaches
    Store(port, 3, p.autoBaud, 0);
    const ConnectCode code = connection_.Connect();
    std::string expected = p.status;
    if (auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, port);
    EXPECT_EQ(statusLine_.Last(), expected);
    EXPECT_EQ(code, p.code);

    // The same with AutoPort on and nothing else to find.
    statusLine_.texts.clear();
    Store(port, 3, p.autoBaud, 1);
    ports_ = {"sim:also-absent:"};
    EXPECT_EQ(connection_.Connect(), ConnectCode::NoAnswer);
    EXPECT_EQ(statusLine_.Last(), "ERROR-Device Not Detected");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutPortSearch,
    ::testing::Values(FirstPortOnly{"Absent", 1, false, ConnectCode::CannotOpen,
                                    "ERROR-Cannot open %s"},
                      FirstPortOnly{"SilentNoBaudSearch", 0, true, ConnectCode::NoAnswer,
                                    "ERROR-Device Not Detected"}),
    [](const auto& info) { return std::string(info.param.name); });

// With AutoPort on, a port where a wireless I/O client answered ends the search with its own
// result: a client at another Modbus rate is reached after the maintenance port is moved, and
// a client whose settings cannot be read says so. Without a stored port the ports found are
// searched, and with none the status says how to choose one.
struct SearchCase {
    const char* name;
    bool stored;             // a port is stored: the first unit's, or an absent one
    std::vector<int> units;  // per listed port: 0 none, 3 the client, 2 or 4 others
    int clientBaud;          // the client's Modbus baud code (maintenance at 9600)
    bool refuseSettings;     // the device refuses command 0x0C
    ConnectCode code;
    std::string status;  // "%s" stands for the port of the client
    bool portSaved;      // a port is stored afterwards (the client's, if any)
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class PortSearch : public ConnectionBench, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PortSearch, EndsWhereTheClientAnswered) {
    const SearchCase& p = GetParam();
    std::string clientPort;
    for (int family : p.units) {
        if (family == 0) {
            ports_.push_back("sim:absent-" + std::to_string(ports_.size()) + ":");
            continue;
        }
        Unit& unit = AddDevice(family, 9600, Io(static_cast<uint8_t>(p.clientBaud)));
        if (family == 3) {
            clientPort = ports_.back();
            if (p.refuseSettings)
                unit.device->SetRefusal(0x0C, 0xA0);
        }
    }
    if (p.stored)
        Store(ports_.front(), 3, 1, 1);
    else
        profile_.WriteProfileInt("Communication", "AutoPort", 0);  // no port: searched anyway
    EXPECT_EQ(connection_.Connect(), p.code);
    std::string status = p.status;
    if (auto at = status.find("%s"); at != std::string::npos)
        status.replace(at, 2, clientPort);
    EXPECT_EQ(statusLine_.Last(), status);
    EXPECT_EQ(HasStoredPort(profile_), p.stored || p.portSaved);
    if (p.portSaved && !clientPort.empty()) {
        EXPECT_EQ(Stored().portName, clientPort);
    }
    if (p.code == ConnectCode::Connected) {
        EXPECT_TRUE(wio_.ReadAiInfo(0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortSearch,
    ::testing::Values(SearchCase{"ClientAtAnotherRateFirst",
                                 true,
                                 {3, 2},
                                 4,
                                 false,
                                 ConnectCode::Connected,
                                 "Connected on %s",
                                 true},
                      SearchCase{"ClientAtAnotherRateFoundBySearch",
                                 true,
                                 {0, 2, 3},
                                 4,
                                 false,
                                 ConnectCode::Connected,
                                 "Connected on %s",
                                 true},
                      SearchCase{"ClientSettingsRefusedFirst",
                                 true,
                                 {3, 2},
                                 3,
                                 true,
                                 ConnectCode::ModbusFailed,
                                 "ERROR-Modbus Query Failed",
                                 true},
                      SearchCase{"NoPortStoredClientFound",
                                 false,
                                 {2, 3},
                                 3,
                                 false,
                                 ConnectCode::Connected,
                                 "Connected on %s",
                                 true},
                      // The one port found is tried (its rate found and kept): no client there.
                      SearchCase{"NoPortStoredNoClient",
                                 false,
                                 {2},
                                 3,
                                 false,
                                 ConnectCode::NotIoClient,
                                 std::string("ERROR-Device Not Detected. ") + kNoPortChosenText,
                                 true},
                      SearchCase{"NoPortStoredNoPorts",
                                 false,
                                 {},
                                 3,
                                 false,
                                 ConnectCode::NoAnswer,
                                 kNoPortChosenText,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection that fails once the device was asked for pass-through ends the pass-through
// before it closes the port: the device's microcontroller answers again at once, rather than
// after the pass-through's 28 s of silence.
TEST_F(ConnectionBench, FailureAfterThePassThroughWasAskedForEndsIt) {
    struct Case {
        const char* name;
        std::function<void(Unit&)> fault;
        ConnectCode code;
    };
    const Case cases[] = {
        // The I/O client's settings come from the microcontroller, but nothing answers Modbus
        // on the device side: the identity read fails.
        {"IoClientSilent", [](Unit& u) { u.device->AttachDeviceSide(nullptr); },
         ConnectCode::ModbusFailed},
        // The device passes the line through, but its acknowledgement is lost: to the host, the
        // 0x90 of the ping (1 byte), the status reply (8), the I/O client settings reply (136),
        // the 0x90 of the ping before the pass-through command (1), then the acknowledgement.
        {"AcknowledgementLost",
         [](Unit& u) {
             sim::LineFaults faults;
             ASSERT_EQ(sim::ParseLineFault("lose:to-host:147", faults), "");
             u.line->Line().SetFaults(faults);
         },
         ConnectCode::PassThroughFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit& unit = AddDevice(3, 9600, Io(3));
        Store(unit.line->PortName(), 3, 0);
        c.fault(unit);
        EXPECT_EQ(connection_.ConnectDevice(Stored()), c.code);
        EXPECT_EQ(unit.device->LastPassThroughExit(), sim::Device::PassThroughExit::Break);
        EXPECT_FALSE(unit.device->InPassThrough());
        EXPECT_TRUE(MicroAnswers(unit.line->PortName(), 3));
        wio_.Link().Close();
    }
}

TEST_F(ConnectionBench, DeviceThatStopsAnsweringStatusGivesItsText) {
    Unit& unit = AddDevice(3, 9600, Io(3));
    unit.device->SetRefusal(0x0B, 0xA0);
    Store(unit.line->PortName(), 3);
    EXPECT_EQ(connection_.Connect(), ConnectCode::StatusFailed);
    EXPECT_EQ(statusLine_.Last(), "ERROR-Read Device Status Failed");
}

}  // namespace
}  // namespace kestrune
