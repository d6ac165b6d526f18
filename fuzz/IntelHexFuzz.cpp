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
    if (kestrune::ParseIntelHex(text, image, badLine, error) != kestrune::kHexOk) {
        if (error.empty() || !image.lines.empty())
            __builtin_trap();  // every refusal says why, and hands nothing on
        return 0;
    }
    // What is accepted is what the boot loader can take whole: records it reads, the end record
    // last, and a program for the coprocessor.
    if (image.lines.empty() || image.lines.back().compare(7, 2, "01") != 0 ||
        image.programBytes == 0 || image.programBytes > image.dataBytes)
        __builtin_trap();
    for (const std::string& line : image.lines) {
        if (line.size() < 11 || line.size() > kestrune::kHexMaxLineLength || line[0] != ':')
            __builtin_trap();
    }
    return 0;
}
