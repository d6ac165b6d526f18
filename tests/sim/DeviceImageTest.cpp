// The simulated radio's factory EEPROM checked by the utility's own radio image rules.

#include <gtest/gtest.h>

#include "device/RadioImage.h"
#include "sim/device/RadioImage.h"

namespace kestrune::sim {
namespace {

TEST(DeviceImageTest, FactoryImagePassesTheRulesOfItsFamily) {
    for (int family = 1; family <= 4; ++family) {
        SCOPED_TRACE(family);
        DeviceConfig config = DefaultDeviceConfig(family);
        const RadioEeprom image = FactoryRadioImage(config);
        EXPECT_EQ(kestrune::RadioImage::Validate(image, family - 1, ModbusCharacterBits(config.io)),
                  0);
        EXPECT_EQ(kestrune::RadioImage::VersionTenths(image), 67);
    }
    // An I/O client with a 10-bit Modbus character needs the radio's parity mode.
    DeviceConfig config = DefaultDeviceConfig(3);
    config.io.parity = 1;
    EXPECT_EQ(kestrune::RadioImage::Validate(FactoryRadioImage(config), 2,
                                             ModbusCharacterBits(config.io)),
              0);
    // A radio of another version carries it in its firmware text.
    config.radioVersion = "1.9";
    EXPECT_EQ(kestrune::RadioImage::VersionTenths(FactoryRadioImage(config)), 19);
}

}  // namespace
}  // namespace kestrune::sim
