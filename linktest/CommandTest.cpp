#include "linktest/CommandTest.h"

#include "device/CISMDevice.h"

namespace kestrune {

const char* LinkCommandName(LinkCommand command) {
    return command == LinkCommand::ReadStatus ? "0B - Read Status" : "80 - RuThere";
}

CommandTestResult RunCommandTest(CISMDevice& device, LinkCommand command) {
    MSP_Comm& port = device.GetPort();
    if (!port.IsOpen())
        port.Open(false);
    if (!port.IsOpen())
        return CommandTestResult::PortFailed;
    int result = 0;
    if (command == LinkCommand::ReadStatus) {
        constexpr uint8_t kReadStatus = 0x0B;
        result = port.SendCommand(kReadStatus, 0, nullptr, nullptr, true);
    } else {
        result = device.Ping(1);
    }
    return result == 0 ? CommandTestResult::Succeeded : CommandTestResult::Failed;
}

std::string CommandTestMessage(CommandTestResult result, const std::string& portName) {
    switch (result) {
        case CommandTestResult::Succeeded:
            return "      The command was successful      ";
        case CommandTestResult::Failed:
            return "      The command failed      ";
        case CommandTestResult::PortFailed:
            return "Cannot open port = " + portName;
    }
    return {};
}

}  // namespace kestrune
