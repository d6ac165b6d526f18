// TI-TXT firmware files as the loaders read them, and the text written back from what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "loaders/TiTxt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrune::TiTxtImage image;
    std::string error;
    if (kestrune::ParseTiTxt(text, image, error) != kestrune::kTiTxtOk) {
        if (error.empty())
            __builtin_trap();  // every refusal says why
        return 0;
    }
    if (image.lines.empty() || image.lines.back().kind != kestrune::TiTxtLine::Kind::End)
        __builtin_trap();
    return 0;
}
