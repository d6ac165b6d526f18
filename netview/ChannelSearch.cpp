/*
 * Sweeps a radio across a range of channels and turns what it finds into display text.
 * RunChannelSearch calls the RadioScanCommands in a fixed order for each channel and reports
 * through the observer. The Format functions build the lines the observer shows, and
 * ChannelSearchEndMessage words the code the search returns.
 */
#include "netview/ChannelSearch.h"

#include <cstdio>

#include "link/transport/Clock.h"

namespace kestrune {

int RunChannelSearch(RadioScanCommands& radio, Clock& clock, const ChannelSearchRange& range,
                     const std::atomic<bool>& run, ChannelSearchObserver& observer) {
    if (radio.RadioBeginScan() != 0)
        return kSearchClientModeFailed;
    // run is read once before each channel, so clearing it lets the current channel finish. A
    // first channel above the last tests nothing and still returns kSearchFinished.
    for (int channel = range.firstChannel; channel <= range.lastChannel && run.load(); ++channel) {
        observer.OnTestingChannel(channel);
        // Any radio failure returns its code at once and leaves later channels untested. Nothing
        // here undoes RadioBeginScan.
        if (radio.RadioChangeChannel(channel, true) != 0)
            return kSearchChannelChangeFailed;
        clock.SleepMs(range.delayMs);
        uint8_t status = 0;
        if (radio.RadioStatusRequest(status) != 0)
            return kSearchStatusFailed;
        // Only a status of exactly 1 leads to an RSSI read and an OnHostInRange call.
        if (status == 1) {
            uint8_t strength = 0;
            if (radio.RadioReadRssi(strength) != 0)
                return kSearchRssiFailed;
            observer.OnHostInRange(channel, strength);
        }
    }
    return kSearchFinished;
}

std::string FormatHostInRange(int channel, int strength) {
    char head[32];
    std::snprintf(head, sizeof head, "Channel=%2d: ", channel);
    return std::string(head) + "  last valid signal strength=" +
           std::string(static_cast<size_t>(SignalMarks(strength)), 'x');
}

int SignalMarks(int strength) {
    int marks = 0;
    // Example: a reading of 100 is below 240 and 192 but not below 64, giving 2 marks, shown as
    // "xx".
    for (int limit : {240, 192, 64}) {
        if (strength < limit)
            ++marks;
    }
    return marks;
}

std::string FormatTestingChannel(int channel) {
    char text[32];
    std::snprintf(text, sizeof text, "Testing channel %2d", channel);
    return text;
}

std::string ChannelSearchEndMessage(int endCode) {
    switch (endCode) {
        case kSearchClientModeFailed:
            return "Error setting client mode";
        case kSearchStatusFailed:
            return "Error reading ISM status";
        case kSearchRssiFailed:
            return "Error reading radio rssi";
        default:
            return {};
    }
}

}  // namespace kestrune
