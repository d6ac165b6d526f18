/*
 * Lends the maintenance port to a Modbus link for as long as the object lives: the constructor
 * closes the port and opens the link on the same port name, and the destructor does the reverse.
 * In between, the revision item and the option word can be exchanged. NumberFrom pulls the
 * revision number out of the revision text.
 */
#include "device/IoRegisterClient.h"

#include <cctype>
#include <cstring>

namespace kestrune {

IoRegisterClient::IoRegisterClient(MSP_Comm& port, Clock& clock, const TransportOpener& opener,
                                   const IoClientLinkSettings& io)
    : port_(port), link_(clock, opener) {
    link_.SetSettings(LinkSettings(port.GetPortName(), io));
    // The port can be held by one of the two links at a time.
    port_.Close();
    // A failed open shows as a failed first exchange.
    link_.Open();
}

// The link is closed before the port reopens, because only one of the two may hold the line.
IoRegisterClient::~IoRegisterClient() {
    link_.Close();
    port_.Open(false);
}

SCommSettings IoRegisterClient::LinkSettings(const std::string& portName,
                                             const IoClientLinkSettings& io) {
    SCommSettings s;
    s.portName = portName;
    s.baudIndex = io.modbusBaudCode;
    s.dataBits = 1;
    s.parity = 0;
    s.stopBits = 0;
    s.slaveAddress = io.modbusAddress;
    s.mode = io.modbusMode;
    s.responseTimeout = kResponseTimeoutMs;
    s.reserved = 1;
    s.autoBaud = 0;
    s.autoPort = 0;
    return s;
}

bool IoRegisterClient::ReadRevision(std::string& text, int& number) {
    char item[kRevisionSize] = {};
    if (!link_.ReadItems(kRevisionItem, 1, item, kRevisionSize))
        return false;
    // strnlen caps the text at kRevisionSize when the item holds no zero byte.
    text.assign(item, strnlen(item, kRevisionSize));
    number = NumberFrom(text, 9);
    return true;
}

bool IoRegisterClient::ReadOptionWord(uint8_t& b0, uint8_t& b1) {
    uint8_t word[2] = {};
    if (!link_.ReadItems(kOptionItem, 1, word, sizeof word))
        return false;
    b0 = word[0];
    b1 = word[1];
    return true;
}

bool IoRegisterClient::WriteOptionWord(uint8_t b0, uint8_t b1) {
    const uint8_t word[2] = {b0, b1};
    return link_.WriteItems(kOptionItem, 1, word, sizeof word);
}

// Example: for "  123x" from position 0, the blanks are skipped, the value grows 1, 12, 123 and
// stops at 'x', so it returns 123. A position past the end gives 0.
int NumberFrom(const std::string& text, size_t position) {
    size_t i = position;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // The value stops after at most nine digits, so it stays within int.
        if (value > 99999999)
            break;
    }
    return value;
}

}  // namespace kestrune
