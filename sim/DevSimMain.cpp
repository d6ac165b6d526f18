/*
 * Runs the simulator program. It parses the options, turns each device's options into a served
 * device through the factory, and adds a served port for every outer port a device offers. It then
 * prints the addresses and serves until a stop signal.
 */
#include "sim/DevSimMain.h"

#include "sim/CableMain.h"
#include "sim/DevSimServer.h"
#include "sim/FarSidePorts.h"
#include "sim/StopSignals.h"

namespace kestrune::sim {

namespace {

DevSimServer* g_server = nullptr;

void StopServer() {
    if (g_server)
        g_server->Stop();
}

}  // namespace

int RunDevSim(const std::vector<std::string>& args, const PeerFactory& factory,
              const std::string& deviceHelp, std::ostream& out, std::ostream& err) {
    ProgramOptions options;
    std::string error;
    if (!ParseProgramOptions(args, options, error)) {
        err << "kestrune-devsim: " << error << '\n';
        return 2;
    }
    if (options.help) {
        out << ProgramUsage(deviceHelp);
        out.flush();
        return 0;
    }
    // Cable mode serves no device, so the factory is never called.
    if (options.cable)
        return RunCable(options, out, err);
    std::vector<ServedDevice> devices;
    for (size_t i = 0; i < options.devices.size(); ++i) {
        const DeviceOptions& device = options.devices[i];
        ServedDevice served;
        served.peer = factory(device, error);
        if (!served.peer) {
            // Devices are numbered from 1 in the message.
            err << "kestrune-devsim: device " << i + 1 << ": " << error << '\n';
            return 2;
        }
        served.listenHost = device.listenHost;
        served.listenPort = device.listenPort;
        served.ptyLink = device.ptyLink;
        served.latencyUs = device.LatencyUs();
        served.faults = device.faults;
        served.transcriptPath = device.transcriptPath;
        devices.push_back(std::move(served));
    }
    // The devices' outer ports follow the devices, each a port of its own with no latency of
    // its own: the device adds its character times.
    std::vector<std::pair<size_t, FarSidePort>> farSides;
    const size_t deviceCount = devices.size();
    // deviceCount is taken before the loop, so the outer ports appended below are not themselves
    // searched for further outer ports.
    for (size_t i = 0; i < deviceCount; ++i) {
        auto* owner = dynamic_cast<FarSideOwner*>(devices[i].peer.get());
        if (owner == nullptr)
            continue;
        for (FarSidePort& port : owner->FarSides()) {
            ServedDevice far;
            far.peer = port.farEnd;
            far.listenHost = devices[i].listenHost;
            far.latencyUs = 0;
            // devices.size() before the push is the index the outer port will have in the server,
            // e.g. with two devices the first outer port gets slot 2.
            farSides.emplace_back(devices.size(), std::move(port));
            devices.push_back(std::move(far));
        }
    }

    DevSimServer server(std::move(devices));
    if (!server.Start(error)) {
        err << "kestrune-devsim: " << error << '\n';
        return 1;
    }
    const std::vector<std::string> urls = server.Urls();
    // Only the devices get "listening on" lines; outer ports are printed with their labels below.
    for (size_t i = 0; i < deviceCount; ++i)
        out << "listening on " << urls[i] << '\n';
    for (const std::string& pty : server.PtyDescriptions())
        out << "pty " << pty << '\n';
    for (const auto& [slot, port] : farSides) {
        const SimLine* line = &server.Line(slot);
        // The outer port gets a source that reads the host settings of the line served at its
        // slot. It reads them through a pointer into the server, which lives until this function
        // returns.
        port.setFarSettingsSource([line] { return line->HostSettings(); });
        out << port.label << ' ' << urls[slot] << '\n';
    }
    out.flush();

    // Cleared only after the interrupt guard's scope has ended, so StopServer reaches the server
    // only while it is serving.
    g_server = &server;
    int status;
    {
        StopOnInterrupt interrupt(StopServer);
        status = server.Run();
    }
    g_server = nullptr;
    return status;
}

}  // namespace kestrune::sim
