/*
 * Holds the network view's logic apart from its window: the edit table and its lookup, and the
 * text shown once a search ends or a level is read, built from HostSearchOutcome and
 * SearchSummary.
 */
#include "netview/NetworkViewModel.h"

namespace kestrune {

const std::vector<NetworkViewEdit>& NetworkViewEdits() {
    // Built once, on first use. Each entry is id, minimum, maximum, start and reset value, so the
    // last channel starts at 55 and snaps back to 55, while a delay outside 3 to 25 is only
    // coloured.
    static const std::vector<NetworkViewEdit> edits = {
        {netview_ids::kNetworkId, 0, 255, 0, 0},        {netview_ids::kNetworkIdTo, 0, 255, 0, 255},
        {netview_ids::kFirstChannel, 0, 55, 0, 0},      {netview_ids::kLastChannel, 0, 55, 55, 55},
        {netview_ids::kDelay, 3, 25, 10, std::nullopt},
    };
    return edits;
}

const NetworkViewEdit* FindNetworkViewEdit(int id) {
    for (const NetworkViewEdit& edit : NetworkViewEdits()) {
        if (edit.id == id)
            return &edit;
    }
    return nullptr;
}

std::vector<std::string> SearchEndMessages(const HostSearchOutcome& outcome) {
    if (outcome.enterResult != 0)
        return {kEnterCommandModeFailedText};
    std::vector<std::string> messages;
    const std::string end = ChannelSearchEndMessage(outcome.endCode);
    if (!end.empty())
        messages.push_back(end);
    if (outcome.exitResult != 0)
        messages.push_back(kExitCommandModeFailedText);
    return messages;
}

std::string SearchEndLine(const SearchSummary& s) {
    auto hosts = [&s] {
        return std::to_string(s.hosts) + (s.hosts == 1 ? " host" : " hosts") + " found";
    };
    // The checks run in this order, so a user stop outranks an error code. Example: stopped with
    // lastTested 12 and 2 hosts gives "Search stopped at channel 12: 2 hosts found".
    if (s.outcome.enterResult != 0)
        return "Search not started: the radio did not enter its command mode";
    if (s.firstChannel > s.lastChannel)
        return "No channel searched: the first channel is above the last";
    const bool tested = s.lastTested >= s.firstChannel;
    if (s.stopped)
        return tested ? "Search stopped at channel " + std::to_string(s.lastTested) + ": " + hosts()
                      : "Search stopped before the first channel";
    if (s.outcome.endCode != kSearchFinished)
        return "Search ended by an error" +
               (tested ? " at channel " + std::to_string(s.lastTested) : std::string()) + ": " +
               hosts();
    return "Search complete, channels " + std::to_string(s.firstChannel) + " to " +
           std::to_string(s.lastChannel) + ": " + hosts();
}

std::string FormatHostWithStrength(int channel, int strength) {
    return FormatHostInRange(channel, strength) + "  (" + std::to_string(strength) + ")";
}

std::string SegmentLevelText(int filled, int segments, bool read) {
    if (!read || segments <= 0)
        return kNotReadText;
    // Rounds to the nearest percent: 2 of 3 segments give (200 + 1) / 3 = 67%. The segments check
    // keeps the division away from zero.
    return std::to_string((100 * filled + segments / 2) / segments) + "%";
}

}  // namespace kestrune
