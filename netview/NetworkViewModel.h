#pragma once

#include <optional>
#include <string>
#include <vector>

#include "netview/HostSearch.h"

namespace kestrune {

// The network view's controls, by id.
namespace netview_ids {
inline constexpr int kDialog = 11231;
inline constexpr int kRead = 1135;
inline constexpr int kInRange = 1144;
inline constexpr int kNetworkId = 1007;
inline constexpr int kNetworkIdTo = 1008;  // hidden
inline constexpr int kFirstChannel = 1005;
inline constexpr int kLastChannel = 1006;
inline constexpr int kSearch = 1152;
inline constexpr int kAbort = 1155;
inline constexpr int kStatus = 1148;
inline constexpr int kHostList = 1057;
inline constexpr int kDelay = 1158;  // hidden
inline constexpr int kHelpTopic = 48;
}  // namespace netview_ids

// One of the view's byte edits: its range, the value it starts with, and the value it is set to
// at once when it becomes invalid (none: it is only coloured).
struct NetworkViewEdit {
    int id;
    int minimum;
    int maximum;
    int start;
    std::optional<int> resetTo;
};
const std::vector<NetworkViewEdit>& NetworkViewEdits();
// The edit of id, null for another id.
const NetworkViewEdit* FindNetworkViewEdit(int id);

inline constexpr const char* kInitialSearchStatus = "testing channel xx";
inline constexpr const char* kSearchingText = "Searching for in-range hosts...";
inline constexpr const char* kAbortingText = "Aborting Search...";
inline constexpr const char* kEnterCommandModeFailedText = "Error entering AT command mode";
inline constexpr const char* kExitCommandModeFailedText = "Error exiting AT command mode";

// The messages the view shows, in order, when a search has ended.
std::vector<std::string> SearchEndMessages(const HostSearchOutcome& outcome);

// What the status label keeps once a search has ended: how it ended, the channels it covered
// and how many hosts it found. lastTested is the last channel tested (below firstChannel when
// none was); stopped: the user stopped it.
struct SearchSummary {
    HostSearchOutcome outcome;
    bool stopped = false;
    int firstChannel = 0;
    int lastChannel = 55;
    int lastTested = -1;
    int hosts = 0;
};
std::string SearchEndLine(const SearchSummary& summary);

// A host in the list: FormatHostInRange with the reading itself ("(100)"), since the marks
// alone tell only three levels.
std::string FormatHostWithStrength(int channel, int strength);

// What a status value shows before the first read.
inline constexpr const char* kNotReadText = "\u2014";
// The level the filled segments stand for, as a percentage ("75%"), or kNotReadText before a
// read.
std::string SegmentLevelText(int filled, int segments, bool read);

}  // namespace kestrune
