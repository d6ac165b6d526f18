// Numbers as a technician types them into the calibration program's value dialogs, checked
// before anything is written to the device.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "calibration/ValueEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrune::SEntry entry = kestrune::ReadEntry(text);
    if (entry.value) {
        // An accepted number is one a register holds.
        if (!std::isfinite(*entry.value) ||
            std::fabs(*entry.value) > std::numeric_limits<float>::max() || !entry.problem.empty())
            __builtin_trap();
    } else if (entry.problem.empty()) {
        __builtin_trap();  // every refusal says why
    }
    return 0;
}
