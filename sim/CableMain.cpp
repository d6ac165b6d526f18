/*
 * Runs the null-modem cable mode. Each parsed device's line options become one cable port, then
 * the cable server starts, its URLs are printed, and it serves until interrupted. A file-level
 * pointer lets the interrupt handler stop it.
 */
#include "sim/CableMain.h"

#include "sim/Cable.h"
#include "sim/StopSignals.h"

namespace kestrune::sim {

namespace {

// Set only while the cable runs, so StopCable does nothing before or after that.
CableServer* g_cable = nullptr;

void StopCable() {
    if (g_cable)
        g_cable->Stop();
}

bool PortFromOptions(const DeviceOptions& device, size_t index, CablePort& port,
                     std::string& error) {
    const std::string which = "cable port " + std::to_string(index + 1) + ": ";
    // Device settings, a config file and a pseudo-terminal have no meaning for a cable end, so any
    // of them makes the port refused.
    if (!device.deviceOptions.empty() || device.coprocessorOnly || !device.configPath.empty() ||
        !device.ptyLink.empty()) {
        error = which + "only --listen, --latency-ms, --fault and --transcript apply to a cable";
        return false;
    }
    port.listenHost = device.listenHost;
    port.listenPort = device.listenPort;
    // An unset latency gives 0 for a cable port.
    port.latencyUs = device.latencyUs.value_or(0);
    port.faults = device.faults;
    port.transcriptPath = device.transcriptPath;
    return true;
}

}  // namespace

int RunCable(const ProgramOptions& options, std::ostream& out, std::ostream& err) {
    if (options.devices.size() > 2) {
        err << "kestrune-devsim: a cable has two ports: at most one --device\n";
        return 2;
    }
    // With one device given, the second port keeps CablePort's defaults: loopback, port 0 and no
    // latency.
    CablePort ports[2];
    std::string error;
    for (size_t i = 0; i < options.devices.size(); ++i) {
        if (!PortFromOptions(options.devices[i], i, ports[i], error)) {
            err << "kestrune-devsim: " << error << '\n';
            return 2;
        }
    }
    CableServer cable(ports[0], ports[1]);
    if (!cable.Start(error)) {
        err << "kestrune-devsim: " << error << '\n';
        return 1;
    }
    const std::vector<std::string> urls = cable.Urls();
    for (const std::string& url : urls)
        out << "listening on " << url << '\n';
    out << "cable " << urls[0] << " <-> " << urls[1] << '\n';
    out.flush();

    g_cable = &cable;
    int status;
    {
        StopOnInterrupt interrupt(StopCable);
        status = cable.Run();
    }
    g_cable = nullptr;
    return status;
}

}  // namespace kestrune::sim
