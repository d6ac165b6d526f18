/*
 * Tests the radio configuration form: how the firmware version, product family and user level
 * decide which controls are enabled, shown or coloured, and how edits merge into the device
 * record's cached image. Fixture builds a device record with a chosen family and image, shows the
 * image in the form and refreshes the controls before any check. The cases cover version-gated
 * fields, baud and mode bytes outside the known lists, RS-485 and parity conflicts, labels that
 * follow their fields, and hex text entry with caret handling.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/DeviceRecord.h"
#include "radio/RadioConfigForm.h"

namespace kestrune::radio {
namespace {

// Seven key bytes, used both to build the default image and as the expected key text.
constexpr RadioKey kKey{0x4B, 0x45, 0x53, 0x54, 0x52, 0x55, 0x4E};

// A plausible radio image of the given firmware version.
RadioBytes Image(const char* version = "6.7") {
    // Starting from the defaults for kKey means the key field shows kKey until it is edited.
    RadioBytes image = RadioImage::Defaults(kKey);
    // Copies three characters with no terminator; every version passed here is exactly three
    // characters long.
    std::memcpy(&image[radio_offset::kVersion], version, 3);
    image[0x7F] = 0xE3;  // RS-485 DE on, as the RS-485 products need
    image[0xC6] = 0x00;  // enhanced API enabled, its three options off
    return image;
}

struct Fixture {
    // Tests count families from 1, while the record takes a zero-based index. Showing the image
    // fills the form values, and refreshing computes the page state the tests read.
    explicit Fixture(const RadioBytes& image, int family = 1) : device(kKey), form(device) {
        device.SetFamilyIndex(family - 1);
        device.SetRadioImage(image);
        form.ShowImage();
        form.RefreshControls();
    }
    DeviceRecord device;
    RadioConfigForm form;
};

TEST(RadioForm, VersionDecidesWhichFieldsApplyAndWhatTheMergeTakes) {
    struct Case {
        const char* version;
        bool beacon;  // One Beacon Mode and Client Auto RF Channel
        bool api;     // 0xC0, 0xC1
        bool enhanced;
    };
    // Ordered by version: 1.5 takes none of the gated fields, 2.0 adds the beacon fields, 6.3 the
    // API bytes, and 6.7 the enhanced options.
    const Case cases[] = {
        {"1.5", false, false, false},
        {"2.0", true, false, false},
        {"6.3", true, true, false},
        {"6.7", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Fixture f(Image(c.version));
        const PageState& s = f.form.State();
        EXPECT_EQ(s.Of(id::kOneBeacon).enabled, c.beacon);
        EXPECT_EQ(s.Of(id::kClientAutoRf).enabled, c.beacon);
        EXPECT_EQ(s.Of(id::kClientAutoRfLabel).enabled, c.beacon);
        EXPECT_EQ(s.Of(id::kProtocolStatus).enabled, c.api);
        EXPECT_EQ(s.Of(id::kEnhancedReceive).enabled, c.enhanced);
        EXPECT_TRUE(s.valid) << (s.problems.empty() ? "" : s.problems[0]);

        const RadioBytes before = f.device.RadioImageBytes();
        f.form.Values().Set(id::kOneBeacon, 1);
        f.form.Values().Set(id::kClientAutoRf, 1);
        f.form.Values().Set(id::kReceiveApi, 1);
        f.form.Values().Set(id::kTransmitApi, 1);
        f.form.Values().Set(id::kNetworkId, 77);
        // IsEdited merges the values through the image, which drops fields this version does not
        // take; network id 77 keeps the result true in every case.
        EXPECT_TRUE(f.form.IsEdited());
        EXPECT_EQ(f.device.RadioImageBytes(), before);  // IsEdited leaves the cache alone
        // The form now shows what the merge kept.
        EXPECT_EQ(f.form.Values().Get(id::kOneBeacon), c.beacon ? 1 : 0);
        EXPECT_EQ(f.form.Values().Get(id::kClientAutoRf), c.beacon ? 1 : 0);
        // The refused fields are set again because the merge in IsEdited cleared them, so
        // StoreEdits has to drop them on its own.
        f.form.Values().Set(id::kOneBeacon, 1);
        f.form.Values().Set(id::kClientAutoRf, 1);
        f.form.Values().Set(id::kReceiveApi, 1);
        f.form.Values().Set(id::kTransmitApi, 1);
        f.form.StoreEdits();
        const RadioBytes& after = f.device.RadioImageBytes();
        EXPECT_EQ(after[0x76], 77);
        // Bit 0x80 of 0x45 and bit 0x08 of 0x56 carry the two beacon fields; 0xC1 equals 0xE3 only
        // on versions that take the API fields.
        EXPECT_EQ((after[0x45] & 0x80) != 0, c.beacon);
        EXPECT_EQ((after[0x56] & 0x08) != 0, c.beacon);
        EXPECT_EQ(after[0xC1] == 0xE3, c.api);
        EXPECT_EQ((after[0xC6] & 0x02) != 0, c.enhanced);
    }
}

// On a 1.5 radio the merge drops One Beacon Mode, so the only change is no edit at all and the
// value goes back to 0.
TEST(RadioForm, AnEditTheMergeRefusesIsNotAnEdit) {
    Fixture f(Image("1.5"));
    f.form.Values().Set(id::kOneBeacon, 1);
    EXPECT_FALSE(f.form.IsEdited());
    EXPECT_EQ(f.form.Values().Get(id::kOneBeacon), 0);
}

TEST(RadioForm, BaudRatesShownButRefused) {
    struct Case {
        int index;
        uint8_t code;
        bool refused;
    };
    // Each form index maps to one code byte at 0x42; indexes 4 and 6 are listed and stored but
    // refused, and RefreshControls returns true when it finds such a problem.
    for (const Case& c : {Case{3, 0xE8, false}, Case{4, 0xF0, true}, Case{5, 0xF4, false},
                          Case{6, 0xF8, true}, Case{9, 0xFE, false}}) {
        SCOPED_TRACE(c.index);
        Fixture f(Image());
        f.form.Values().Set(id::kBaud, c.index);
        EXPECT_EQ(f.form.RefreshControls(), c.refused);
        EXPECT_EQ(f.form.State().Of(id::kBaud).colour,
                  c.refused ? Colour::RedText : Colour::Normal);
        RadioBytes stored = f.device.RadioImageBytes();
        StoreValuesInto(f.form.Values(), stored);
        EXPECT_EQ(stored[0x42], c.code);
    }
    RadioBytes unknown = Image();
    // 0x11 is in no baud list, so the combo has no selection (-1), gets a red background and makes
    // the page invalid.
    unknown[0x42] = 0x11;
    Fixture f(unknown);
    EXPECT_EQ(f.form.Values().Get(id::kBaud), -1);
    EXPECT_EQ(f.form.State().Of(id::kBaud).colour, Colour::RedBackground);
    EXPECT_FALSE(f.form.State().valid);
}

TEST(RadioForm, Rs485ProductsNeedDeModeEvenForTheRestrictedUser) {
    RadioBytes image = Image();
    image[0x7F] = 0xFF;  // DE off
    for (int family = 1; family <= 4; ++family) {
        for (bool restricted : {false, true}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " restricted " << restricted);
            // EvaluateImage builds the page state from the image alone, with no form. Families 2
            // to 4 are treated as RS-485 products: with DE off they are invalid, and the DE
            // control stays enabled even for a restricted user.
            const PageState s = EvaluateImage(image, family - 1, family == 3 ? 10 : 0, restricted);
            const bool rs485 = family > 1;
            EXPECT_EQ(s.valid, !rs485);
            EXPECT_EQ(s.Of(id::kRs485De).colour, rs485 ? Colour::RedText : Colour::Normal);
            EXPECT_EQ(s.Of(id::kRs485De).enabled, rs485 || !restricted);
            // A control without conflict follows the user level.
            EXPECT_EQ(s.Of(id::kStopBitDelay).enabled, !restricted);
            // A restricted user does not see the key at all, while the network id stays editable
            // at every level.
            EXPECT_EQ(s.Of(id::kKey).shown, !restricted);
            EXPECT_TRUE(s.Of(id::kNetworkId).enabled);
        }
    }
}

TEST(RadioForm, ModeByteOutsideTheListShowsNoModeAndStoresFF) {
    RadioBytes image = Image();
    image[0x41] = 0x00;
    Fixture f(image);
    EXPECT_EQ(f.form.Values().Get(id::kMode), -1);
    EXPECT_EQ(f.form.State().Of(id::kMode).colour, Colour::RedBackground);
    EXPECT_FALSE(f.form.State().valid);
    // Storing with no mode selected writes 0xFF over the old 0x00; once index 1 is chosen, 0x01 is
    // stored.
    RadioBytes stored = image;
    StoreValuesInto(f.form.Values(), stored);
    EXPECT_EQ(stored[0x41], 0xFF);
    f.form.Values().Set(id::kMode, 1);
    StoreValuesInto(f.form.Values(), stored);
    EXPECT_EQ(stored[0x41], 0x01);
}

TEST(RadioForm, ConflictRules) {
    // Family 3 with a 10-bit Modbus character (8E1) needs Parity Mode; 9 bits (8N1) refuses it.
    Fixture io(Image(), 3);
    // The Modbus settings live on the device record, so changing parity alone changes what the
    // form demands of Parity Mode.
    io.device.SetModbusDataBits(1);
    io.device.SetModbusStopBits(0);
    io.device.SetModbusParity(1);
    io.form.Values().Set(id::kParityMode, 0);
    // The click handler returns the message to show and puts the box back to the required value.
    EXPECT_EQ(io.form.OnParityModeClicked(),
              "Parity Mode is required with the 10-bit Modbus interface of this product");
    EXPECT_EQ(io.form.Values().Get(id::kParityMode), 1);
    EXPECT_FALSE(io.form.RefreshControls());
    // With parity off, the same ticked box becomes the conflict: RefreshControls reports a problem
    // and colours it as red text.
    io.device.SetModbusParity(0);
    EXPECT_TRUE(io.form.RefreshControls());
    EXPECT_EQ(io.form.State().Of(id::kParityMode).colour, Colour::RedText);

    Fixture f(Image(), 2);
    // On family 2, each handler refuses the clicked value, restores the required one and returns
    // its message.
    f.form.Values().Set(id::kModemMode, 1);
    EXPECT_EQ(f.form.OnModemModeClicked(), "Modem mode is not compatible with RS-485 mode");
    EXPECT_EQ(f.form.Values().Get(id::kModemMode), 0);
    f.form.Values().Set(id::kRs485De, 0);
    EXPECT_EQ(f.form.OnRs485DeClicked(), "RS-485 mode is required with this RS-485 product");
    EXPECT_EQ(f.form.Values().Get(id::kRs485De), 1);

    // Stream with Full Duplex is corrected on either combo; left alone it is red and invalid.
    f.form.Values().Set(id::kDuplex, 0);
    f.form.Values().Set(id::kRfMode, 1);
    // While stream and full duplex stand together, RefreshControls reports the conflict; the
    // duplex handler resolves it by changing duplex, after which nothing is reported.
    EXPECT_TRUE(f.form.RefreshControls());
    EXPECT_EQ(f.form.State().Of(id::kRfMode).colour, Colour::RedText);
    EXPECT_EQ(f.form.OnDuplexSelected(), "FULL DUPLEX mode is not compatible with STREAM mode");
    EXPECT_EQ(f.form.Values().Get(id::kDuplex), 1);
    EXPECT_FALSE(f.form.RefreshControls());
}

TEST(RadioForm, LabelsFollowTheirFields) {
    Fixture f(Image());
    auto& v = f.form.Values();
    v.Set(id::kDeliveryMode, 1);  // Broadcast
    v.Set(id::kRfMode, 0);        // Acknowledge
    v.Set(id::kAutoConfig, 1);
    v.Set(id::kMode, 0);  // Client
    v.Set(id::kClientAutoRf, 1);
    // Each label's enabled state follows the field it names and the fields that field depends on,
    // such as delivery mode, RF mode, auto config and the client or host mode.
    f.form.RefreshControls();
    const PageState& s = f.form.State();
    EXPECT_TRUE(s.Of(id::kBdcastAttemptsLabel).enabled);
    EXPECT_FALSE(s.Of(id::kTxRetriesLabel).enabled);
    EXPECT_FALSE(s.Of(id::kCtsOnLabel).enabled);
    EXPECT_FALSE(s.Of(id::kRfChannelLabel).enabled);
    EXPECT_FALSE(s.Of(id::kOneBeaconLabel).enabled);
    // Switching to host enables the RF channel label and disables the client-only auto RF label.
    v.Set(id::kMode, 1);  // Host
    f.form.RefreshControls();
    EXPECT_TRUE(f.form.State().Of(id::kRfChannelLabel).enabled);
    EXPECT_FALSE(f.form.State().Of(id::kClientAutoRfLabel).enabled);
}

TEST(RadioForm, HexTextsRoundTrip) {
    RadioBytes image = Image();
    const uint8_t dest[6] = {0x0A, 0xBC, 0xDE, 0xF0, 0x12, 0x34};
    std::memcpy(&image[0x70], dest, 6);
    Fixture f(image);
    // Hex byte fields show as upper-case two-digit groups separated by single spaces.
    EXPECT_EQ(f.form.Values().Text(id::kDestAddress), "0A BC DE F0 12 34");
    EXPECT_EQ(f.form.Values().Text(id::kKey), "4B 45 53 54 52 55 4E");
    // Storing into an all-zero image shows the two fields place their bytes at 0x70 and 0xD0
    // without relying on what the image held.
    RadioBytes stored{};
    StoreValuesInto(f.form.Values(), stored);
    EXPECT_EQ(0, std::memcmp(&stored[0x70], dest, 6));
    EXPECT_EQ(0, std::memcmp(&stored[0xD0], kKey.data(), 7));

    // SetHexText accepts lower case and normalises it, but refuses a non-hex digit or a wrong byte
    // count and then keeps the old text.
    EXPECT_TRUE(f.form.SetHexText(id::kKey, "a1 b2 c3 d4 e5 f6 07"));
    EXPECT_EQ(f.form.Values().Text(id::kKey), "A1 B2 C3 D4 E5 F6 07");
    EXPECT_FALSE(f.form.SetHexText(id::kKey, "a1 b2 c3 d4 e5 f6 0g"));
    EXPECT_FALSE(f.form.SetHexText(id::kDestAddress, "0A BC DE F0 12"));
    EXPECT_EQ(f.form.Values().Text(id::kKey), "A1 B2 C3 D4 E5 F6 07");

    // Typing: a lower-case digit is taken upper case in place; anything else is undone.
    struct Typing {
        std::string before, after;
        size_t caret;
        std::string text;
        size_t newCaret;
    };
    // HexGroupTyping gets the text before and after one keystroke, the caret after it and the byte
    // count. Typing a before 4B gives AB with the caret at 1, so the typed digit overwrites the
    // next one. After f, the caret moves past the space to 3. A typed g or a deleted E restores
    // the old text, and the caret steps back one place. Completing a group, as with C0, appends a
    // space.
    const Typing cases[] = {
        {"4B 45 53 54 52 55 4E", "a4B 45 53 54 52 55 4E", 1, "AB 45 53 54 52 55 4E", 1},
        {"4B 45 53 54 52 55 4E", "4fB 45 53 54 52 55 4E", 2, "4F 45 53 54 52 55 4E", 3},
        {"4B 45 53 54 52 55 4E", "g4B 45 53 54 52 55 4E", 1, "4B 45 53 54 52 55 4E", 0},
        {"4B 45 53 54 52 55 4E", "4B 45 53 54 52 55 4", 19, "4B 45 53 54 52 55 4E", 18},
        {"", "c", 1, "C", 1},
        {"C", "C0", 2, "C0 ", 3},
    };
    for (const Typing& t : cases) {
        SCOPED_TRACE(t.after);
        const HexEdit e = HexGroupTyping(t.before, t.after, t.caret, 7);
        EXPECT_EQ(e.text, t.text);
        EXPECT_EQ(e.caret, t.newCaret);
    }
}

}  // namespace
}  // namespace kestrune::radio
