// Intel HEX files as the coprocessor loader reads them, checked whole before the device is
// touched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/IntelHex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrune::IntelHexImage image;
    size_t badLine = 0;
    std::string error;
    if (kestrune::ParseIntelHex(text, image, badLine, error) != kestrune::kHexOk && error.empty())
        __builtin_trap();  // every refusal says why
    return 0;
}
