#pragma once

#include <string>

namespace kestrune {

class CISMDevice;

// The two commands of the command test, in the order of the page's list.
enum class LinkCommand : int {
    ReadStatus = 0,  // "0B - Read Status": one framed exchange, command 0x0B, no ping first
    RuThere = 1,     // "80 - RuThere": one ping
};
const char* LinkCommandName(LinkCommand command);

enum class CommandTestResult {
    Succeeded,   // "      The command was successful      "
    Failed,      // "      The command failed      "
    PortFailed,  // "Cannot open port = " and the port name
};

// Sends one command to the device over its own port, opening the port first when it is not
// open. The caller stops the pattern test first.
CommandTestResult RunCommandTest(CISMDevice& device, LinkCommand command);
// The message for a result; portName completes the open failure's text.
std::string CommandTestMessage(CommandTestResult result, const std::string& portName);

}  // namespace kestrune
