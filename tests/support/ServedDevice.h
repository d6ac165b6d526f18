#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/RadioImage.h"
#include "sim/DevSimServer.h"
#include "sim/device/Device.h"

namespace kestrune::test {

// A simulated device served in real time on its own ephemeral loopback RFC 2217 port, as
// kestrune-devsim serves it, optionally with line faults and a transcript. Its state may be
// looked at between commands (while no client talks to it).
class ServedDevice {
public:
    explicit ServedDevice(const sim::DeviceConfig& config, const sim::LineFaults& faults = {},
                          const std::string& transcript = {})
        : ServedDevice(std::make_shared<sim::Device>(config), faults, transcript) {}
    // A peer of the test's own in front of the device (or in its place).
    ServedDevice(std::shared_ptr<sim::Device> device, const sim::LineFaults& faults,
                 const std::string& transcript, std::shared_ptr<sim::SerialPeer> peer = {})
        : device_(std::move(device)) {
        sim::ServedDevice served;
        served.peer = peer ? peer : device_;
        served.faults = faults;
        served.transcriptPath = transcript;
        server_ = std::make_unique<sim::DevSimServer>(std::vector<sim::ServedDevice>{served});
        std::string error;
        started_ = server_->Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            thread_ = std::thread([this] { server_->Run(); });
    }
    ~ServedDevice() { Stop(); }
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

    void Stop() {
        server_->Stop();
        if (thread_.joinable())
            thread_.join();
    }
    std::string Url() const { return started_ ? server_->Urls().at(0) : std::string(); }
    const sim::Device& Device() const { return *device_; }
    const sim::MicroController& Micro() const { return device_->Micro(); }
    RadioBytes Radio() const {
        RadioBytes bytes{};
        const auto& eeprom = device_->GetRadio().Eeprom();
        std::copy(eeprom.begin(), eeprom.end(), bytes.begin());
        return bytes;
    }

private:
    std::shared_ptr<sim::Device> device_;
    std::unique_ptr<sim::DevSimServer> server_;
    std::thread thread_;
    bool started_ = false;
};

}  // namespace kestrune::test
