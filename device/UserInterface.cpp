/*
 * Default status texts: ShowConnected formats with ConnectedText and ShowNotDetected uses
 * kNotDetectedText, both through the overridable SetStatus.
 */
#include "device/UserInterface.h"

namespace kestrune {

std::string ConnectedText(const std::string& portName, int baudRate) {
    return "Connected on " + portName + " at " + std::to_string(baudRate) + " baud";
}

void StatusLine::ShowConnected(const std::string& portName, int baudRate) {
    SetStatus(ConnectedText(portName, baudRate));
}

void StatusLine::ShowNotDetected() {
    SetStatus(kNotDetectedText);
}

}  // namespace kestrune
