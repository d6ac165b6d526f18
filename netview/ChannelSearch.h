#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device/RadioScanCommands.h"

namespace kestrune {

class Clock;

// How a channel search ended.
enum ChannelSearchEnd : int {
    kSearchFinished = 0,  // every channel tested, or the run flag was cleared
    kSearchClientModeFailed = 3,
    kSearchChannelChangeFailed = 4,
    kSearchStatusFailed = 5,
    kSearchRssiFailed = 7,
};

// Receives the progress of a search, in the searching thread.
class ChannelSearchObserver {
public:
    virtual ~ChannelSearchObserver() = default;
    virtual void OnTestingChannel(int channel) = 0;
    virtual void OnHostInRange(int channel, int strength) = 0;
};

struct ChannelSearchRange {
    int firstChannel = 0;
    int lastChannel = 55;
    uint32_t delayMs = 1000;  // settling time after each channel change
};

// The search loop: client mode, then for each channel from first to last while run is set:
// tune, wait the delay, ask for the range status, and read the signal strength where a host
// is in range. The radio must already be in its command mode. Returns the end code.
int RunChannelSearch(RadioScanCommands& radio, Clock& clock, const ChannelSearchRange& range,
                     const std::atomic<bool>& run, ChannelSearchObserver& observer);

// "Channel=%2d:   last valid signal strength=" and one "x" for each signal mark.
std::string FormatHostInRange(int channel, int strength);
// The marks of a signal strength reading, 0 to 3, one for each of: below 240, below 192, below
// 64 (the radio's reading is lower for a stronger signal).
int SignalMarks(int strength);
// "Testing channel %2d".
std::string FormatTestingChannel(int channel);
// The message for an end code, empty for the codes that have none (0 and 4).
std::string ChannelSearchEndMessage(int endCode);

}  // namespace kestrune
