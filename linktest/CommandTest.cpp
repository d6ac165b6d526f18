/*
 * Sends one of two test commands to a device over its own port, opening the port on demand, and
 * turns the outcome into the message the page shows. A result of 0 from the framed exchange or the
 * ping counts as success.
 */
#include "linktest/CommandTest.h"

#include <algorithm>
#include <cstdio>

#include "device/CISMDevice.h"

namespace kestrune {

const char* LinkCommandName(LinkCommand command) {
    return command == LinkCommand::ReadStatus ? "0B - Read Status" : "80 - RuThere";
}

CommandTestResult RunCommandTest(CISMDevice& device, LinkCommand command,
                                 std::vector<uint8_t>* reply) {
    if (reply)
        reply->clear();
    MSP_Comm& port = device.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (!port.IsOpen())
        return CommandTestResult::PortFailed;
    int result = 0;
    if (command == LinkCommand::ReadStatus) {
        constexpr uint8_t kReadStatus = 0x0B;
        uint8_t data[MSP_Protocol::kMaxPayload] = {};
        result = port.SendCommand(kReadStatus, 0, nullptr, data, true);
        // GetReceivedLength is capped at the buffer's size, so the reply never copies past data.
        if (result == 0 && reply)
            reply->assign(data, data + std::min(port.GetReceivedLength(), sizeof data));
    } else {
        result = device.Ping(1);
        if (result == 0 && reply)
            reply->push_back(MSP_Protocol::kPingReply);
    }
    return result == 0 ? CommandTestResult::Succeeded : CommandTestResult::Failed;
}

std::string CommandTestMessage(CommandTestResult result, const std::string& portName,
                               const std::vector<uint8_t>& reply) {
    switch (result) {
        case CommandTestResult::Succeeded: {
            std::string text = "      The command was successful      ";
            if (!reply.empty()) {
                text += "\nReply:";
                // Room for a space, two hex digits and the terminator; a reply {0x0B, 0x01}
                // appends "\nReply: 0B 01".
                char hex[4];
                for (uint8_t b : reply) {
                    std::snprintf(hex, sizeof hex, " %02X", b);
                    text += hex;
                }
            }
            return text;
        }
        case CommandTestResult::Failed:
            return "      The command failed      ";
        case CommandTestResult::PortFailed:
            return "Cannot open port = " + portName;
    }
    // Reached only for a value outside the three results, which yields an empty message.
    return {};
}

}  // namespace kestrune
