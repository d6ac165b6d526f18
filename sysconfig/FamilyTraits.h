#pragma once

#include <string>
#include <vector>

namespace kestrune {

// What sets the four family pages of the System Config tab apart: their names, dialogs,
// routing items, port interfaces and which settings they carry.
struct FamilyTraits {
    int familyIndex;        // product family - 1
    const char* className;  // the page class
    int dialogId;
    const char* familyItem;  // its item in the tab's family list
    const char* portGroupTitle;
    std::vector<const char*> routingItems;  // list order = routing code
    bool portTypeUsable[3];                 // RS232, RS422, RS485
    bool hasSnoop;                          // the "Snoop Enabled" box is shown
    bool hasBattery;                        // battery sleep and wake thresholds
    bool hasModbus;                         // the I/O client's Modbus interface
    bool routingBySelect;                   // chosen with the "Select" up-down (the list is hidden)
    const char* productComment;  // comment of the ScProduct text line; null: no text lines

    int RoutingCount() const { return static_cast<int>(routingItems.size()); }
};

// The traits of family index 0 to 3; any other index gives those of index 0.
const FamilyTraits& TraitsOf(int familyIndex);

// The items of the tab's (hidden) family list, in family order.
const std::vector<const char*>& FamilyListItems();

// The names of the eight baud codes: "1200" ... "115200".
const std::vector<const char*>& BaudItems();

// The tab's texts and ids.
namespace sysconfig_ids {
inline constexpr int kTabDialog = 168;
inline constexpr int kHelpTopic = 46;
inline constexpr int kCancelButton = 1049;
inline constexpr int kWriteButton = 1050;
inline constexpr int kReadButton = 1051;
inline constexpr int kStatusLine = 1085;
inline constexpr int kFamilyList = 1177;
inline constexpr int kAnchor = 1254;
// Family pages.
inline constexpr int kRoutingList = 1048;
inline constexpr int kRoutingPicture = 1061;
inline constexpr int kProductLabel = 1071;
inline constexpr int kPartNumberLabel = 1072;
inline constexpr int kRevisionLabel = 1073;
inline constexpr int kSnoopCheck = 1089;
inline constexpr int kRs232 = 1092;
inline constexpr int kRs422 = 1093;
inline constexpr int kRs485 = 1094;
inline constexpr int kPortGroup = 1095;
inline constexpr int kMaintBaudList = 1116;
inline constexpr int kSleepSpin = 1270;
inline constexpr int kWakeSpin = 1272;
inline constexpr int kSleepEdit = 1283;
inline constexpr int kWakeEdit = 1284;
inline constexpr int kSelectSpin = 1297;
// Family 3.
inline constexpr int kModbusMode = 1208;
inline constexpr int kModbusBaud = 1211;
inline constexpr int kModbusDataBits = 1212;
inline constexpr int kModbusParity = 1213;
inline constexpr int kModbusStopBits = 1214;
inline constexpr int kModbusAddress = 1215;
inline constexpr int kFactoryUnits = 1295;
inline constexpr int kIoRevision = 1296;
inline constexpr int kIoLabel = 1318;
inline constexpr int kHostTimeout = 1320;
inline constexpr int kEepromWrites = 1325;
inline constexpr int kEepromWritesLabel = 1326;
}  // namespace sysconfig_ids

inline constexpr const char* kRoutingToolTip = "Kestrune Device Routing Matrix Switch";
inline constexpr const char* kPictureToolTip = "Kestrune Device\nRouting Matrix Switch";

}  // namespace kestrune
