#include "netview/NetworkViewModel.h"

namespace kestrune {

const std::vector<NetworkViewEdit>& NetworkViewEdits() {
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

}  // namespace kestrune
