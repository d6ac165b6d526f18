#pragma once

#include <functional>
#include <string>

#include "device/UserInterface.h"

namespace kestrune {

// The calibration program's status and message operations that every page uses, over the
// shell's status line and message boxes.
class CalStatus {
public:
    // portName gives the port name the link has stored, for "Connected on ".
    CalStatus(StatusLine& status, MessageBoxes& boxes, std::function<std::string()> portName)
        : status_(status), boxes_(boxes), portName_(std::move(portName)) {}

    void SetStatus(const std::string& text) { status_.SetStatus(text); }
    // "Connected on " followed by the stored port name.
    void ShowConnected() { status_.SetStatus("Connected on " + portName_()); }
    // The prefix (pages pass "ERROR-" or nothing) followed by "Communication Link Failed".
    void ShowLinkFailed(const std::string& prefix) {
        status_.SetStatus(prefix + "Communication Link Failed");
    }
    // ShowConnected, then the text in an OK box.
    void InfoMessage(const std::string& text) {
        ShowConnected();
        boxes_.Show(text, boxes_.Caption(), MessageBoxes::Buttons::Ok,
                    MessageBoxes::Icon::Information);
    }
    // ShowLinkFailed without a prefix, then the text in an OK box.
    void ErrorMessage(const std::string& text) {
        ShowLinkFailed("");
        boxes_.Show(text, boxes_.Caption(), MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Error);
    }
    // A Yes/No question that leaves the status line alone; true for Yes.
    bool Ask(const std::string& text) {
        return boxes_.Show(text, boxes_.Caption(), MessageBoxes::Buttons::YesNo,
                           MessageBoxes::Icon::Question) == MessageBoxes::Answer::Yes;
    }
    // A plain OK box that leaves the status line alone.
    void Message(const std::string& text) {
        boxes_.Show(text, boxes_.Caption(), MessageBoxes::Buttons::Ok, MessageBoxes::Icon::Error);
    }

private:
    StatusLine& status_;
    MessageBoxes& boxes_;
    std::function<std::string()> portName_;
};

}  // namespace kestrune
