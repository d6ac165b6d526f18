#pragma once

#include <memory>

#include "sim/SimTransport.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/device/Device.h"

namespace kestrune::test {

// A family 3 device (maintenance port at 9600 baud) whose wireless I/O client's analog input 1,
// analog output and RTD 1 are off by a known gain and offset, on the in-process line (virtual
// clock): what a technician calibrates.
//   AI 1 sees 50 % of its span, reads 5 % too much signal and 0.12 V too little;
//   the output drives 1.02 × the wanted current - 0.15 mA;
//   RTD 1 is at 25 °C and reads 1.5 °C too much.
struct KnownErrorsInstrument {
    static constexpr float kAiNoiseVolts = 0.002f;  // the simulator's noise on an input, peak
    static constexpr float kRtdNoise = 0.05f;       // on an RTD, degrees Celsius, peak

    KnownErrorsInstrument() {
        sim::RegisterSimScheme();
        sim::IoClientConfig io;
        io.baudCode = 3;
        io.mode = 1;
        io.instrument.aiTrue = {50.0f, 50.0f, 50.0f, 50.0f};
        io.instrument.aiGain[0] = 1.05f;
        io.instrument.aiOffset[0] = -0.12f;
        io.instrument.aoGain = 1.02f;
        io.instrument.aoOffset = -0.15f;
        io.instrument.rtdTrue[0] = 25.0f;
        io.instrument.rtdError[0] = 1.5f;
        sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
        config.maintBaud = 9600;
        config.io = io;
        auto device = std::make_unique<sim::Device>(config);
        coprocessor = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(io));
        device->AttachDeviceSide(coprocessor);
        device->AttachIoClient(coprocessor);
        line = std::make_unique<sim::VirtualDevice>(std::move(device));
    }

    std::shared_ptr<sim::Coprocessor> coprocessor;
    std::unique_ptr<sim::VirtualDevice> line;
};

}  // namespace kestrune::test
