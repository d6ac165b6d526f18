#pragma once

#include <string>
#include <vector>

#include "device/UserInterface.h"

namespace kestrune::test {

// Message boxes answered OK at once, their texts kept.
class RecordingBoxes final : public MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string&, Buttons, Icon) override {
        shown.push_back(text);
        return Answer::Ok;
    }
    std::vector<std::string> shown;
};

}  // namespace kestrune::test
