#pragma once

#include <array>

namespace kestrune {

// The Test tab's controls, by id.
namespace testpage_ids {
inline constexpr int kDialog = 175;
inline constexpr int kSendEnabled = 1196;
inline constexpr std::array<int, 5> kSendLists = {1181, 1186, 1182, 1184, 1185};
inline constexpr int kReceiveEnabled = 1197;
inline constexpr std::array<int, 5> kReceiveLists = {1183, 1190, 1187, 1188, 1189};
inline constexpr int kSentCount = 1198;
inline constexpr int kReceivedCount = 1199;
inline constexpr int kErrorCount = 1200;
inline constexpr int kPatternBytes = 1202;
inline constexpr int kDelay = 1201;
inline constexpr int kPatternCount = 1203;
inline constexpr int kStart = 130;
inline constexpr int kStop = 131;
inline constexpr int kCommandList = 1206;
inline constexpr int kSendCommand = 1108;
inline constexpr int kHelpTopic = 51;
inline constexpr int kThroughput = 1210;
inline constexpr int kFirstError = 1211;
}  // namespace testpage_ids

inline constexpr std::array<const char*, 8> kTestBaudItems = {"1200",  "2400",  "4800",  "9600",
                                                              "19200", "38400", "57600", "115200"};
inline constexpr std::array<const char*, 2> kTestDataBitsItems = {"7", "8"};
inline constexpr std::array<const char*, 3> kTestParityItems = {"None", "Even", "Odd"};
inline constexpr std::array<const char*, 2> kTestStopBitsItems = {"1", "2"};
inline constexpr const char* kCountPlaceholder = "\u2014";  // the count labels before a run (UTF-8)
// The captions above the five lists of a port group.
inline constexpr std::array<const char*, 5> kPortGroupCaptions = {"Port", "Baud", "Data bits",
                                                                  "Parity", "Stop bits"};

// The selections of one port group's five lists (-1: nothing selected).
struct PortGroupSelection {
    int port = 0;
    int baud = 3;  // "9600"
    int dataBits = 1;
    int parity = 0;
    int stopBits = 0;

    bool operator==(const PortGroupSelection&) const = default;
};

// A list without a valid selection is put back to a valid one before it is read: the port list
// to its first entry, data bits and parity to index 1, stop bits to index 0 (and the baud list
// to "9600").
PortGroupSelection ValidPortGroupSelection(PortGroupSelection s, int portCount);

}  // namespace kestrune
