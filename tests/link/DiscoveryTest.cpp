/*
 * Checks port discovery against a scripted inventory. PortDiscovery takes a PortInventory and an
 * availability predicate, and the fixture feeds it FakeInventory records and a busy set before
 * calling EnumerateSerialPorts, ListPortNames or FillPortCombo. Table rows pin the naming rules
 * for each record. Other tests cover duplicates, busy ports, a throwing inventory, device-path
 * naming, network ports kept in a MemoryProfile, and MemoryProfile conversions.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "link/PortDiscovery.h"
#include "link/Profile.h"

namespace kestrune {
namespace {

// ListPorts hands back whatever a test put in records, or throws when fail is set;
// FailedEnumerationLeavesEmptyList expects that message as the error text.
class FakeInventory : public PortInventory {
public:
    std::vector<PortRecord> ListPorts() override {
        if (fail)
            throw PortEnumerationError("SetupDiGetClassDevs failed. (err=5)");
        return records;
    }
    std::vector<PortRecord> records;
    bool fail = false;
};

PortRecord Port(std::string name, std::string friendly = "", std::string description = "",
                bool usb = false) {
    return PortRecord{std::move(name), "", std::move(friendly), std::move(description), usb};
}

struct DiscoveryFixture : ::testing::Test {
    FakeInventory inventory;
    std::set<std::string> busy;
    // A port counts as usable unless its name is in busy, so a test marks one unavailable just by
    // adding its name there.
    PortDiscovery discovery{inventory,
                            [this](const std::string& name) { return busy.count(name) == 0; }};
};

struct NamingCase {
    const char* name;
    PortRecord record;
    bool listed;
    std::string friendly;
    std::string description;
};
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

class Naming : public DiscoveryFixture, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(Naming, AppliesRules) {
    const NamingCase& c = GetParam();
    inventory.records = {c.record};
    std::vector<SSerInfo> list;
    discovery.EnumerateSerialPorts(list);
    ASSERT_EQ(list.size(), c.listed ? 1u : 0u);
    if (!c.listed)
        return;
    EXPECT_EQ(list[0].portName, c.record.portName);
    EXPECT_EQ(list[0].friendlyName, c.friendly);
    EXPECT_EQ(list[0].description, c.description);
    EXPECT_EQ(list[0].usbDevice, c.record.usbDevice);
}

// 'Communications Port (COM1)' loses its trailing ' (COM1)' to form the description while the
// friendly name stays whole; a given description such as 'Adapter' is kept; with neither name,
// both fall back to the port name. 'Port (COM2) spare' and ' (COM2)' stay untrimmed. COM256 and
// ttyACM0 are listed; COM0, com300, COMX and an empty name are not.
INSTANTIATE_TEST_SUITE_P(
    Table, Naming,
    ::testing::Values(NamingCase{"suffix_trimmed", Port("COM1", "Communications Port (COM1)"), true,
                                 "Communications Port (COM1)", "Communications Port"},
                      NamingCase{"usb", Port("COM12", "USB Serial Port (COM12)", "", true), true,
                                 "USB Serial Port (COM12)", "USB Serial Port"},
                      NamingCase{"description_kept", Port("ttyUSB0", "FT232R", "Adapter"), true,
                                 "FT232R", "Adapter"},
                      NamingCase{"no_names", Port("ttyACM0"), true, "ttyACM0", "ttyACM0"},
                      NamingCase{"paren_not_last", Port("COM2", "Port (COM2) spare"), true,
                                 "Port (COM2) spare", "Port (COM2) spare"},
                      NamingCase{"paren_at_start", Port("COM2", " (COM2)"), true, " (COM2)",
                                 " (COM2)"},
                      NamingCase{"com256", Port("COM256"), true, "COM256", "COM256"},
                      NamingCase{"com0", Port("COM0"), false, "", ""},
                      NamingCase{"com300", Port("com300"), false, "", ""},
                      NamingCase{"com_text", Port("COMX"), false, "", ""},
                      NamingCase{"empty", Port(""), false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryFixture, DuplicatesAndAvailability) {
    // COM1 appears twice and only the first is kept, so three entries remain with the description
    // taken from 'First (COM1)'; busy COM3 stays listed but marked unavailable.
    inventory.records = {Port("COM1", "First (COM1)"), Port("COM3"), Port("COM1", "Second"),
                         Port("rfc2217://localhost:4000")};
    busy = {"COM3"};
    std::vector<SSerInfo> list;
    discovery.EnumerateSerialPorts(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].description, "First");
    EXPECT_TRUE(list[1].unavailable);
    EXPECT_FALSE(list[0].unavailable);

    std::vector<std::string> names = {"stale"};
    // ListPortNames replaces the vector's contents, adds a colon to COM names and leaves out the
    // unavailable COM3.
    discovery.ListPortNames(names);
    // A network port is named by its address alone: no colon is added to it.
    EXPECT_EQ(names, (std::vector<std::string>{"COM1:", "rfc2217://localhost:4000"}));
}

struct ComboCase {
    const char* name;
    std::string current;
    std::vector<std::string> names;
    int selected;
};
void PrintTo(const ComboCase& c, std::ostream* os) {
    *os << c.name;
}

class Combo : public DiscoveryFixture, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(Combo, KeepsCurrentSelectable) {
    inventory.records = {Port("COM1"), Port("COM12"), Port("COM4")};
    busy = {"COM4"};  // held by us, so it tests unavailable
    // With COM4 busy the list holds COM1: and COM12:. A current name already in it is selected
    // where it is; one that is not, such as the held COM4: or the colonless COM1, is appended as
    // given and selected last; an empty one selects index 0.
    const PortComboContent content = discovery.FillPortCombo(GetParam().current);
    EXPECT_EQ(content.names, GetParam().names);
    EXPECT_EQ(content.selected, GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Combo,
    ::testing::Values(ComboCase{"present", "COM12:", {"COM1:", "COM12:"}, 1},
                      ComboCase{"held", "COM4:", {"COM1:", "COM12:", "COM4:"}, 2},
                      ComboCase{"prefix_only", "COM1", {"COM1:", "COM12:", "COM1"}, 2},
                      ComboCase{"none", "", {"COM1:", "COM12:"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryFixture, FailedEnumerationLeavesEmptyList) {
    inventory.fail = true;
    std::vector<SSerInfo> list;
    // EnumerateSerialPorts lets the exception through; ListPortNames catches it, empties the
    // vector and reports the message; FillPortCombo offers the current name alone, selected, with
    // an error set.
    EXPECT_THROW(discovery.EnumerateSerialPorts(list), PortEnumerationError);

    std::vector<std::string> names = {"stale"};
    std::string error;
    discovery.ListPortNames(names, &error);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(error, "SetupDiGetClassDevs failed. (err=5)");

    const PortComboContent content = discovery.FillPortCombo("COM2:");
    EXPECT_EQ(content.names, (std::vector<std::string>{"COM2:"}));
    EXPECT_EQ(content.selected, 0);
    EXPECT_FALSE(content.error.empty());
}

TEST(PortNames, DevicePathsAndNetworkList) {
    // /dev/ttySN maps to COM(N+1), so ttyS12 gives COM13; other tty devices keep their last path
    // part, and a by-id path comes back whole.
    EXPECT_EQ(PortNameForDevicePath("/dev/ttyS0"), "COM1");
    EXPECT_EQ(PortNameForDevicePath("/dev/ttyS12"), "COM13");
    EXPECT_EQ(PortNameForDevicePath("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(PortNameForDevicePath("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");

    EXPECT_EQ(ParseNetworkPorts("rfc2217://a:1\r\n\r\n  rfc2217://b:2 \nCOM3\nrfc2217://"),
              (std::vector<std::string>{"rfc2217://a:1", "rfc2217://b:2"}));
}

// A network port used once stays listed: added once, without a trailing colon, and listed by
// its address alone.
TEST(PortNames, NetworkPortsAreRememberedAndListedWithoutAColon) {
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "NetworkPorts", "rfc2217://a:1");
    // The trailing colon is stripped before storing, so the second call finds the address already
    // there and returns false; COM3: is not taken, and both stored entries end with a newline.
    EXPECT_TRUE(RememberNetworkPort(profile, "rfc2217://127.0.0.1:2:"));
    EXPECT_FALSE(RememberNetworkPort(profile, "rfc2217://127.0.0.1:2"));
    EXPECT_FALSE(RememberNetworkPort(profile, "COM3:"));
    EXPECT_EQ(profile.GetProfileString("Settings", "NetworkPorts", ""),
              "rfc2217://a:1\nrfc2217://127.0.0.1:2\n");

    // The system inventory also lists the machine's own ports, so only the last two names are
    // checked.
    SystemPortInventory inventory(&profile);
    PortDiscovery discovery(inventory, [](const std::string&) { return true; });
    std::vector<std::string> names;
    discovery.ListPortNames(names);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "rfc2217://a:1");
    EXPECT_EQ(names.back(), "rfc2217://127.0.0.1:2");
}

TEST(PortNames, SystemInventoryAddsNetworkPortsLast) {
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "NetworkPorts", "rfc2217://127.0.0.1:1\n");
    SystemPortInventory inventory(&profile);
    const std::vector<PortRecord> records = inventory.ListPorts();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().portName, "rfc2217://127.0.0.1:1");
    EXPECT_FALSE(records.back().usbDevice);
}

TEST(Profile, ReadsWithDefaultsAndConverts) {
    MemoryProfile profile;
    EXPECT_EQ(profile.GetProfileString("Settings", "Port", "COM1:"), "COM1:");
    EXPECT_EQ(profile.GetProfileInt("Settings", "Baud", 3), 3);
    profile.WriteProfileInt("Settings", "Baud", 5);
    profile.WriteProfileString("Settings", "Text", " -12 ");
    profile.WriteProfileString("Settings", "Junk", "12x");
    // Integers are stored as text, so Baud also reads back as '5'; ' -12 ' parses despite its
    // spaces, while '12x' gives the default.
    EXPECT_EQ(profile.GetProfileInt("Settings", "Baud", 3), 5);
    EXPECT_EQ(profile.GetProfileString("Settings", "Baud", ""), "5");
    EXPECT_EQ(profile.GetProfileInt("Settings", "Text", 0), -12);
    EXPECT_EQ(profile.GetProfileInt("Settings", "Junk", 7), 7);
    EXPECT_EQ(profile.GetProfileInt("Other", "Baud", 1), 1) << "sections are separate";
}

}  // namespace
}  // namespace kestrune
