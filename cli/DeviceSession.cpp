/*
 * Shared device access for commands. The session takes --port and --baud, writes them into a
 * profile that lasts only for the session, and builds the device model on it only when Open() is
 * called. Fail() turns a failed result into a message and exit code 1. The destructor ends a
 * pass-through left on the device. TerminalMessages and Latin1ToUtf8 put device texts onto
 * standard error readably.
 */
#include "cli/DeviceSession.h"

#include <cstdio>

#include "cli/PassThroughExit.h"
#include "link/ResultCodes.h"
#include "link/transport/Clock.h"

namespace kestrune::cli {

MessageBoxes::Answer TerminalMessages::Show(const std::string& text, const std::string&,
                                            Buttons buttons, Icon) {
    err_ << "kestrune: " << Latin1ToUtf8(text) << "\n";
    // A question is answered Yes, so a device prompt never waits for input.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
}

DeviceSession::DeviceSession(const char* commandName, Args& args, CommandContext& context)
    : name_(commandName), context_(context), messages_(context.err) {
    port_ = args.Value("--port");
    // A missing rate gives 9600. A rate outside 50 to 4000000 also gives 9600 here, but leaves an
    // error that the caller's Finish reports.
    baud_ = args.Number("--baud", 50, 4000000).value_or(9600);
}

DeviceSession::~DeviceSession() {
    // Only a device built by Open is told to end pass-through.
    if (device_)
        EndPassThrough(*device_);
}

bool DeviceSession::Open() {
    // Needs a port name present. Callers check Port() first. The profile is filled before the
    // device is built so that the device reads port and rate from it. For example, "--baud 19200"
    // stores "1 19200 8 0 0".
    profile_.WriteProfileString("Settings", "Port", *port_);
    profile_.WriteProfileString("Settings", "CommSettings",
                                "1 " + std::to_string(baud_) + " 8 0 0");
    device_ = std::make_unique<CISMDevice>(
        DeviceServices{SystemClock::Instance(), profile_, status_, messages_});
    if (device_->GetPort().Open(false) != 0) {
        context_.err << "kestrune " << name_ << ": cannot open port " << *port_ << ": "
                     << device_->GetPort().GetOpenErrorText() << "\n";
        return false;
    }
    return true;
}

int DeviceSession::Fail(const std::string& what, int result) {
    // Checked in order: a lost line, then no answer at any rate, then the result code's own text.
    // Each case returns kExitFailed.
    if (device_ && device_->GetPort().LineLost()) {
        context_.err << "kestrune " << name_ << ": " << what << ": the connection to port "
                     << port_.value_or("") << " was lost (" << result << ")\n";
        return kExitFailed;
    }
    if (device_ && device_->NotFoundAtAnyRate()) {
        context_.err << "kestrune " << name_ << ": " << what << ": no device answered on "
                     << port_.value_or("")
                     << " at any rate; check that the maintenance cable is plugged in and the "
                        "device is powered, and that this is its port (kestrune ports lists "
                        "them, kestrune detect searches them all)\n";
        return kExitFailed;
    }
    context_.err << "kestrune " << name_ << ": " << what << ": " << ResultCodeText(result) << " ("
                 << result << ")\n";
    return kExitFailed;
}

// Each byte above 0x7F becomes two UTF-8 bytes. For example, 0xE9 becomes 0xC3 (0xC0 | 0xE9>>6)
// followed by 0xA9 (0x80 | 0x29).
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kestrune::cli
