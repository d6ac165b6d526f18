/*
 * Each case is a syntactically valid TI-TXT text that is parsed and then judged by
 * CheckFirmwareImage. Only the text with code and all 32 vector bytes may pass; every other one
 * must be refused with a reason that contains the case's fragment.
 */
#include "loaders/FirmwareCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// The 32 bytes of the interrupt vectors, every one pointing at 0x1100.
std::string Vectors() {
    std::string text = "@FFE0\n";
    for (int i = 0; i < 16; ++i)
        text += "00 11 ";
    // The closing "\n" matters below: cutting the last four characters removes "11 \n", leaving 31
    // bytes and no byte at 0xFFFF.
    return text + "\n";
}

TEST(FirmwareCheck, AFileThatCouldNotRunOnTheChipIsRefusedWhole) {
    struct Case {
        const char* what;
        std::string text;
        const char* errorPart;  // nullptr: accepted
    };
    const Case cases[] = {
        {"code and vectors", "@1100\n31 40 00 0A\n" + Vectors() + "q\n", nullptr},
        {"only q", "q\n", "interrupt vectors"},
        {"an address, then q", "@1100\nq\n", "interrupt vectors"},
        {"no reset vector", "@1100\n31 40\n@FFE0\n" + std::string(30 * 3, ' ') + "\nq\n",
         "interrupt vectors"},
        {"vectors but the last",
         "@1100\n31 40\n" + Vectors().substr(0, Vectors().size() - 4) + "\nq\n",
         "0xFFFF is missing"},
        {"data only in RAM", "@0200\n01 02 03\nq\n", "line 2: address 0x0200 is outside"},
        {"RAM before the code", "@0200\n01\n@1100\n31 40\n" + Vectors() + "q\n", "0x0200"},
        {"the gap below the ROM", "@0A00\n01\n" + Vectors() + "q\n", "address 0x0A00"},
        {"past 0xFFFF", Vectors() + "01 02\nq\n", "runs past address 0xFFFF"},
        {"an address twice", "@1100\n31 40\n@1101\n41\n" + Vectors() + "q\n",
         "address 0x1101 is written twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiTxtImage image;
        std::string error;
        // Parsing must succeed, so each refusal comes from the image check and not from the
        // parser.
        ASSERT_EQ(ParseTiTxt(c.text, image, error), kTiTxtOk) << error;
        std::string why;
        // Expects a pass exactly when the case has no error fragment.
        EXPECT_EQ(CheckFirmwareImage(image, why), c.errorPart == nullptr) << why;
        if (c.errorPart) {
            EXPECT_NE(why.find(c.errorPart), std::string::npos) << why;
        }
    }
}

}  // namespace
}  // namespace kestrune
