// The simulator's config file: the line's own keys, then the device keys that are left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/DevSimOptions.h"
#include "sim/device/DeviceConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    kestrune::sim::DeviceOptions options;
    std::string error;
    if (!kestrune::sim::TakeLineConfigKeys("fuzz.cfg", text, options, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    kestrune::sim::DeviceConfig config;
    kestrune::sim::DeviceOverrides overrides;
    if (!kestrune::sim::ParseDeviceConfig(text, overrides, config, error) && error.empty())
        __builtin_trap();
    return 0;
}
