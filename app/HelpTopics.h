#pragma once

#include <optional>
#include <vector>

#include "shell/HelpWindow.h"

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

// The utility's pages for the shell's help window (registers the program's built-in files).
HelpBook UtilityHelpBook();

}  // namespace kestrune
