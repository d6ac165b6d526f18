// kestrune-devsim's server and options around the small FramePeer of the tests, so that the
// program's mechanics can be checked without the full device model.
#include <charconv>
#include <iostream>

#include "sim/DevSimMain.h"
#include "tests/sim/TestPeers.h"

int main(int argc, char** argv) {
    using namespace kestrune::sim;
    std::vector<std::string> args(argv + 1, argv + argc);
    PeerFactory factory = [](const DeviceOptions& options,
                             std::string& error) -> std::shared_ptr<SerialPeer> {
        kestrune::LineSettings settings;
        for (const auto& [option, value] : options.deviceOptions) {
            if (option == "--baud") {
                uint32_t baud = 0;
                auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), baud);
                if (ec != std::errc() || baud == 0) {
                    error = "bad --baud " + value;
                    return nullptr;
                }
                settings.baudRate = baud;
            }
        }
        return std::make_shared<testing::FramePeer>(settings);
    };
    return RunDevSim(args, factory, "", std::cout, std::cerr);
}
