#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/Profile.h"

namespace kestrune {

class DeviceRecord;

// A built-in entry of the override program list.
struct OverrideCandidate {
    const char* program;
    const char* directory;
    const char* parameters;
};

inline constexpr const char* kNoProgram = " -none- ";
inline constexpr OverrideCandidate kOverrideCandidates[] = {
    {" -none- ", "", ""},
    {"Ostrivan", "C:\\Quenmoor\\", ""},
    {"KestruneIoCal", "C:\\Fernshade Kestrune IO Local Calibration\\", ""},
    {"hypertrm", "C:\\Program Files\\Windows NT\\", ""},
};
inline constexpr int kOverrideCandidateCount = 4;
// The list keeps at most this many entries: the built-in ones and the newest browsed ones.
inline constexpr int kOverrideListLimit = 9;

// The file-name part of a program path (after the last backslash or slash).
std::string FileTitle(const std::string& program);

// Route positions of the route spin, by family index (0..3): family 1 has four routes, the
// others two. RouteCode is the route byte of the pass-through command; RoutePicture the
// picture number (161 "M-X-M", 159 "M-R-M", 160 "M-X-R-M", 158 "M-R-X-M").
int MaxRoutePosition(int familyIndex);
int RouteCode(int familyIndex, int position);
int RoutePicture(int familyIndex, int position);
const char* RouteName(int familyIndex, int position);
// The three parts a route picture shows (labels "DEV", "RAD", "MAINT") and its arrows along the
// data path, for the view to draw: 161 MAINT and DEV both ways, 159 MAINT and RAD both ways,
// 160 MAINT to DEV to RAD to MAINT, 158 MAINT to RAD to DEV to MAINT. Empty for another number.
enum class RoutePart { Device, Radio, Maint };
struct RouteArrow {
    RoutePart from;
    RoutePart to;
    bool operator==(const RouteArrow&) const = default;
};
std::vector<RouteArrow> RouteArrows(int picture);
const char* RoutePartLabel(RoutePart part);

// The position shown when the tab is shown: "M-X-M" (0) when the routing switch is 4, or when
// it is not 5 and radio image byte 65 is not 1; else "M-R-M" (1).
int RoutePositionFromDevice(int routingSwitch, int radioByte65);

// What the override sends and starts, as collected from the group's controls.
struct OverrideSettings {
    std::string program;
    std::string title;
    std::string directory;
    std::string parameters;
    int overrideBaudIndex = 3;
    std::string overrideBaudText = "9600";
    int timeoutByte = 50;
    int flag = 1;
    int routeCode = 0;
};

// The "Maint Port Override" group without its widgets: the program list with its history in
// the profile ("OverrideFile", "OverrideFile%d"), the parameters typed per program (kept for
// the run only), the route spin, and the settings an override uses.
class OverrideModel {
public:
    // Reads an environment variable; absent: nothing.
    using Environment = std::function<std::optional<std::string>(const std::string&)>;

    explicit OverrideModel(Profile& profile, Environment environment = {});

    // Page initialisation: the list from the profile, then the built-in programs not listed.
    void Fill();
    // Page destruction and cancel: the list and the selected entry go to the profile.
    void Store();

    const std::vector<std::string>& Programs() const { return programs_; }
    int SelectedIndex() const { return selected_; }
    std::string SelectedProgram() const;
    void Select(int index);
    // "...": the chosen program goes in after the built-in ones, selected; the list keeps at
    // most kOverrideListLimit entries.
    void Browse(const std::string& path);
    // The parameters edit changed.
    void SetParameters(const std::string& text);
    // The text the parameters edit shows.
    const std::string& ParametersText() const { return parametersText_; }

    int RoutePosition() const { return routePosition_; }
    // The route spin; it does not move at the "Restricted Use" level.
    void StepRoute(int step, int familyIndex);
    void SetRoutePosition(int position) { routePosition_ = position; }
    // Tab activation: the position the device's routing switch and radio image suggest.
    void FollowDevice(const DeviceRecord& device);
    // The "Restricted Use" level disables the route spin and picture.
    void SetRestricted(bool restricted) { restricted_ = restricted; }
    bool Restricted() const { return restricted_; }

    // CollectOverrideSettings: pageBaudIndex is the selection of the tab's baud list; device
    // gives the I/O client's Modbus rate (for "KestruneIoCal") and the family.
    OverrideSettings Collect(int pageBaudIndex, const DeviceRecord& device);

private:
    std::string& ParametersOf(const std::string& program);

    Profile& profile_;
    Environment environment_;
    std::vector<std::string> programs_;
    std::map<std::string, std::string> programParameters_;
    int selected_ = -1;
    std::string parametersText_;
    int routePosition_ = 0;
    bool restricted_ = false;
};

}  // namespace kestrune
