#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/maintport/MSP_Protocol.h"
#include "modbus/IoRegisterMap.h"
#include "modbus/ModbusLink.h"

namespace kestrune {

// The I/O client's settings as the register client needs them.
struct IoClientLinkSettings {
    int modbusBaudCode = 3;
    int modbusAddress = 192;
    int modbusMode = 0;  // 0 ASCII, 1 FSRTU (RTU)
};

// Reads and writes the two Modbus items of an I/O coprocessor whose firmware cannot report
// them through the device commands, while the device passes the maintenance line through to
// it. On construction it takes the line over from the maintenance link (the link's port is
// closed and the Modbus link opens the same port at the I/O client's rate, 8N1); on
// destruction it closes the Modbus link and re-opens the maintenance port with its stored
// settings.
class IoRegisterClient {
public:
    static constexpr uint16_t kRevisionItem = io::kIdentity.number;
    static constexpr size_t kRevisionSize = io::kIdentity.size;
    static constexpr uint16_t kOptionItem = io::kOptionWord.number;
    static constexpr int kResponseTimeoutMs = 3000;

    IoRegisterClient(MSP_Comm& port, Clock& clock, const TransportOpener& opener,
                     const IoClientLinkSettings& io);
    ~IoRegisterClient();
    IoRegisterClient(const IoRegisterClient&) = delete;
    IoRegisterClient& operator=(const IoRegisterClient&) = delete;

    // The settings given to the Modbus link.
    static SCommSettings LinkSettings(const std::string& portName, const IoClientLinkSettings& io);

    // Item 1: the revision text (up to its first zero byte) and the number from its
    // character 9 on.
    bool ReadRevision(std::string& text, int& number);
    // Item 144 as the two bytes the link delivers: b0 the low byte, b1 the high byte.
    bool ReadOptionWord(uint8_t& b0, uint8_t& b1);
    bool WriteOptionWord(uint8_t b0, uint8_t b1);

private:
    MSP_Comm& port_;
    CModbusLink link_;
};

// The number a text holds from position on (leading blanks skipped, digits up to the first
// other character); 0 when there is none.
int NumberFrom(const std::string& text, size_t position);

}  // namespace kestrune
