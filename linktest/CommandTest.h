#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// open. The caller stops the pattern test first. reply (when given) receives what the device
// answered: the reply frame's data, or the ping's answer.
CommandTestResult RunCommandTest(CISMDevice& device, LinkCommand command,
                                 std::vector<uint8_t>* reply = nullptr);
// The message for a result; portName completes the open failure's text; the reply's bytes
// follow a success, in hexadecimal.
std::string CommandTestMessage(CommandTestResult result, const std::string& portName,
                               const std::vector<uint8_t>& reply = {});

}  // namespace kestrune
