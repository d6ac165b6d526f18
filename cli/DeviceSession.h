#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/Args.h"
#include "cli/Command.h"
#include "cli/Json.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"

namespace kestrune::cli {

// Message boxes of the device model on a terminal: the text goes to standard error, every
// question is answered with its first choice.
class TerminalMessages final : public MessageBoxes {
public:
    explicit TerminalMessages(std::ostream& err) : err_(err) {}
    Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                Icon icon) override;

private:
    std::ostream& err_;
};

// The device model on the port named by "--port NAME [--baud RATE]", opened 8N1, with the
// system clock and a profile that lives for the session only. A session whose device was asked
// for pass-through ends it with a break on the live line when it ends (PassThroughExit.h).
class DeviceSession {
public:
    // Takes --port and --baud out of args.
    DeviceSession(const char* commandName, Args& args, CommandContext& context);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the port; false (with the reason on standard error) when it cannot be opened.
    bool Open();
    CISMDevice& Device() { return *device_; }
    // Prints "kestrune NAME: what: result text" on standard error and returns kExitFailed; a
    // device that answered at no rate, or a line that went away, is said as such.
    int Fail(const std::string& what, int result);

    const std::optional<std::string>& Port() const { return port_; }

private:
    std::string name_;
    CommandContext& context_;
    std::optional<std::string> port_;
    long baud_ = 9600;
    MemoryProfile profile_;
    SilentStatusLine status_;
    TerminalMessages messages_;
    std::unique_ptr<CISMDevice> device_;
};

// An 8-bit text for a UTF-8 terminal (bytes above 0x7F taken as Latin-1).
std::string Latin1ToUtf8(const std::string& text);

}  // namespace kestrune::cli
