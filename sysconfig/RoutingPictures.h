#pragma once

#include <string>
#include <vector>

namespace kestrune {

// The routing matrix pictures of the family pages, as data: boxes, arrows and title lines on a
// white background, or on grey for the restricted user level. The view draws them as they
// stand; nothing here knows how.

struct PictureRect {
    int x, y, width, height;
};

struct PicturePoint {
    int x, y;
};

// One port of the routing matrix.
enum class RoutingNode { DevicePort, Radio, MaintPort };

struct PictureBox {
    RoutingNode node;
    PictureRect rect;
    std::vector<std::string> lines;  // the box's caption, one entry per line
    std::string inLabel;             // the port's input pin ("RX", "Rcvr"); empty on families 2-4
    std::string outLabel;            // its output pin ("TX", "Xmtr")
};

// Data flowing from one port into another; the line runs from the edge of one box to the edge
// of the other, the head at to.
struct PictureArrow {
    RoutingNode from, to;
    PicturePoint start, end;
};

struct RoutingPicture {
    int number;
    int width, height;
    bool grey;  // the restricted variant
    std::vector<std::string> titles;
    std::vector<PictureBox> boxes;
    std::vector<PictureArrow> arrows;
};

// The picture a family page shows for a routing code; a code outside the family's list gives
// the "UNKNOWN" picture. Family index 0 has no restricted variant.
int RoutingPictureNumber(int familyIndex, int routingCode, bool restricted);

// The picture with that number, or null.
const RoutingPicture* FindRoutingPicture(int number);

// Every picture, in number order.
const std::vector<RoutingPicture>& RoutingPictures();

}  // namespace kestrune
