// A stand-in override program: opens the maintenance port it is given at the given rate,
// says "probe" CR, and ends with status 0 when "ok" CR comes back within 5 s (else 3; 2 when
// the port cannot be opened).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "link/transport/TransportFactory.h"

int main(int argc, char** argv) {
    using namespace kestrune;
    if (argc != 3) {
        std::cerr << "usage: override-probe PORT RATE\n";
        return 2;
    }
    OpenOutcome opened = OpenSerialTransport(argv[1]);
    if (!opened.transport) {
        std::cerr << "override-probe: cannot open " << argv[1] << ": " << opened.detail << '\n';
        return 2;
    }
    SerialTransport& line = *opened.transport;
    LineSettings settings;
    settings.baudRate = static_cast<uint32_t>(std::atoi(argv[2]));
    line.Configure(settings);
    const std::string hello = "probe\r";
    line.Write(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
    std::string heard;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        line.WaitForInput(1, 100);
        uint8_t buffer[256];
        size_t count = 0;
        line.Read(buffer, sizeof buffer, count);
        heard.append(reinterpret_cast<const char*>(buffer), count);
        if (heard.find("ok\r") != std::string::npos)
            return 0;
    }
    std::cerr << "override-probe: heard \"" << heard << "\"\n";
    return 3;
}
