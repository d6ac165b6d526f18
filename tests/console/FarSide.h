#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/transport/TransportFactory.h"

namespace kestrune::test {

// One of the simulated device's far-side ports (the device port, the radio's air), opened at
// rate as the customer's equipment would; null when it does not open.
inline std::unique_ptr<SerialTransport> OpenFarSide(const std::string& url, uint32_t rate) {
    OpenOutcome opened = OpenSerialTransport(url);
    if (opened.transport) {
        LineSettings s;
        s.baudRate = rate;
        opened.transport->Configure(s);
    }
    return std::move(opened.transport);
}

// What line hears until it has heard text or timeout has passed.
inline std::string HearUntil(SerialTransport& line, const std::string& text,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::string heard;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (heard.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        line.WaitForInput(1, 50);
        uint8_t buffer[512];
        size_t count = 0;
        line.Read(buffer, sizeof buffer, count);
        heard.append(reinterpret_cast<const char*>(buffer), count);
    }
    return heard;
}

}  // namespace kestrune::test
