#include "sysconfig/RoutingPictures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrune {

namespace {

using Node = RoutingNode;

// "a --> b" is one route; a two-way route "a <--> b" is two.
using Route = std::pair<Node, Node>;
using Routes = std::vector<Route>;

constexpr Node D = Node::DevicePort;
constexpr Node R = Node::Radio;
constexpr Node M = Node::MaintPort;

Routes Both(Node a, Node b) {
    return {{a, b}, {b, a}};
}

Routes Join(Routes a, const Routes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The routes of the first board series, by routing code ("Micro" is the maintenance port).
const Routes kFirstSeriesRoutes[8] = {
    Join(Both(M, R), {{M, D}}),  // 0: Micro <--> Radio, Micro --> Device
    Join(Both(M, R), {{R, D}}),  // 1: Micro <--> Radio, Radio --> Device
    {{M, D}, {D, R}, {R, M}},    // 2: clockwise loop
    Join(Both(D, R), {{R, M}}),  // 3: Device <--> Radio, Radio --> Micro
    Join(Both(D, M), {{M, R}}),  // 4: Device <--> Micro, Micro --> Radio
    {{M, R}, {R, D}, {D, M}},    // 5: counter-clockwise loop
    Join(Both(D, M), {{D, R}}),  // 6: Device <--> Micro, Device --> Radio
    Join(Both(D, R), {{D, M}}),  // 7: Device <--> Radio, Device --> Micro
};

const char* const kFirstSeriesTitles[8][3] = {
    {"SW = 000", "Maint TX", "Snoop Radio RX"},
    {"SW = 001", "Maint TX", "Snoop Radio RX"},
    {"SW = 010", "Device Port TX", "Snoop Radio RX"},
    {"SW = 011", "Pass Through", "Snoop Radio RX"},
    {"SW = 100", "Maint TX", "Snoop Device TX"},
    {"SW = 101", "Maint TX", "Snoop Device TX"},
    {"SW = 110", "Device Port TX", "Snoop Device TX"},
    {"SW = 111", "Pass Through", "Snoop Device Port TX"},
};
const int kFirstSeriesNumbers[8] = {146, 140, 141, 142, 143, 148, 145, 139};

// Families 2 to 4: the product's device port, the radio link and the maintenance port.
const Routes kWirelessRoutes[6] = {
    Both(M, D),                  // 0: Micro <--> Device (Snoop)
    Both(M, R),                  // 1: Micro <--> Radio (Snoop)
    Join(Both(D, R), {{D, M}}),  // 2: Device <--> Radio, Device --> Micro
    Join(Both(D, R), {{R, M}}),  // 3: Device <--> Radio, Radio --> Micro
    Both(M, D),                  // 4: Micro <--> Device (Override)
    Both(M, R),                  // 5: Micro <--> Radio (Override)
};

struct WirelessFamily {
    int familyIndex;
    const char* productLines[2];
    const char* radioLines[2];
    const char* self;   // "Client" or "Host"
    const char* other;  // the far end of the radio link
    int numbers[6][2];  // normal, restricted
};

const WirelessFamily kWireless[3] = {
    {1,
     {"Wireless", "Barrier Client"},
     {"Radio Link", "With Host"},
     "Client",
     "Host",
     {{207, 215}, {209, 217}, {200, 219}, {197, 221}, {227, 228}, {231, 232}}},
    {2,
     {"Wireless", "I/O Client"},
     {"Radio Link", "With Host"},
     "Client",
     "Host",
     {{201, 213}, {202, 210}, {196, 211}, {198, 212}, {224, 225}, {223, 226}}},
    {3,
     {"Wireless", "Host"},
     {"Radio Link", "With Client"},
     "Host",
     "Client",
     {{208, 216}, {206, 218}, {192, 220}, {195, 222}, {229, 230}, {233, 234}}},
};

constexpr int kUnknown = 166;
constexpr int kUnknownGrey = 214;

std::vector<std::string> WirelessTitles(const WirelessFamily& f, int code) {
    const std::string self = f.self, other = f.other;
    switch (code) {
        case 0:
            return {"Disconnect " + self + " From Radio Link", "Snoop On Data From " + self};
        case 1:
            return {"Disconnect " + self + " From Radio Link", "Snoop On Data From " + other};
        case 2:
            return {"Connect " + self + " To Radio Link", "Snoop On Data From " + self};
        case 3:
            return {"Connect " + self + " To Radio Link", "Snoop On Data From " + other};
        case 4:
            return {"Override Radio Link", "Connect Maint Port To " + self};
        default:
            return {"Override " + self, "Connect Maint Port To Radio Link"};
    }
}

std::vector<PictureBox> FirstSeriesBoxes() {
    return {
        {M, {8, 58, 74, 50}, {"Maint Port"}, "RX", "TX"},
        {R, {159, 58, 74, 50}, {"Radio"}, "Rcvr", "Xmtr"},
        {D, {83, 126, 74, 50}, {"Device Port"}, "RX", "TX"},
    };
}

std::vector<PictureBox> WirelessBoxes(const WirelessFamily& f) {
    return {
        {D, {6, 42, 86, 54}, {f.productLines[0], f.productLines[1]}, "", ""},
        {R, {149, 42, 86, 54}, {f.radioLines[0], f.radioLines[1]}, "", ""},
        {M, {77, 114, 86, 54}, {"PC/Laptop", "Maint Port"}, "", ""},
    };
}

const PictureBox& BoxOf(const std::vector<PictureBox>& boxes, Node node) {
    return *std::find_if(boxes.begin(), boxes.end(),
                         [node](const PictureBox& b) { return b.node == node; });
}

// How far along p + t * d the line runs inside the rectangle (t >= 0): where it leaves it.
double ExitParameter(const PictureRect& r, double px, double py, double dx, double dy) {
    double t = 1e9;
    if (dx > 0)
        t = std::min(t, (r.x + r.width - px) / dx);
    if (dx < 0)
        t = std::min(t, (r.x - px) / dx);
    if (dy > 0)
        t = std::min(t, (r.y + r.height - py) / dy);
    if (dy < 0)
        t = std::min(t, (r.y - py) / dy);
    return t;
}

// An arrow between the two boxes along the line joining their centres, from edge to edge. The
// two directions of a two-way route share the line: it shows as one line with a head at each end.
PictureArrow MakeArrow(const std::vector<PictureBox>& boxes, Route route) {
    const PictureRect& a = BoxOf(boxes, route.first).rect;
    const PictureRect& b = BoxOf(boxes, route.second).rect;
    const double ax = a.x + a.width / 2.0, ay = a.y + a.height / 2.0;
    const double bx = b.x + b.width / 2.0, by = b.y + b.height / 2.0;
    const double dx = bx - ax, dy = by - ay;
    const double leave = ExitParameter(a, ax, ay, dx, dy);
    const double enter = 1.0 - ExitParameter(b, bx, by, -dx, -dy);
    auto point = [&](double t) {
        return PicturePoint{static_cast<int>(std::lround(ax + t * dx)),
                            static_cast<int>(std::lround(ay + t * dy))};
    };
    return {route.first, route.second, point(leave), point(enter)};
}

RoutingPicture Make(int number, int width, int height, bool grey, std::vector<std::string> titles,
                    std::vector<PictureBox> boxes, const Routes& routes) {
    RoutingPicture picture{number, width, height, grey, std::move(titles), std::move(boxes), {}};
    for (const Route& route : routes)
        picture.arrows.push_back(MakeArrow(picture.boxes, route));
    return picture;
}

std::vector<RoutingPicture> BuildTable() {
    std::vector<RoutingPicture> table;
    for (int code = 0; code < 8; ++code) {
        const auto& t = kFirstSeriesTitles[code];
        table.push_back(Make(kFirstSeriesNumbers[code], 241, 181, false, {t[0], t[1], t[2]},
                             FirstSeriesBoxes(), kFirstSeriesRoutes[code]));
    }
    table.push_back(Make(kUnknown, 241, 181, false, {"UNKNOWN"}, FirstSeriesBoxes(), {}));
    table.push_back(Make(kUnknownGrey, 241, 181, true, {"UNKNOWN"}, FirstSeriesBoxes(), {}));
    for (const WirelessFamily& f : kWireless) {
        for (int code = 0; code < 6; ++code) {
            for (int variant = 0; variant < 2; ++variant)
                table.push_back(Make(f.numbers[code][variant], 241, 175, variant == 1,
                                     WirelessTitles(f, code), WirelessBoxes(f),
                                     kWirelessRoutes[code]));
        }
    }
    std::sort(table.begin(), table.end(),
              [](const RoutingPicture& a, const RoutingPicture& b) { return a.number < b.number; });
    return table;
}

}  // namespace

int RoutingPictureNumber(int familyIndex, int routingCode, bool restricted) {
    if (familyIndex == 0)
        return routingCode >= 0 && routingCode < 8 ? kFirstSeriesNumbers[routingCode] : kUnknown;
    for (const WirelessFamily& f : kWireless) {
        if (f.familyIndex != familyIndex)
            continue;
        if (routingCode < 0 || routingCode >= 6)
            return restricted ? kUnknownGrey : kUnknown;
        return f.numbers[routingCode][restricted ? 1 : 0];
    }
    return kUnknown;
}

const std::vector<RoutingPicture>& RoutingPictures() {
    static const std::vector<RoutingPicture> kTable = BuildTable();
    return kTable;
}

const RoutingPicture* FindRoutingPicture(int number) {
    for (const RoutingPicture& p : RoutingPictures())
        if (p.number == number)
            return &p;
    return nullptr;
}

}  // namespace kestrune
