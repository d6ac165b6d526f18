#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "modbus/ModbusLink.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SocatPair.h"

namespace kestrune {
namespace {

using test::ChildProcess;
using test::SocatPair;

struct SlaveForm {
    const char* name;
    const char* framer;
    int mode;
};

void PrintTo(const SlaveForm& form, std::ostream* os) {
    *os << form.name;
}

// Our master on one end of a socat pseudo-terminal pair, Debian's pymodbus serial slave on the
// other: both must agree on every frame of 2-byte items, in RTU and ASCII.
class PymodbusConformance : public ::testing::TestWithParam<SlaveForm> {
protected:
    void SetUp() override {
        ASSERT_TRUE(socat_.Ready()) << "socat did not create its links";
        const std::string& master = socat_.A();
        const std::string& slave = socat_.B();
        ASSERT_TRUE(pymodbus_.Start({"/usr/bin/python3", KESTRUNE_PYMODBUS_SLAVE, slave,
                                     GetParam().framer, "19200", "17"}));
        // The slave prints "ready", or "missing <package>" when a module it needs is
        // not installed: the failure names the package to add to scripts/bootstrap.sh.
        std::string line;
        while (pymodbus_.ReadLine(line, 10000) && line != "ready" && line.rfind("missing ", 0) != 0)
            line.clear();
        ASSERT_EQ(line, "ready") << "the pymodbus slave did not start: "
                                 << (line.empty() ? std::string("no output") : line);

        SCommSettings s;
        s.portName = master;
        s.baudIndex = 4;
        s.slaveAddress = 17;
        s.mode = GetParam().mode;
        s.responseTimeout = 1000;
        link_.SetSettings(s);
        ASSERT_TRUE(link_.Open());
    }
    void TearDown() override { link_.Close(); }

    SocatPair socat_;
    ChildProcess pymodbus_;
    CModbusLink link_;
};

TEST_P(PymodbusConformance, ReadsAndWritesOfWords) {
    std::array<uint16_t, 3> words{};
    ASSERT_TRUE(link_.ReadItems(10, 3, words.data(), 2));
    EXPECT_EQ(words, (std::array<uint16_t, 3>{0x100A, 0x100B, 0x100C}));

    const std::array<uint16_t, 2> written{0xBEEF, 0x0102};
    ASSERT_TRUE(link_.WriteItems(20, 2, written.data(), 2));
    std::array<uint16_t, 4> back{};
    ASSERT_TRUE(link_.ReadItems(19, 4, back.data(), 2));
    EXPECT_EQ(back, (std::array<uint16_t, 4>{0x1013, 0xBEEF, 0x0102, 0x1016}));
}

TEST_P(PymodbusConformance, ExceptionRepliesFail) {
    uint16_t word = 0x5555;
    EXPECT_FALSE(link_.ReadItems(150, 1, &word, 2));
    EXPECT_EQ(word, 0x5555);
    EXPECT_FALSE(link_.WriteItems(150, 1, &word, 2));
    // The link stays usable afterwards.
    ASSERT_TRUE(link_.ReadItems(0, 1, &word, 2));
    EXPECT_EQ(word, 0x1000);
}

TEST_P(PymodbusConformance, OpeningAgainReleasesTheFirstHold) {
    // The port is opened exclusively: the second open succeeds only because it closed the
    // first.
    ASSERT_TRUE(link_.Open());
    uint16_t word = 0;
    ASSERT_TRUE(link_.ReadItems(1, 1, &word, 2));
    EXPECT_EQ(word, 0x1001);
}

INSTANTIATE_TEST_SUITE_P(Framers, PymodbusConformance,
                         ::testing::Values(SlaveForm{"Rtu", "rtu", 1},
                                           SlaveForm{"Ascii", "ascii", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
