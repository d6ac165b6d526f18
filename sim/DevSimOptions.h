#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/LineFaults.h"

namespace kestrune::sim {

// What the command line and the config file ask of one simulated device. The line's own
// settings are read here; the device's settings (family, baud, the device keys of the config
// file) are passed on untouched to the device's parser.
struct DeviceOptions {
    std::string listenHost = "127.0.0.1";
    uint16_t listenPort = 0;  // 0: a free port
    std::string ptyLink;      // empty: no pseudo-terminal
    std::optional<uint64_t> latencyUs;
    LineFaults faults;
    std::string transcriptPath;
    std::string configPath;
    // The device keys of the config file (the line's own keys blanked out, so that line numbers
    // of messages still match the file), empty without a file.
    std::string deviceConfigText;
    // Device options of the command line, e.g. {"--family", "3"}, in order.
    std::vector<std::pair<std::string, std::string>> deviceOptions;
    // Serve the I/O coprocessor of a wireless I/O client alone, without the microcontroller.
    bool coprocessorOnly = false;

    uint64_t LatencyUs() const { return latencyUs.value_or(1000); }
};

struct ProgramOptions {
    bool help = false;
    // Serve a null-modem cable between two ports (sim/Cable.h) in place of devices.
    bool cable = false;
    std::vector<DeviceOptions> devices;  // at least one unless help
};

// Options that belong to the device and are handed on with their value.
inline bool IsDeviceOption(const std::string& option) {
    return option == "--family" || option == "--baud" || option == "--io-baud" ||
           option == "--io-mode" || option == "--io-address";
}

// Parses the arguments after the program name. Options before the first "--device" describe
// the first device; each "--device" starts another one. A config file is read here; its keys
// "latency_ms", "fault" (repeatable) and "transcript" belong to the line, the command line wins
// over the file. False with a message on a bad option, value or file.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out,
                         std::string& error);

// Takes the line's keys out of config-file text (blanking their lines); false with a message
// "FILE line N: ..." on a bad value.
bool TakeLineConfigKeys(const std::string& path, std::string& text, DeviceOptions& options,
                        std::string& error);

// Checks "ADDR:PORT" (or ":PORT" / "PORT") for a loopback address: the Com Port protocol has
// no authentication, so a simulated device is served to this machine only.
bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port,
                        std::string& error);

// The usage text of the program; deviceHelp describes the device's config keys.
std::string ProgramUsage(const std::string& deviceHelp);

}  // namespace kestrune::sim
