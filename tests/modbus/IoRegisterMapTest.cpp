#include "modbus/IoRegisterMap.h"

#include <gtest/gtest.h>

#include "sim/coproc/IoRegisterMap.h"

namespace kestrune {
namespace {

// The simulated I/O client keeps its own copy of the map: every item the master's map names
// must have the same size there, so that a slip in either copy shows.
TEST(IoRegisterMap, AgreesWithTheSimulatedClientOnEveryNamedItem) {
    sim::IoRegisterMap simulated;
    ASSERT_FALSE(IoRegisters().empty());
    for (const IoRegister& item : IoRegisters()) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(simulated.Width(item.number), item.size) << "register " << item.number;
        EXPECT_EQ(FindIoRegister(item.number), &item);
    }
    EXPECT_EQ(FindIoRegister(2), nullptr);
}

TEST(IoRegisterMap, FormsOfNamedItemsAndOfTheRanges) {
    struct Case {
        uint16_t reg;
        IoItemClass readClass;
        size_t readSize;
        IoItemClass writeClass;
        size_t writeSize;
    };
    using C = IoItemClass;
    for (const Case& c : {
             Case{1, C::Text, 12, C::Float, 4},        // identity, read only
             Case{77, C::Long, 4, C::Float, 4},        // EEPROM writes, read only
             Case{78, C::Word, 2, C::Word, 2},         // response delay
             Case{83, C::Float, 4, C::Float, 4},       // AI 1 scaled input
             Case{91, C::Float, 4, C::Record, 8},      // AI 1 zero, written only
             Case{104, C::Record, 45, C::Record, 45},  // AI 1 calibration
             Case{136, C::Long, 4, C::Float, 4},       // unnamed: the test page's ranges
             Case{141, C::Byte, 1, C::Byte, 1},
             Case{144, C::Word, 2, C::Word, 2},  // option word
             Case{200, C::Byte, 1, C::Float, 4},
         }) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(IoReadForm(c.reg).itemClass, c.readClass);
        EXPECT_EQ(IoReadForm(c.reg).size, c.readSize);
        EXPECT_EQ(IoWriteForm(c.reg).itemClass, c.writeClass);
        EXPECT_EQ(IoWriteForm(c.reg).size, c.writeSize);
    }
}

}  // namespace
}  // namespace kestrune
