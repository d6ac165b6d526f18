/*
 * Parses the simulator's command line into per-device options, reads each device's config file and
 * takes the line keys out of it, and builds the usage text. Options go to the device last begun by
 * --device. Config files are read only after all arguments, so the command line's latency and
 * transcript are already set and win, while faults from both go into one list.
 */
#include "sim/DevSimOptions.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "link/transport/RegularFile.h"

namespace kestrune::sim {

namespace {

// Largest config file read.
constexpr size_t kMaxConfigFileSize = 1 << 20;

// Accepts decimal digits only, and the whole text must be used: "", "+5", " 5" and "5x" give
// nothing, and so does a value beyond uint64_t's range.
std::optional<uint64_t> ParseUnsigned(const std::string& text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string Trim(const std::string& text) {
    // Strips spaces, tabs and carriage returns at both ends; a text made only of those gives an
    // empty string.
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool ParseLatency(const std::string& text, uint64_t& us) {
    auto ms = ParseUnsigned(text);
    // Milliseconds up to 60000 become microseconds, e.g. "250" gives 250000. "60001" or "abc"
    // fails and leaves us unchanged.
    if (!ms || *ms > 60'000)
        return false;
    us = *ms * 1000;
    return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port,
                        std::string& error) {
    std::string h = "127.0.0.1";
    std::string p = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
        if (h.empty())
            h = "127.0.0.1";
    }
    auto number = ParseUnsigned(p);
    // 0 passes, as in "localhost:0".
    if (!number || *number > 65535) {
        error = "--listen " + text + ": the port must be a number from 0 to 65535";
        return false;
    }
    // "localhost" is turned into its loopback number so that the check below can read four
    // numbers.
    if (h == "localhost")
        h = "127.0.0.1";
    // 127.0.0.0/8 only, written as four decimal numbers.
    unsigned parts[4];
    char extra;
    if (std::sscanf(h.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &extra) != 4 ||
        parts[0] != 127 || parts[1] > 255 || parts[2] > 255 || parts[3] > 255) {
        error = "--listen " + text +
                ": only loopback addresses (127.x.x.x, localhost) are served, since the Com Port "
                "protocol has no authentication";
        return false;
    }
    // host and port are written only on success, so a refused address leaves the device's earlier
    // values.
    host = h;
    port = static_cast<uint16_t>(*number);
    return true;
}

// Rewrites a config file's text without its line keys, each of which becomes an empty line so that
// the remaining lines keep their numbers. Lines of other keys pass unchanged, comments included,
// and every line ends with a newline afterwards.
bool TakeLineConfigKeys(const std::string& path, std::string& text, DeviceOptions& options,
                        std::string& error) {
    std::istringstream in(text);
    std::string result;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from the first '#' on is a comment, and a line with no '=' is a key with an
        // empty value.
        std::string content = line.substr(0, line.find('#'));
        size_t eq = content.find('=');
        std::string key = eq == std::string::npos ? Trim(content) : Trim(content.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : Trim(content.substr(eq + 1));
        // Each error names the file and the line, counted from 1.
        const std::string where = path + " line " + std::to_string(number) + ": ";
        if (key == "latency_ms") {
            uint64_t us = 0;
            if (!ParseLatency(value, us)) {
                error = where + "latency_ms must be 0 to 60000";
                return false;
            }
            // A latency from the command line wins over the file.
            if (!options.latencyUs)
                options.latencyUs = us;
            line.clear();
        } else if (key == "fault") {
            // Faults go into the same list as the command line's.
            std::string message = ParseLineFault(value, options.faults);
            if (!message.empty()) {
                error = where + message;
                return false;
            }
            line.clear();
        } else if (key == "transcript") {
            if (value.empty()) {
                error = where + "transcript needs a file name";
                return false;
            }
            // A transcript from the command line wins over the file.
            if (options.transcriptPath.empty())
                options.transcriptPath = value;
            line.clear();
        }
        // Lines of other keys are kept as they were.
        result += line;
        result += '\n';
    }
    text = std::move(result);
    return true;
}

bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out,
                         std::string& error) {
    // Built in a local copy, so out changes only when all parsing succeeds.
    ProgramOptions options;
    // The first device exists from the start, so options before any --device go to it.
    options.devices.emplace_back();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Taken anew on each pass, since --device adds to the vector and may move its elements.
        DeviceOptions& device = options.devices.back();
        // --help, --device, --cable and --coprocessor-only take no value, so they are handled
        // before a value is required.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--device") {
            options.devices.emplace_back();
            continue;
        }
        if (option == "--cable") {
            options.cable = true;
            continue;
        }
        if (option == "--coprocessor-only") {
            device.coprocessorOnly = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            // For a last argument with no value, a "--" option is said to need one and anything
            // else is an unknown argument, e.g. "extra".
            error = option.rfind("--", 0) == 0 ? option + " needs a value"
                                               : "unknown argument " + option;
            return false;
        }
        // The value is consumed, so it is never read as an option: "--pty --cable" makes "--cable"
        // the link.
        const std::string& value = args[++i];
        if (option == "--listen") {
            if (!ParseListenAddress(value, device.listenHost, device.listenPort, error))
                return false;
        } else if (option == "--pty") {
            device.ptyLink = value;
        } else if (option == "--latency-ms") {
            uint64_t us = 0;
            if (!ParseLatency(value, us)) {
                error = "--latency-ms " + value + ": must be 0 to 60000";
                return false;
            }
            // A later --latency-ms for the same device replaces an earlier one.
            device.latencyUs = us;
        } else if (option == "--fault") {
            std::string message = ParseLineFault(value, device.faults);
            if (!message.empty()) {
                error = "--fault: " + message;
                return false;
            }
        } else if (option == "--transcript") {
            device.transcriptPath = value;
        } else if (option == "--config") {
            // Only the path is kept here; the file is read after every argument has been seen.
            device.configPath = value;
        } else if (IsDeviceOption(option)) {
            // Other options that IsDeviceOption accepts are kept in order, with their values, for
            // the device.
            device.deviceOptions.emplace_back(option, value);
        } else {
            error = "unknown option " + option + " (see --help)";
            return false;
        }
    }
    // Devices without --config are skipped. For each other device, the file's text is stored in
    // deviceConfigText and then stripped of its line keys.
    for (DeviceOptions& device : options.devices) {
        if (device.configPath.empty())
            continue;
        // A regular file of bounded size: a directory, FIFO or device is refused.
        std::string why;
        if (!ReadRegularFile(device.configPath, kMaxConfigFileSize, device.deviceConfigText, why)) {
            error = "cannot read config file " + device.configPath + ": " + why;
            return false;
        }
        if (!TakeLineConfigKeys(device.configPath, device.deviceConfigText, device, error))
            return false;
    }
    out = std::move(options);
    return true;
}

std::string ProgramUsage(const std::string& deviceHelp) {
    std::string text =
        R"(Usage: kestrune-devsim [DEVICE OPTIONS] [--device DEVICE OPTIONS]...

Simulates Kestrune wireless devices on their maintenance port, in real time, for the service
tools and for learning them without hardware. Each device is served on its own loopback
RFC 2217 (Telnet Com Port Control) port; the first line written is
  listening on rfc2217://127.0.0.1:PORT
and one such line follows for each further device. The program runs until it gets SIGINT or
SIGTERM.

The simulated line behaves like a real UART: the device hears bytes only at its own baud rate
and character format (anything else reaches it garbled or not at all), every byte takes its
character time (10 or 11 bits), and answers leave after a short latency.

Device options (before the first --device for the first device, after each --device for the
next one):
  --listen ADDR:PORT   loopback address and TCP port to serve on (default 127.0.0.1:0; port 0
                       picks a free one). One client at a time: a second connection is closed
                       at once. The device keeps running when the client goes and comes back.
  --pty LINK           also serve the maintenance line on a pseudo-terminal and make LINK a
                       symbolic link to its slave (an existing symbolic link is replaced, any
                       other file is left alone). The line settings follow the terminal
                       attributes the slave's user sets. A pseudo-terminal carries no break, DTR
                       or RTS: the device's pass-through ends there only by its time-out.
  --family N           product family 1 to 4
  --baud RATE          maintenance port baud rate (1200 to 115200)
  --coprocessor-only   serve the I/O coprocessor of a wireless I/O client alone, without the
                       microcontroller: a Modbus slave on the line at its own Modbus settings
                       (the io_* keys below; by default 9600 baud 8N1, ASCII, address 192), so
                       that the Modbus tools can be tried directly. --family and --baud do not
                       apply; the other device keys of a config file are checked and unused.
  --io-baud RATE       the I/O coprocessor's Modbus baud rate, as io_baud (family 3 or
                       --coprocessor-only; wins over the config file)
  --io-mode MODE       its Modbus mode, rtu or ascii, as io_mode
  --io-address N       its Modbus slave address, as io_address
  --config FILE        config file: "key = value" lines, "#" starts a comment (keys below)
  --latency-ms N       time from the end of a request to the start of the answer (default 1)
  --fault FAULT        a fault of the line (repeatable):
                         silent                    the device's answers never reach the line
                         lose:DIR:N                the N-th byte in direction DIR is lost
                         corrupt:DIR:N[:MASK]      the N-th byte is XORed with MASK (default 1)
                         drop:N                    the connection is closed after N bytes (both
                                                   directions together), once
                       DIR is to-device or to-host; bytes count from 1.
  --transcript FILE    write every byte with its direction, time (microseconds since start) and
                       line settings, one a line, and every break, DTR/RTS and settings change
  --device             start the options of the next device
  --cable              serve no device but a null-modem cable: two ports, each listed with its
                       own "listening on" line, then "cable URL <-> URL". What one client writes
                       reaches the other at the sender's character time; each side's faults
                       (--fault; to-device counts what its client sends, to-host what reaches
                       it) are given before --device for the first port and after it for the
                       second. Only --listen, --latency-ms (default 0), --fault and
                       --transcript apply.
  --help               this text
  --version            the tools' version

Config file keys of the line:
  latency_ms = N       as --latency-ms
  fault = FAULT        as --fault (repeatable; added to those of the command line)
  transcript = FILE    as --transcript
Command-line options win over the file.
)";
    // The device's own keys follow, and the text always ends with a newline.
    if (!deviceHelp.empty()) {
        text += "\nConfig file keys of the device:\n";
        text += deviceHelp;
        if (text.back() != '\n')
            text += '\n';
    }
    return text;
}

}  // namespace kestrune::sim
