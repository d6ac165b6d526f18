// The override group without a device: program list and history, the settings collected per
// program, and the route positions and codes per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "console/OverrideJob.h"
#include "console/OverrideModel.h"
#include "device/DeviceRecord.h"
#include "link/Profile.h"
#include "sim/device/PassThroughRoute.h"

namespace kestrune {
namespace {

using Programs = std::vector<std::string>;

// With an empty profile, Fill produces only the built-in entries in a fixed order, selects the
// leading " -none- " entry, and leaves the parameter text empty.
TEST(OverrideList, FirstStartListsTheBuiltInProgramsWithNoneSelected) {
    MemoryProfile profile;
    OverrideModel model(profile);
    model.Fill();
    EXPECT_EQ(model.Programs(), (Programs{" -none- ", "Ostrivan", "KestruneIoCal", "hypertrm"}));
    EXPECT_EQ(model.SelectedProgram(), " -none- ");
    EXPECT_EQ(model.ParametersText(), "");
}

// The list is capped at nine entries: four built-in ones plus five browsed ones, the newest placed
// first after the built-ins.
TEST(OverrideList, BrowsingKeepsNineEntriesNewestAfterTheBuiltInOnesAndTheHistorySurvives) {
    MemoryProfile profile;
    {
        OverrideModel model(profile);
        model.Fill();
        // Ten browses overflow the five history slots, so only prog9 back to prog5 remain, in
        // newest-first order.
        for (int i = 0; i < 10; ++i)
            model.Browse("/opt/tools/prog" + std::to_string(i));
        // The expected list keeps this upper-case spelling in the first history slot and has no
        // lower-case prog5 alongside it, so the older entry must not remain as a second copy.
        model.Browse("/OPT/TOOLS/PROG5");  // the same program again, in other case
        EXPECT_EQ(model.Programs(),
                  (Programs{" -none- ", "Ostrivan", "KestruneIoCal", "hypertrm", "/OPT/TOOLS/PROG5",
                            "/opt/tools/prog9", "/opt/tools/prog8", "/opt/tools/prog7",
                            "/opt/tools/prog6"}));
        // Index 4 is the first slot after the four built-in entries, which is where the newest
        // browse lands.
        EXPECT_EQ(model.SelectedIndex(), 4);
        model.SetParameters("-x 1");
        // Store writes the selection to "OverrideFile". The "unset" default in the check below
        // shows that the tenth history key is written as an empty value rather than left absent.
        model.Store();
    }
    EXPECT_EQ(profile.GetProfileString("Settings", "OverrideFile", ""), "/OPT/TOOLS/PROG5");
    EXPECT_EQ(profile.GetProfileString("Settings", "OverrideFile10", "unset"), "");

    // A fresh model over the same profile rebuilds the nine entries and reselects the stored
    // program. The parameter text is not read back.
    OverrideModel again(profile);
    again.Fill();
    EXPECT_EQ(again.Programs().size(), 9u);
    EXPECT_EQ(again.SelectedProgram(), "/OPT/TOOLS/PROG5");
    EXPECT_EQ(again.ParametersText(), "");  // parameters live for the run only
}

// The stored order is kept as written. Built-in entries missing from it are appended after it in
// their built-in order, and "OverrideFile" is matched against the list to give the selection
// (index 1 here).
TEST(OverrideList, AStoredListWithoutSomeBuiltInProgramsGetsThemAppended) {
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "OverrideFile1", "hypertrm");
    profile.WriteProfileString("Settings", "OverrideFile2", "/usr/bin/minicom");
    profile.WriteProfileString("Settings", "OverrideFile", "/usr/bin/minicom");
    OverrideModel model(profile);
    model.Fill();
    EXPECT_EQ(model.Programs(),
              (Programs{"hypertrm", "/usr/bin/minicom", " -none- ", "Ostrivan", "KestruneIoCal"}));
    EXPECT_EQ(model.SelectedIndex(), 1);
}

// One case for Collect. It covers the program to pick, the tab's baud-list index, the device's
// Modbus baud code and the typed parameters, then the expected baud text, kept parameters and
// working directory.
struct CollectCase {
    const char* name;
    std::string program;  // browsed when not a built-in one
    int pageBaudIndex;
    int modbusBaudCode;
    std::string typed;
    std::string baudText;
    std::string parameters;
    std::string directory;
};

class OverrideCollect : public ::testing::TestWithParam<CollectCase> {};

// KestruneIoCal runs at the I/O client's Modbus rate whatever the tab's baud list says;
// Ostrivan always at 9600 with no parameters; others at the tab's rate.
TEST_P(OverrideCollect, ChoosesRateParametersAndDirectory) {
    const CollectCase& c = GetParam();
    MemoryProfile profile;
    std::map<std::string, std::string> env = {{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\tech"}};
    // The environment lookup is injected, so the HyperTerminal directory is built from this map
    // and never from the process environment.
    OverrideModel model(profile, [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    model.Fill();
    // Built-in programs are chosen by their index in the list; any other name goes through Browse,
    // which adds it and selects it.
    auto it = std::find(model.Programs().begin(), model.Programs().end(), c.program);
    if (it == model.Programs().end())
        model.Browse(c.program);
    else
        model.Select(static_cast<int>(it - model.Programs().begin()));
    model.SetParameters(c.typed);
    DeviceRecord device(BuiltInDefaultRadioKey());
    device.SetFamilyIndex(kIoClientFamily);
    device.SetModbusBaudCode(c.modbusBaudCode);
    // For KestruneIoCal the rate comes from the device's Modbus baud code, so the device is set up
    // as an I/O client even in cases for other programs.
    const OverrideSettings s = model.Collect(c.pageBaudIndex, device);
    EXPECT_EQ(s.overrideBaudText, c.baudText);
    EXPECT_EQ(s.parameters, c.parameters);
    // Collect also rewrites the model's parameter text, so parameters it drops (Ostrivan,
    // KestruneIoCal) are cleared there too.
    EXPECT_EQ(model.ParametersText(), c.parameters);
    EXPECT_EQ(s.directory, c.directory);
    // The timeout byte and the flag are the same fixed values in every case.
    EXPECT_EQ(s.timeoutByte, 50);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(OverrideQuestion(s.overrideBaudText),
              "Initiating maintenance port override using baud rate = " + c.baudText +
                  "\n\nIs this correct?");
}

// Worked values: page index 7 gives 115200, 6 gives 57600 and 4 gives 19200, while out-of-range
// index 11 falls back to 9600. KestruneIoCal with code 5 gives 38400, but with code 9 it falls
// back to 9600. Ostrivan drops "-p 3", and only the browsed program keeps its typed parameters.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideCollect,
    ::testing::Values(CollectCase{"IoCal", "KestruneIoCal", 7, 5, "typed", "38400", "", ""},
                      CollectCase{"IoCalBadCode", "KestruneIoCal", 7, 9, "", "9600", "", ""},
                      CollectCase{"Ostrivan", "Ostrivan", 7, 5, "-p 3", "9600", "", ""},
                      CollectCase{
                          "Terminal", "hypertrm", 6, 5, "", "57600", "",
                          "C:\\Users\\tech\\Start Menu\\Programs\\Accessories\\Communications\\"
                          "HyperTerminal"},
                      CollectCase{"Browsed", "/opt/tools/loader", 4, 5, "--port COM1", "19200",
                                  "--port COM1", ""},
                      CollectCase{"OutOfRangeBaud", " -none- ", 11, 5, "", "9600", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Splitting breaks on runs of spaces and tabs and drops the double quotes that group words. ';'
// and '$' stay literal, and an empty quoted pair still yields one empty argument rather than none.
TEST(OverrideCommand, SplitsParametersWithoutAShell) {
    EXPECT_EQ(SplitArguments("  -p  \"two words\" x;rm\t$HOME "),
              (std::vector<std::string>{"-p", "two words", "x;rm", "$HOME"}));
    EXPECT_EQ(SplitArguments("\"\""), (std::vector<std::string>{""}));
    MemoryProfile profile;
    OverrideSettings s;
    s.program = "KestruneIoCal";
    s.parameters = "a b";
    // A built-in KestruneIoCal is resolved inside the given directory, which also becomes the
    // working directory. The "IoCalProgram" key, or "TerminalProgram" for hypertrm, replaces that
    // path.
    OverrideCommand c = ResolveOverrideCommand(s, profile, "/opt/kestrune/bin");
    EXPECT_EQ(c.program, "/opt/kestrune/bin/KestruneIoCal");
    EXPECT_EQ(c.workingDirectory, "/opt/kestrune/bin");
    EXPECT_EQ(c.args, (std::vector<std::string>{"a", "b"}));
    profile.WriteProfileString("Settings", "IoCalProgram", "/usr/local/bin/KestruneIoCal");
    EXPECT_EQ(ResolveOverrideCommand(s, profile, "/x").program, "/usr/local/bin/KestruneIoCal");
    s.program = "hypertrm";
    profile.WriteProfileString("Settings", "TerminalProgram", "/usr/bin/xterm");
    EXPECT_EQ(ResolveOverrideCommand(s, profile, "/x").program, "/usr/bin/xterm");
}

// Every route position of every family: its name, the code sent in the pass-through command,
// its picture, and the path that code makes in the device's routing matrix.
struct RouteCase {
    // The family index here is zero-based; the simulator's RouteFor below takes it plus one.
    int familyIndex;
    int position;
    const char* name;
    int code;
    int picture;
    sim::PassThroughRoute path;
};

// The arguments go in pairs by source: maintenance to radio and device, radio to maintenance and
// device, then device to maintenance and radio.
sim::PassThroughRoute Path(bool mr, bool md, bool rm, bool rd, bool dm, bool dr) {
    sim::PassThroughRoute r;
    r.maintToRadio = mr;
    r.maintToDevice = md;
    r.radioToMaint = rm;
    r.radioToDevice = rd;
    r.deviceToMaint = dm;
    r.deviceToRadio = dr;
    return r;
}

const sim::PassThroughRoute kMXM = Path(false, true, false, false, true, false);
const sim::PassThroughRoute kMRM = Path(true, false, true, false, false, false);
// On family 1 the codes are routing-matrix codes, which also let the maintenance port's bytes
// reach the third part.
const sim::PassThroughRoute kMXM1 = Path(true, true, false, false, true, false);
const sim::PassThroughRoute kMRM1 = Path(true, true, true, false, false, false);
// The route is a one-way loop: maintenance to device, device to radio, and radio back to
// maintenance.
const sim::PassThroughRoute kMXRM = Path(false, true, true, false, false, true);
// This is the opposite loop: maintenance to radio, radio to device, and device back to
// maintenance.
const sim::PassThroughRoute kMRXM = Path(true, false, false, true, true, false);

// Family index 0 has four positions, with codes 4, 0, 2 and 5. The other families have two
// positions each, with codes 0 and 1. Every name keeps the same picture in every family.
TEST(OverrideRoutes, PositionsCodesPicturesAndPathsPerFamily) {
    const RouteCase cases[] = {
        {0, 0, "M-X-M", 4, 161, kMXM1},   {0, 1, "M-R-M", 0, 159, kMRM1},
        {0, 2, "M-X-R-M", 2, 160, kMXRM}, {0, 3, "M-R-X-M", 5, 158, kMRXM},
        {1, 0, "M-X-M", 0, 161, kMXM},    {1, 1, "M-R-M", 1, 159, kMRM},
        {2, 0, "M-X-M", 0, 161, kMXM},    {2, 1, "M-R-M", 1, 159, kMRM},
        {3, 0, "M-X-M", 0, 161, kMXM},    {3, 1, "M-R-M", 1, 159, kMRM},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.familyIndex + 1) + "/" + std::to_string(c.position));
        EXPECT_STREQ(RouteName(c.familyIndex, c.position), c.name);
        EXPECT_EQ(RouteCode(c.familyIndex, c.position), c.code);
        EXPECT_EQ(RoutePicture(c.familyIndex, c.position), c.picture);
        const sim::PassThroughRoute path =
            sim::RouteFor(c.familyIndex + 1, static_cast<uint8_t>(c.code));
        EXPECT_EQ(path, c.path);
        // The picture's arrows are the route's own path between the maintenance port and the
        // parts (on family 1 the matrix may also let the maintenance port's bytes go further).
        for (const RouteArrow& a : RouteArrows(c.picture)) {
            const bool m2d = a.from == RoutePart::Maint && a.to == RoutePart::Device;
            const bool d2m = a.from == RoutePart::Device && a.to == RoutePart::Maint;
            const bool m2r = a.from == RoutePart::Maint && a.to == RoutePart::Radio;
            const bool r2m = a.from == RoutePart::Radio && a.to == RoutePart::Maint;
            const bool d2r = a.from == RoutePart::Device && a.to == RoutePart::Radio;
            const bool r2d = a.from == RoutePart::Radio && a.to == RoutePart::Device;
            EXPECT_TRUE((m2d && path.maintToDevice) || (d2m && path.deviceToMaint) ||
                        (m2r && path.maintToRadio) || (r2m && path.radioToMaint) ||
                        (d2r && path.deviceToRadio) || (r2d && path.radioToDevice))
                << RoutePartLabel(a.from) << " -> " << RoutePartLabel(a.to);
        }
        // Every picture must have at least one arrow, or the loop above would pass with nothing
        // checked.
        EXPECT_FALSE(RouteArrows(c.picture).empty());
    }
    MemoryProfile profile;
    OverrideModel model(profile);
    // Four +1 steps from position 0 stop at the last position: 3 with four routes, 1 with two. A
    // -9 step clamps to 0 rather than wrapping around.
    for (int family : {0, 1}) {
        model.SetRoutePosition(0);
        model.StepRoute(+1, family);
        model.StepRoute(+1, family);
        model.StepRoute(+1, family);
        model.StepRoute(+1, family);
        EXPECT_EQ(model.RoutePosition(), family == 0 ? 3 : 1);
        model.StepRoute(-9, family);
        EXPECT_EQ(model.RoutePosition(), 0);
    }
}

// While restricted, the position taken from the device's routing switch (5 gives 1 on family index
// 0) ignores steps. Once the restriction is lifted, the same step moves it to 2.
TEST(OverrideRoutes, RestrictedUseKeepsTheRouteTheDeviceSuggests) {
    MemoryProfile profile;
    OverrideModel model(profile);
    DeviceRecord device(BuiltInDefaultRadioKey());
    device.SetFamilyIndex(0);
    device.SetRoutingSwitch(5);
    model.SetRestricted(true);
    model.FollowDevice(device);
    EXPECT_EQ(model.RoutePosition(), 1);
    model.StepRoute(+1, 0);
    EXPECT_EQ(model.RoutePosition(), 1);
    model.SetRestricted(false);
    model.StepRoute(+1, 0);
    EXPECT_EQ(model.RoutePosition(), 2);
}

// The same switch value 0 gives position 0 or 1 depending on the second argument, so the mapping
// cannot be read from the switch alone.
TEST(OverrideRoutes, PositionOnActivationFollowsTheRoutingSwitch) {
    EXPECT_EQ(RoutePositionFromDevice(4, 1), 0);
    EXPECT_EQ(RoutePositionFromDevice(5, 0), 1);
    EXPECT_EQ(RoutePositionFromDevice(0, 0), 0);
    EXPECT_EQ(RoutePositionFromDevice(0, 1), 1);
}

// 50 is the same timeout byte that Collect returns. The expected text keeps two spaces before the
// number, so any change to its formatting breaks this match.
TEST(OverrideMessages, DisconnectMessageGivesTheTimeOutInSeconds) {
    EXPECT_EQ(DisconnectMessage(50),
              "You must disconnect from the port for  28.00 seconds\n"
              "or press the 'Exit Override' button to cause the\n"
              "Kestrune device to exit override mode!\n"
              "\nPress OK when ready to continue");
}

}  // namespace
}  // namespace kestrune
