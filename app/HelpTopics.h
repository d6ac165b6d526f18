#pragma once

#include <optional>
#include <vector>

namespace kestrune {

// The help topics of the utility. Each topic is a page built into the program
// (":/help/topic<N>.html"); topic 0 is the contents.
inline constexpr int kHelpContentsTopic = 0;
// The topic of a page that has none of its own.
inline constexpr int kDefaultHelpTopic = 44;

// The topic of a control or page (by its controlId), or nothing for any other id.
std::optional<int> HelpTopicForId(int controlId);

// Every control or dialog number that has a topic of its own.
std::vector<int> IdsWithHelpTopics();

// Every topic that has a page, contents first.
std::vector<int> AllHelpTopics();

// The help window as the program sees it.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowTopic(int topic) = 0;
};

}  // namespace kestrune
