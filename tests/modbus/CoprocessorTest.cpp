/*
 * Drives the simulated coprocessor one byte at a time through Feed and checks what it answers.
 * Feed spaces the characters one character time apart at the coprocessor's current UART settings.
 * It then advances the clock 100 ms so that a silence-ended frame completes and any delayed reply
 * reaches the Capture sink. The tests cover RTU and ASCII answers, dropped frames, exception
 * codes, the response delay, the revision-dependent option register, the boot loader's silence and
 * the settings record in its several lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/ModbusCodec.h"
#include "sim/coproc/Coprocessor.h"

namespace kestrune::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Keeps every byte the coprocessor sends, and the not-before time of the last send, so a test can
// check when a reply was scheduled.
struct Capture : ByteSink {
    void Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) override {
        bytes.insert(bytes.end(), data, data + count);
        atUs = notBeforeUs;
    }
    Bytes bytes;
    uint64_t atUs = 0;
};

// Plays bytes into the coprocessor one character time apart and returns what it answered.
Capture Feed(Coprocessor& coproc, const Bytes& bytes, uint64_t startUs = 1'000'000) {
    Capture out;
    const LineSettings s = coproc.UartSettings();
    // For example, at 9600 baud with 10 bits per character this is 1,000,000 × 10 / 9600 = 1041
    // µs.
    const uint64_t charUs = uint64_t{BitsPerCharacter(s)} * 1'000'000 / s.baudRate;
    uint64_t t = startUs;
    for (uint8_t b : bytes)
        coproc.OnCharacter(b, t += charUs, out);
    coproc.AdvanceTo(t + 100'000, out);
    return out;
}

Capture Feed(Coprocessor& coproc, const std::string& text, uint64_t startUs = 1'000'000) {
    return Feed(coproc, Bytes(text.begin(), text.end()), startUs);
}

Bytes WithCrc(Bytes frame) {
    modbus::AppendCrc(frame);
    return frame;
}

TEST(Coprocessor, RtuReadOfTheIdentity) {
    Coprocessor coproc;
    // Reads register 1 with count 1 using function 0x04.
    Capture out = Feed(coproc, WithCrc({0x01, 0x04, 0x00, 0x01, 0x00, 0x01}));
    std::string identity = "7730617- 006";
    Bytes expected = {0x01, 0x04, 12};
    // The 12-byte identity item comes back reversed as one item, in the register map's form with a
    // space after the dash.
    expected.insert(expected.end(), identity.rbegin(), identity.rend());
    EXPECT_EQ(out.bytes, WithCrc(expected));
}

TEST(Coprocessor, AnswersOnlySoundFramesForItsAddress) {
    Coprocessor coproc;
    Bytes badCrc = WithCrc({0x01, 0x04, 0x00, 0x4E, 0x00, 0x01});
    // Index 7 is the CRC's high byte, so flipping one bit spoils the check.
    badCrc[7] ^= 0x40;
    EXPECT_TRUE(Feed(coproc, badCrc).bytes.empty());
    EXPECT_TRUE(Feed(coproc, WithCrc({0x02, 0x04, 0x00, 0x4E, 0x00, 0x01})).bytes.empty());
    // The check byte is FB, while this body sums to FA.
    EXPECT_TRUE(Feed(coproc, std::string(":010300010001FB\r\n")).bytes.empty());
    EXPECT_EQ(coproc.Dropped(), 3u);
    EXPECT_EQ(coproc.Answered(), 0u);

    // A fragment followed by silence does not spoil the next request.
    Feed(coproc, Bytes{0x01, 0x04, 0x00});
    EXPECT_EQ(Feed(coproc, WithCrc({0x01, 0x04, 0x00, 0x4E, 0x00, 0x01})).bytes,
              WithCrc({0x01, 0x04, 0x02, 0x00, 0x05}));
    // Nor does one cut by a break, even when the request follows at once.
    Capture ignored;
    // One byte arrives, then a break starts 100 µs later and ends at 5,000,500 µs.
    coproc.OnCharacter(0x01, 5'000'000, ignored);
    coproc.OnBreak(true, 5'000'100, ignored);
    coproc.OnBreak(false, 5'000'500, ignored);
    // Passing the same start time means the request follows the break with no added idle gap.
    EXPECT_EQ(Feed(coproc, WithCrc({0x01, 0x04, 0x00, 0x4E, 0x00, 0x01}), 5'000'000).bytes,
              WithCrc({0x01, 0x04, 0x02, 0x00, 0x05}));
}

TEST(Coprocessor, ExceptionReplies) {
    struct Case {
        const char* what;
        Bytes request;
        Bytes reply;
    };
    // Exception replies set bit 0x80 on the function. The codes are 1 for an illegal function, 2
    // for an illegal address and 3 for an illegal value.
    const Case cases[] = {
        {"unknown register", WithCrc({0x01, 0x04, 0x00, 0xC8, 0x00, 0x01}),
         WithCrc({0x01, 0x84, 0x02})},
        {"range past the map", WithCrc({0x01, 0x04, 0x00, 0x77, 0x00, 0x05}),
         WithCrc({0x01, 0x84, 0x02})},
        {"read function of ASCII in RTU", WithCrc({0x01, 0x03, 0x00, 0x01, 0x00, 0x01}),
         WithCrc({0x01, 0x83, 0x01})},
        {"read-only register written",
         WithCrc({0x01, 0x10, 0x00, 0x4D, 0x00, 0x01, 0x04, 0, 0, 0, 1}),
         WithCrc({0x01, 0x90, 0x02})},
        {"data that does not fill the items",
         WithCrc({0x01, 0x10, 0x00, 0x4E, 0x00, 0x01, 0x04, 0, 0, 0, 1}),
         WithCrc({0x01, 0x90, 0x03})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Coprocessor coproc;
        EXPECT_EQ(Feed(coproc, c.request).bytes, c.reply);
    }
}

TEST(Coprocessor, AsciiFramesAndResponseDelay) {
    CoprocConfig config;
    config.mode = 0;
    config.dataBits = 0;
    config.parity = 1;
    // The requests below are ASCII frames and are answered, so this configuration makes the
    // coprocessor use ASCII framing.
    Coprocessor coproc(config);
    // Write a response delay of 40 ms, then read it back.
    Capture write =
        Feed(coproc, modbus::AsciiFrame({0x01, 0x10, 0x00, 0x4E, 0x00, 0x01, 0x02, 0x00, 0x28}));
    EXPECT_EQ(std::string(write.bytes.begin(), write.bytes.end()),
              modbus::AsciiFrame({0x01, 0x10, 0x00, 0x4E, 0x00, 0x01}));
    const uint64_t sentUs = 1'000'000;
    Capture read = Feed(coproc, modbus::BuildAsciiRead(1, 78, 1), sentUs);
    // 0x0028 is 40, and the LRC is the two's complement of 01+03+02+00+28 = 0x2E, which is 0xD2.
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), ":0103020028D2\r\n");
    // The reply is held back by at least the 40 ms response delay just written.
    EXPECT_GE(read.atUs, sentUs + 40'000);
    // Lower-case digits are accepted.
    EXPECT_EQ(Feed(coproc, std::string(":010300010001fa\r\n")).bytes.size(), 2u * 16 + 3);
}

TEST(Coprocessor, RevisionDecidesTheOptionWord) {
    for (auto [text, present] : {std::pair{"7730617-004", false}, std::pair{"7730617-005", true},
                                 std::pair{"7730617-  4", false}}) {
        SCOPED_TRACE(text);
        CoprocConfig config;
        config.firmware = CoprocFirmware::Older;
        config.revisionText = text;
        Coprocessor coproc(config);
        Bytes reply = Feed(coproc, WithCrc({0x01, 0x04, 0x00, 0x90, 0x00, 0x01})).bytes;
        ASSERT_GE(reply.size(), 2u);
        // 0x04 is a normal reply and 0x84 an exception. Only the "-005" text gets the register
        // 0x90 answered.
        EXPECT_EQ(reply[1], present ? 0x04 : 0x84);
    }
}

TEST(Coprocessor, BootLoaderIsSilentAndRefusesSettings) {
    CoprocConfig config;
    config.firmware = CoprocFirmware::BootLoader;
    Coprocessor coproc(config);
    EXPECT_TRUE(Feed(coproc, WithCrc({0x01, 0x04, 0x00, 0x01, 0x00, 0x01})).bytes.empty());
    auto record = coproc.ReadSettingsRecord();
    ASSERT_TRUE(record);
    // The boot loader's record is its own revision text.
    EXPECT_EQ(std::string(record->begin(), record->end()), "7730618-002");
    const uint8_t settings[6] = {3, 1, 0, 1, 0, 1};
    EXPECT_FALSE(coproc.WriteSettingsRecord(settings, 6));
}

TEST(Coprocessor, SettingsRecordFormsAgreeWithTheRegisters) {
    CoprocConfig config;
    config.optionA = 0x01;
    config.optionB = 0x02;
    config.eepromWrites = 0x01020304;
    Coprocessor coproc(config);
    auto record = coproc.ReadSettingsRecord();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 131u);
    EXPECT_EQ(Bytes(record->begin(), record->begin() + 8), (Bytes{3, 1, 0, 1, 0, 1, 0x01, 0x02}));
    // The EEPROM write count sits at offsets 116 to 119, least significant byte first.
    EXPECT_EQ(Bytes(record->begin() + 116, record->begin() + 120), (Bytes{4, 3, 2, 1}));
    // The 11-character revision text fills offsets 120 to 130, giving 131 bytes.
    EXPECT_EQ(std::string(record->begin() + 120, record->end()), "7730617-006");

    // An 11-byte write moves the Modbus interface to ASCII 7E1 at 19200, address 9, clears the
    // units flag and counts an EEPROM write.
    const uint8_t write[11] = {4, 0, 1, 0, 0, 9, 0x00, 0x02, 0x10, 0x00, 7};
    ASSERT_TRUE(coproc.WriteSettingsRecord(write, 11));
    EXPECT_EQ(coproc.UartSettings(), (LineSettings{19200, 7, Parity::Even, StopBits::One}));
    EXPECT_EQ(coproc.Registers().OptionWord(), 0x0200);
    Capture count = Feed(coproc, modbus::BuildAsciiRead(9, 77, 1));
    // Register 77 is the write count: 0x01020304 plus this one write gives 0x01020305.
    EXPECT_EQ(std::string(count.bytes.begin(), count.bytes.end()),
              modbus::AsciiFrame({0x09, 0x03, 0x04, 0x01, 0x02, 0x03, 0x05}));
    const uint8_t bad[6] = {8, 1, 0, 1, 0, 1};
    // A first byte of 8 is refused.
    EXPECT_FALSE(coproc.WriteSettingsRecord(bad, 6));

    coproc.SetFirmware(CoprocFirmware::Older);
    // On Older firmware the record is 6 bytes long, and only a 6-byte write is accepted.
    EXPECT_EQ(coproc.ReadSettingsRecord()->size(), 6u);
    EXPECT_FALSE(coproc.WriteSettingsRecord(write, 11));
    EXPECT_TRUE(coproc.WriteSettingsRecord(write, 6));
}

}  // namespace
}  // namespace kestrune::sim
