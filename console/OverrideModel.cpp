/*
 * Implements the Maint Port Override group's model: fixed route tables picked by family and spin
 * position, a program list kept in the profile under "Settings", parameters per program held only
 * in memory, and the gathering of the settings an override uses. Fill rebuilds the list from the
 * profile and appends the built-in candidates it lacks. Browse puts a chosen path after the
 * built-in slots, and Store writes the list back. Select and Collect both reload parametersText_
 * from the per-program map, so the edit shows what is stored for the program involved.
 */
#include "console/OverrideModel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "device/BaudCodes.h"
#include "device/DeviceRecord.h"

namespace kestrune {

namespace {

constexpr const char* kSection = "Settings";
// The radio image byte that tells, together with the routing switch, which route the
// maintenance port normally takes: 1 the radio.
constexpr size_t kRouteHintByte = 65;

struct Route {
    const char* name;
    int code;
    int picture;
};
// Family index 0 gets four routes and every other family two. The same name can carry a different
// route byte: "M-X-M" is code 4 here but 0 in kOtherRoutes.
constexpr Route kFamily1Routes[] = {
    {"M-X-M", 4, 161}, {"M-R-M", 0, 159}, {"M-X-R-M", 2, 160}, {"M-R-X-M", 5, 158}};
constexpr Route kOtherRoutes[] = {{"M-X-M", 0, 161}, {"M-R-M", 1, 159}};

// The position is clamped to the family's range, so no index falls outside a table. For example,
// family 2 at position 3 clamps to 1 and yields "M-R-M" with code 1.
const Route& RouteAt(int familyIndex, int position) {
    position = std::clamp(position, 0, MaxRoutePosition(familyIndex));
    return familyIndex == 0 ? kFamily1Routes[position] : kOtherRoutes[position];
}

// Strings of different lengths never match. Each char is cast to unsigned char before tolower,
// because passing tolower a negative char is undefined.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Used when no Environment is given. An unset variable gives nullopt; a variable set to empty
// gives an empty string.
std::optional<std::string> SystemEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string BaudText(int code) {
    return std::to_string(BaudCodeToRate(code));
}

}  // namespace

// Either separator counts. A path with none is returned whole, so "C:\\Quenmoor\\Ostrivan" gives
// "Ostrivan" and "hypertrm" stays "hypertrm".
std::string FileTitle(const std::string& program) {
    const size_t slash = program.find_last_of("\\/");
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

int MaxRoutePosition(int familyIndex) {
    return familyIndex == 0 ? 3 : 1;
}

int RouteCode(int familyIndex, int position) {
    return RouteAt(familyIndex, position).code;
}

int RoutePicture(int familyIndex, int position) {
    return RouteAt(familyIndex, position).picture;
}

const char* RouteName(int familyIndex, int position) {
    return RouteAt(familyIndex, position).name;
}

std::vector<RouteArrow> RouteArrows(int picture) {
    using P = RoutePart;
    switch (picture) {
        case 161:
            return {{P::Maint, P::Device}, {P::Device, P::Maint}};
        case 159:
            return {{P::Maint, P::Radio}, {P::Radio, P::Maint}};
        case 160:
            return {{P::Maint, P::Device}, {P::Device, P::Radio}, {P::Radio, P::Maint}};
        case 158:
            return {{P::Maint, P::Radio}, {P::Radio, P::Device}, {P::Device, P::Maint}};
        default:
            return {};
    }
}

const char* RoutePartLabel(RoutePart part) {
    switch (part) {
        case RoutePart::Device:
            return "DEV";
        case RoutePart::Radio:
            return "RAD";
        case RoutePart::Maint:
            return "MAINT";
    }
    return "";
}

// Switch 4 always gives 0 and switch 5 always gives 1. Any other switch gives 1 only when the byte
// is 1.
int RoutePositionFromDevice(int routingSwitch, int radioByte65) {
    if (routingSwitch == 4 || (routingSwitch != 5 && radioByte65 != 1))
        return 0;
    return 1;
}

// An empty Environment falls back to the process environment, so environment_ can always be
// called.
OverrideModel::OverrideModel(Profile& profile, Environment environment)
    : profile_(profile),
      environment_(environment ? std::move(environment) : Environment(SystemEnvironment)) {}

// operator[] inserts an empty entry for an unknown program, so even a lookup adds a key. With no
// selection, the key is the empty string.
std::string& OverrideModel::ParametersOf(const std::string& program) {
    return programParameters_[program];
}

void OverrideModel::Fill() {
    programs_.clear();
    programParameters_.clear();
    const std::string program = profile_.GetProfileString(kSection, "OverrideFile", "");
    bool listed[kOverrideCandidateCount] = {};
    // Reading stops at the first empty "OverrideFileN", so a gap in the numbering hides every
    // later entry.
    for (int i = 1;; ++i) {
        const std::string entry =
            profile_.GetProfileString(kSection, "OverrideFile" + std::to_string(i), "");
        if (entry.empty())
            break;
        programs_.push_back(entry);
        programParameters_[entry] = "";
        // Built-in candidates are matched by exact, case-sensitive text. An entry from the profile
        // starts with empty parameters, even when it names a candidate.
        for (int c = 0; c < kOverrideCandidateCount; ++c) {
            if (entry == kOverrideCandidates[c].program)
                listed[c] = true;
        }
    }
    for (int c = 0; c < kOverrideCandidateCount; ++c) {
        if (listed[c])
            continue;
        programs_.push_back(kOverrideCandidates[c].program);
        programParameters_[kOverrideCandidates[c].program] = kOverrideCandidates[c].parameters;
    }
    // A saved selection that is no longer in the list falls back to index 0.
    auto it = std::find(programs_.begin(), programs_.end(), program);
    Select(it == programs_.end() ? 0 : static_cast<int>(it - programs_.begin()));
}

// After the numbered entries, one empty entry is written past the end. A later Fill then stops
// there, even if the profile still holds entries from an older, longer list.
void OverrideModel::Store() {
    profile_.WriteProfileString(kSection, "OverrideFile", SelectedProgram());
    for (size_t i = 0; i < programs_.size(); ++i)
        profile_.WriteProfileString(kSection, "OverrideFile" + std::to_string(i + 1), programs_[i]);
    profile_.WriteProfileString(kSection, "OverrideFile" + std::to_string(programs_.size() + 1),
                                "");
}

std::string OverrideModel::SelectedProgram() const {
    return selected_ >= 0 && selected_ < static_cast<int>(programs_.size()) ? programs_[selected_]
                                                                            : std::string();
}

// An out-of-range index leaves selected_ at -1, and the edit then shows the parameters stored
// under the empty key.
void OverrideModel::Select(int index) {
    selected_ = index >= 0 && index < static_cast<int>(programs_.size()) ? index : -1;
    parametersText_ = ParametersOf(SelectedProgram());
}

void OverrideModel::Browse(const std::string& path) {
    // The loop walks backwards, so erasing an entry does not skip the one after it.
    // Case-insensitive duplicates of the path are removed before it is inserted.
    for (size_t i = programs_.size(); i-- > 0;) {
        if (SameIgnoringCase(programs_[i], path))
            programs_.erase(programs_.begin() + static_cast<long>(i));
    }
    // The path goes in at index min(4, size). With nine entries and no duplicate it lands at index
    // 4, the list grows to ten, and the last entry is dropped together with its parameters.
    const size_t at = std::min<size_t>(kOverrideCandidateCount, programs_.size());
    programs_.insert(programs_.begin() + static_cast<long>(at), path);
    if (programs_.size() > static_cast<size_t>(kOverrideListLimit)) {
        programParameters_.erase(programs_.back());
        programs_.pop_back();
    }
    programParameters_[path] = "";
    Select(static_cast<int>(at));
}

void OverrideModel::SetParameters(const std::string& text) {
    parametersText_ = text;
    ParametersOf(SelectedProgram()) = text;
}

// Ignored at the restricted level; otherwise the step is clamped to the family's range.
void OverrideModel::StepRoute(int step, int familyIndex) {
    if (restricted_)
        return;
    routePosition_ = std::clamp(routePosition_ + step, 0, MaxRoutePosition(familyIndex));
}

void OverrideModel::FollowDevice(const DeviceRecord& device) {
    routePosition_ = RoutePositionFromDevice(device.GetRoutingSwitch(),
                                             device.RadioImageBytes()[kRouteHintByte]);
}

OverrideSettings OverrideModel::Collect(int pageBaudIndex, const DeviceRecord& device) {
    OverrideSettings s;
    s.program = SelectedProgram();
    // A page baud index outside 0..7 becomes 3. The directory is the path minus its title, so
    // "C:\\Quenmoor\\Ostrivan" gives "C:\\Quenmoor\\".
    s.overrideBaudIndex = pageBaudIndex >= 0 && pageBaudIndex <= 7 ? pageBaudIndex : 3;
    s.overrideBaudText = BaudText(s.overrideBaudIndex);
    s.title = FileTitle(s.program);
    s.directory = s.title.size() < s.program.size()
                      ? s.program.substr(0, s.program.size() - s.title.size())
                      : std::string();
    parametersText_ = ParametersOf(s.program);

    // With HOMEDRIVE missing, the directory is empty; with only HOMEPATH missing, it is the drive
    // alone; otherwise the HyperTerminal start-menu folder is appended.
    if (s.title == "hypertrm" || s.title == "hypertrm.exe") {
        const auto drive = environment_("HOMEDRIVE");
        const auto path = environment_("HOMEPATH");
        if (!drive)
            s.directory = "";
        else if (!path)
            s.directory = *drive;
        else
            s.directory = *drive + *path +
                          "\\Start Menu\\Programs\\Accessories\\Communications\\HyperTerminal";
    } else if (s.title == "KestruneIoCal" || s.title == "KestruneIoCal.exe") {
        // Candidate 2 is "KestruneIoCal", so its default parameters replace anything typed, in
        // both the edit and the map. The baud then follows the device's Modbus baud code.
        parametersText_ = kOverrideCandidates[2].parameters;
        ParametersOf(s.program) = parametersText_;
        const int code = device.GetModbusBaudCode();
        s.overrideBaudIndex = code >= 0 && code <= 7 ? code : 3;
        s.overrideBaudText = BaudText(code);
    } else if (s.title == "Ostrivan" || s.title == "Ostrivan.exe") {
        s.overrideBaudIndex = 3;
        s.overrideBaudText = "9600";
        parametersText_.clear();
    } else {
        s.directory = "";
    }
    s.parameters = parametersText_;
    // The timeout byte and flag are fixed. The route byte comes from the device's family and the
    // spin position, clamped through RouteAt.
    s.timeoutByte = 50;
    s.flag = 1;
    s.routeCode = RouteCode(device.GetFamilyIndex(), routePosition_);
    return s;
}

}  // namespace kestrune
