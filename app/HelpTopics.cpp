#include "app/HelpTopics.h"

#include <algorithm>
#include <map>

namespace kestrune {

namespace {

// Control or dialog number → topic.
const std::map<int, int>& TopicTable() {
    static const std::map<int, int> table = {
        {113, 53},   {116, 79},  {117, 52},  {119, 54},  {130, 49},  {168, 46},   {175, 51},
        {235, 51},   {1010, 57}, {1012, 67}, {1013, 68}, {1014, 74}, {1018, 75},  {1021, 58},
        {1022, 43},  {1023, 71}, {1024, 72}, {1025, 66}, {1026, 69}, {1027, 70},  {1028, 80},
        {1029, 81},  {1030, 82}, {1031, 83}, {1032, 84}, {1034, 76}, {1035, 60},  {1036, 61},
        {1037, 62},  {1038, 63}, {1040, 78}, {1041, 59}, {1045, 56}, {1046, 73},  {1220, 55},
        {1223, 55},  {1221, 77}, {1225, 77}, {1255, 64}, {1256, 65}, {1258, 1},   {1259, 2},
        {1262, 2},   {1260, 3},  {1263, 3},  {1261, 4},  {1264, 4},  {11229, 50}, {11231, 48},
        {11236, 47},
    };
    return table;
}

}  // namespace

std::optional<int> HelpTopicForId(int controlId) {
    const auto& table = TopicTable();
    auto it = table.find(controlId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::vector<int> AllHelpTopics() {
    std::vector<int> topics = {kHelpContentsTopic, kDefaultHelpTopic};
    for (const auto& [id, topic] : TopicTable())
        if (std::find(topics.begin(), topics.end(), topic) == topics.end())
            topics.push_back(topic);
    std::sort(topics.begin() + 2, topics.end());
    return topics;
}

}  // namespace kestrune
