#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/RadioImage.h"
#include "sim/DevSimServer.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"

namespace kestrune::test {

// A simulated device served in real time on its own loopback RFC 2217 port, as kestrune-devsim
// serves it, by a server thread of the test's own (optionally with the I/O coprocessor of a
// family 3 device, line faults and a transcript of every byte in the file transcript, or a
// peer of the test's own in front of the device). Its parts may be looked at once Stop has
// ended the serving, or between commands while no client talks to it.
class ServedDevice {
public:
    explicit ServedDevice(const sim::DeviceConfig& config, const sim::LineFaults& faults = {},
                          const std::optional<sim::CoprocConfig>& coprocessor = {},
                          const std::string& transcript = {})
        : device_(std::make_shared<sim::Device>(config)) {
        if (coprocessor) {
            coprocessor_ = std::make_shared<sim::Coprocessor>(*coprocessor);
            device_->AttachDeviceSide(coprocessor_);
            device_->AttachIoClient(coprocessor_);
        }
        Serve(device_, faults, transcript);
    }
    // A peer of the test's own in front of the device (or in its place).
    ServedDevice(std::shared_ptr<sim::Device> device, const sim::LineFaults& faults,
                 const std::string& transcript, std::shared_ptr<sim::SerialPeer> peer = {})
        : device_(std::move(device)) {
        Serve(peer ? peer : device_, faults, transcript);
    }
    ~ServedDevice() { Stop(); }
    ServedDevice(const ServedDevice&) = delete;
    ServedDevice& operator=(const ServedDevice&) = delete;

    std::string Url() const { return started_ ? server_->Urls().at(0) : std::string(); }
    // Ends the serving; the device keeps the state it had.
    void Stop() {
        server_->Stop();
        if (thread_.joinable())
            thread_.join();
    }
    // After Stop.
    const sim::Device& Device() const { return *device_; }
    const sim::MicroController& Micro() const { return device_->Micro(); }
    sim::Coprocessor* Coprocessor() const { return coprocessor_.get(); }
    RadioBytes RadioEeprom() const {
        RadioBytes bytes{};
        const auto& eeprom = device_->GetRadio().Eeprom();
        std::copy(eeprom.begin(), eeprom.end(), bytes.begin());
        return bytes;
    }

private:
    void Serve(std::shared_ptr<sim::SerialPeer> peer, const sim::LineFaults& faults,
               const std::string& transcript) {
        sim::ServedDevice served;
        served.peer = std::move(peer);
        served.faults = faults;
        served.transcriptPath = transcript;
        server_ = std::make_unique<sim::DevSimServer>(std::vector<sim::ServedDevice>{served});
        std::string error;
        started_ = server_->Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_)
            thread_ = std::thread([this] { server_->Run(); });
    }

    std::shared_ptr<sim::Device> device_;
    std::shared_ptr<sim::Coprocessor> coprocessor_;
    std::unique_ptr<sim::DevSimServer> server_;
    std::thread thread_;
    bool started_ = false;
};

}  // namespace kestrune::test
