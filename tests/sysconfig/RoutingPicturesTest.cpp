/*
 * Checks the routing picture table: each family, routing code and restricted flag must resolve
 * through RoutingPictureNumber to a picture that FindRoutingPicture can find, and the pictures'
 * titles, boxes, arrows and sizes must hold together. The first test sweeps every combination and
 * requires the set of numbers reached to cover the whole table. The second checks chosen pictures,
 * then checks that every arrow of every picture joins the edges of its two boxes.
 */
#include <gtest/gtest.h>

#include <set>

#include "sysconfig/FamilyTraits.h"
#include "sysconfig/RoutingPictures.h"

namespace kestrune {
namespace {

TEST(RoutingPictures, EveryPositionOfEveryFamilyHasItsPicture) {
    struct Case {
        int family, code;
        bool restricted;
        int number;
    };
    // Spot checks of single positions, including code -1 for family 1 and both values of the
    // restricted flag.
    const Case cases[] = {
        {0, 0, false, 146}, {0, 7, false, 139}, {0, 5, true, 148},  {0, 8, false, 166},
        {1, 0, false, 207}, {1, 0, true, 215},  {1, 5, true, 232},  {1, -1, true, 214},
        {2, 0, false, 201}, {2, 1, true, 210},  {2, 5, false, 223}, {2, 6, false, 166},
        {3, 2, false, 192}, {3, 3, true, 222},  {3, 5, true, 234},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoutingPictureNumber(c.family, c.code, c.restricted), c.number)
            << c.family << "/" << c.code;

    std::set<int> numbers;
    for (int family = 0; family < 4; ++family) {
        // Codes run from -1 through RoutingCount inclusive, one past each end, so positions
        // outside the counted codes are swept too.
        for (int code = -1; code <= TraitsOf(family).RoutingCount(); ++code) {
            for (bool restricted : {false, true}) {
                const int number = RoutingPictureNumber(family, code, restricted);
                const RoutingPicture* picture = FindRoutingPicture(number);
                ASSERT_NE(picture, nullptr) << number;
                numbers.insert(number);
                // Restricted pictures are grey for every family except 0, and each picture has
                // exactly three boxes.
                EXPECT_EQ(picture->grey, restricted && family != 0) << number;
                EXPECT_EQ(picture->boxes.size(), 3u);
            }
        }
    }
    // Equal sizes mean the sweep reached every picture in the table, since each reached number was
    // found in it.
    EXPECT_EQ(numbers.size(), RoutingPictures().size());  // no picture is left unused
}

TEST(RoutingPictures, ArrowsFollowTheRoutingItems) {
    using N = RoutingNode;
    // Family 1, code 2: the clockwise loop Micro --> Device --> Radio --> Micro.
    const RoutingPicture* loop = FindRoutingPicture(141);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->titles,
              (std::vector<std::string>{"SW = 010", "Device Port TX", "Snoop Radio RX"}));
    ASSERT_EQ(loop->arrows.size(), 3u);
    EXPECT_EQ(loop->arrows[0].from, N::MaintPort);
    EXPECT_EQ(loop->arrows[0].to, N::DevicePort);
    EXPECT_EQ(loop->width, 241);
    EXPECT_EQ(loop->height, 181);

    // Family 3, code 2: the client on the radio link, its data also to the maintenance port.
    const RoutingPicture* client = FindRoutingPicture(196);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->titles, (std::vector<std::string>{"Connect Client To Radio Link",
                                                        "Snoop On Data From Client"}));
    EXPECT_EQ(client->height, 175);
    EXPECT_EQ(client->boxes[0].lines, (std::vector<std::string>{"Wireless", "I/O Client"}));
    ASSERT_EQ(client->arrows.size(), 3u);
    EXPECT_EQ(client->arrows[2].from, N::DevicePort);
    EXPECT_EQ(client->arrows[2].to, N::MaintPort);
    EXPECT_EQ(FindRoutingPicture(233)->titles[0], "Override Host");
    EXPECT_TRUE(FindRoutingPicture(166)->arrows.empty());
    EXPECT_EQ(FindRoutingPicture(214)->titles, std::vector<std::string>{"UNKNOWN"});

    // Every arrow starts on the edge of its source box and ends on the edge of its target,
    // inside the picture.
    for (const RoutingPicture& p : RoutingPictures()) {
        for (const PictureArrow& a : p.arrows) {
            // Looks only at the first box for the node. It accepts a point that lies within one
            // pixel of the box's rectangle and also within one pixel of one of its four sides. A
            // node with no box fails.
            auto onEdge = [&](N node, PicturePoint pt) {
                for (const PictureBox& b : p.boxes) {
                    if (b.node != node)
                        continue;
                    const PictureRect& r = b.rect;
                    const bool inside = pt.x >= r.x - 1 && pt.x <= r.x + r.width + 1 &&
                                        pt.y >= r.y - 1 && pt.y <= r.y + r.height + 1;
                    const bool edge =
                        std::abs(pt.x - r.x) <= 1 || std::abs(pt.x - r.x - r.width) <= 1 ||
                        std::abs(pt.y - r.y) <= 1 || std::abs(pt.y - r.y - r.height) <= 1;
                    return inside && edge;
                }
                return false;
            };
            EXPECT_TRUE(onEdge(a.from, a.start)) << p.number;
            EXPECT_TRUE(onEdge(a.to, a.end)) << p.number;
            // The arrow's end must lie inside the picture's width and height, checked with
            // exclusive upper bounds.
            EXPECT_TRUE(a.end.x >= 0 && a.end.x < p.width && a.end.y >= 0 && a.end.y < p.height);
        }
    }
}

}  // namespace
}  // namespace kestrune
