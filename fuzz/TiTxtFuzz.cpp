// TI-TXT firmware files as the loaders read them, and the check of a firmware file against the
// chip that runs before anything is erased.
#include <cstddef>
#include <cstdint>
#include <string>

#include "loaders/FirmwareCheck.h"
#include "formats/TiTxt.h"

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
    std::string why;
    if (!kestrune::CheckFirmwareImage(image, why) && why.empty())
        __builtin_trap();  // every refusal says why
    return 0;
}
