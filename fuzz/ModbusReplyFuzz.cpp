// Replies of the I/O client to the Modbus master, RTU and ASCII, read and write. Two control
// bytes choose the mode, the exchange, the item width and count; the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzLine.h"
#include "modbus/ModbusLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool rtu = (data[0] & 1) != 0;
    const bool write = (data[0] & 2) != 0;
    const size_t itemSize = (data[0] & 4) != 0 ? 4 : 2;
    const auto count = static_cast<uint16_t>(1 + data[1] % 32);
    kestrune::VirtualClock clock;
    kestrune::CModbusLink link(clock, [&](const std::string&) {
        kestrune::OpenOutcome outcome;
        outcome.transport = std::make_unique<kestrune::fuzz::FuzzLine>(clock, data + 2, size - 2);
        return outcome;
    });
    kestrune::SCommSettings settings;
    settings.portName = "fuzz";
    settings.mode = rtu ? 1 : 0;
    link.SetSettings(settings);
    if (!link.Open())
        __builtin_trap();
    std::vector<uint8_t> items(count * itemSize, 0x5A);
    if (write)
        link.WriteItems(0x0100, count, items.data(), itemSize);
    else
        link.ReadItems(0x0100, count, items.data(), itemSize);
    link.Close();
    return 0;
}
