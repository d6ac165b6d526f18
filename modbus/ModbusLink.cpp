#include "modbus/ModbusLink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/transport/TransportFactory.h"
#include "modbus/ModbusCodec.h"

namespace kestrune {

namespace {

// The process-wide port: its handle, its read time-outs and the lock.
struct SharedPort {
    std::mutex lock;
    std::unique_ptr<SerialTransport> port;
    uint32_t intervalMs = 0;      // longest silence between two bytes of one read
    uint32_t readConstantMs = 0;  // total read time-out: 1 ms per byte plus this
};

SharedPort& Shared() {
    static SharedPort shared;
    return shared;
}

// Port time-outs from the baud code b: interval 200/(b+1) ms, read constant 500/(b+1) ms.
void SetTimeoutsForCode(SharedPort& shared, int code) {
    if (code < 0 || code > 7)
        code = 3;  // the rate actually set for an unknown code is 9600
    shared.intervalMs = static_cast<uint32_t>(200 / (code + 1));
    shared.readConstantMs = static_cast<uint32_t>(500 / (code + 1));
}

void ClosePortLocked(SharedPort& shared) {
    if (!shared.port)
        return;
    shared.port->SetDtr(false);
    shared.port->Close();
    shared.port.reset();
}

}  // namespace

std::string SExchangeFault::Text() const {
    switch (kind) {
        case Kind::None:
            return {};
        case Kind::NotOpen:
            return "the port is not open";
        case Kind::NoReply:
            return "no reply";
        case Kind::BadReply:
            return "no valid reply";
        case Kind::WrongSize:
            return std::to_string(dataBytes) + " data bytes where " +
                   std::to_string(expectedBytes) + " were expected";
        case Kind::Refused: {
            static const char* const kNames[] = {"illegal function", "illegal data address",
                                                 "illegal data value", "slave device failure"};
            std::string text = "exception " + std::to_string(exceptionCode);
            if (exceptionCode >= 1 && exceptionCode <= 4)
                text += std::string(" (") + kNames[exceptionCode - 1] + ")";
            return text;
        }
    }
    return {};
}

CModbusLink::CModbusLink(Clock& clock, TransportOpener opener)
    : clock_(clock), opener_(opener ? std::move(opener) : TransportOpener(OpenSerialTransport)) {}

SerialTransport* CModbusLink::PortHandle() {
    return Shared().port.get();
}

std::unique_lock<std::mutex> CModbusLink::LockPort() {
    return std::unique_lock<std::mutex>(Shared().lock);
}

void CModbusLink::AdoptPort(std::unique_ptr<SerialTransport> port) {
    SharedPort& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.port != port)
        ClosePortLocked(shared);
    if (port)
        SetTimeoutsForCode(shared, BaudRateToCode(static_cast<int>(port->Settings().baudRate)));
    shared.port = std::move(port);
}

bool CModbusLink::Open() {
    return OpenWith(settings_);
}

bool CModbusLink::OpenForMicro() {
    SCommSettings micro = settings_;
    micro.dataBits = 1;
    micro.parity = 0;
    micro.stopBits = 1;
    return OpenWith(micro);
}

bool CModbusLink::OpenWith(const SCommSettings& settings) {
    Close();
    SharedPort& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);

    std::string name = settings.portName;
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    if (name.empty())
        return false;

    std::unique_ptr<SerialTransport> port = opener_(name).transport;
    if (!port || !port->IsOpen())
        return false;

    SetTimeoutsForCode(shared, settings.baudIndex);
    // Both control lines off while the line is set up; DTR goes up once it is ready, RTS stays
    // off.
    bool ok = port->Configure(modbus::ToLineSettings(settings)) && port->SetRts(false) &&
              port->SetDtr(false) && port->SetDtr(true);
    if (!ok) {
        port->Close();
        return false;
    }
    port->Purge(true, true);
    shared.port = std::move(port);
    return true;
}

void CModbusLink::Close() {
    SharedPort& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    ClosePortLocked(shared);
}

uint32_t CModbusLink::ResponseTimerMs(const SerialTransport& port, size_t requestBytes) const {
    // The time-out allows for the start of the reply once the request is out; the write hands
    // the request to the line, which may still need a while to send it at a low rate.
    const LineSettings line = port.Settings();
    const uint64_t sendMs =
        line.baudRate == 0
            ? 0
            : (uint64_t{requestBytes} * BitsPerCharacter(line) * 1000 + line.baudRate - 1) /
                  line.baudRate;
    return static_cast<uint32_t>(std::max(settings_.responseTimeout, 20) + sendMs);
}

bool CModbusLink::ReadItems(uint16_t reg, uint16_t count, void* buffer, size_t itemSize) {
    SharedPort& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    fault_ = {};
    if (!shared.port) {
        fault_.kind = SExchangeFault::Kind::NotOpen;
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    return settings_.mode != 0 ? RtuRead(*shared.port, reg, count, out, itemSize)
                               : AsciiRead(*shared.port, reg, count, out, itemSize);
}

bool CModbusLink::WriteItems(uint16_t reg, uint16_t count, const void* buffer, size_t itemSize) {
    SharedPort& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    fault_ = {};
    if (!shared.port) {
        fault_.kind = SExchangeFault::Kind::NotOpen;
        return false;
    }
    auto* in = static_cast<const uint8_t*>(buffer);
    return settings_.mode != 0 ? RtuWrite(*shared.port, reg, count, in, itemSize)
                               : AsciiWrite(*shared.port, reg, count, in, itemSize);
}

bool CModbusLink::NoteException(const uint8_t* frame, uint8_t function, bool checkOk) {
    if (frame[1] != (function | 0x80) || !checkOk)
        return false;
    fault_.kind = SExchangeFault::Kind::Refused;
    fault_.exceptionCode = frame[2];
    return true;
}

bool CModbusLink::NoteAsciiException(const std::string& text, uint8_t function) {
    // Address, function | 0x80, code and LRC: eight characters.
    std::vector<uint8_t> bytes;
    return text.size() == 8 && modbus::HexDecode(text, bytes) &&
           NoteException(bytes.data(), function, modbus::Lrc(bytes.data(), 3) == bytes[3]);
}

bool CModbusLink::WaitOneByteRead(SerialTransport& port) {
    return port.WaitForInput(1, Shared().readConstantMs + 1) > 0;
}

bool CModbusLink::AwaitByte(SerialTransport& port, uint8_t wanted, uint32_t startTick,
                            uint32_t timerMs) {
    for (;;) {
        uint8_t byte = static_cast<uint8_t>(~wanted);  // stale data never matches
        size_t got = 0;
        if (!port.Read(&byte, 1, got))
            return false;
        if (got == 1) {
            if (byte == wanted)
                return true;
            continue;
        }
        if (clock_.TickMs() - startTick > timerMs)
            return false;
        WaitOneByteRead(port);
    }
}

bool CModbusLink::CollectAscii(SerialTransport& port, size_t limit, uint32_t startTick,
                               uint32_t timerMs, std::string& text) {
    text.clear();
    while (text.size() < limit) {
        uint8_t c = 0;
        size_t got = 0;
        if (!port.Read(&c, 1, got))
            return false;
        if (got == 1) {
            if (c == '\r' || c == '\n')
                break;
            text.push_back(static_cast<char>(c));
            continue;
        }
        if (clock_.TickMs() - startTick > timerMs)
            break;
        WaitOneByteRead(port);
    }
    return true;
}

size_t CModbusLink::ReadTimed(SerialTransport& port, uint8_t* buffer, size_t count) {
    const SharedPort& shared = Shared();
    const uint32_t start = clock_.TickMs();
    const uint32_t total = static_cast<uint32_t>(count) + shared.readConstantMs;
    size_t have = 0;
    while (have < count) {
        size_t got = 0;
        if (!port.Read(buffer + have, count - have, got))
            break;
        have += got;
        if (have == count)
            break;
        uint32_t elapsed = clock_.TickMs() - start;
        if (elapsed >= total)
            break;
        uint32_t wait = total - elapsed;
        if (have > 0)
            wait = std::min(wait, shared.intervalMs);
        // Everything queued has been taken, so this waits for the next byte.
        if (port.WaitForInput(1, wait) == 0)
            break;  // silent for the interval, or the total time-out ran out
    }
    return have;
}

bool CModbusLink::RtuRead(SerialTransport& port, uint16_t reg, uint16_t count, uint8_t* buffer,
                          size_t itemSize) {
    const size_t n = size_t{count} * itemSize;
    const uint8_t address = static_cast<uint8_t>(settings_.slaveAddress);
    std::vector<uint8_t> request = modbus::BuildRtuRead(address, reg, count);

    // Both queues are discarded before the request only: the write hands the request to the
    // line without waiting for it to leave, so a receive purge after it could throw away the
    // start of a quick reply.
    port.Purge(true, true);
    if (!port.Write(request.data(), request.size()))
        return false;
    const uint32_t writeTick = clock_.TickMs();

    // Reply: address, function, byte count, n data bytes, CRC low, CRC high.
    std::vector<uint8_t> reply(n + 5);
    fault_.kind = SExchangeFault::Kind::NoReply;
    if (!AwaitByte(port, address, writeTick, ResponseTimerMs(port, request.size())))
        return false;
    fault_.kind = SExchangeFault::Kind::BadReply;
    reply[0] = address;
    if (ReadTimed(port, reply.data() + 1, 4) != 4)
        return false;
    if (reply[1] != modbus::kFunctionReadInput) {
        // An exception reply: address, function | 0x80, code, CRC.
        NoteException(reply.data(), modbus::kFunctionReadInput,
                      modbus::Crc16(reply.data(), 3) == (reply[3] | reply[4] << 8));
        return false;
    }
    // The byte count decides nothing; when the reply fails, it tells why.
    if (reply[2] != n % 256) {
        fault_.kind = SExchangeFault::Kind::WrongSize;
        fault_.dataBytes = reply[2];
        fault_.expectedBytes = n;
    }
    if (ReadTimed(port, reply.data() + 5, n) != n)
        return false;
    uint16_t crc = modbus::Crc16(reply.data(), n + 3);
    uint16_t received = static_cast<uint16_t>(reply[n + 3] | reply[n + 4] << 8);
    if (crc != received)
        return false;
    fault_ = {};
    if (n > 0)
        modbus::ReverseItems(reply.data() + 3, buffer, count, itemSize);
    return true;
}

bool CModbusLink::RtuWrite(SerialTransport& port, uint16_t reg, uint16_t count,
                           const uint8_t* buffer, size_t itemSize) {
    const uint8_t address = static_cast<uint8_t>(settings_.slaveAddress);
    std::vector<uint8_t> request = modbus::BuildRtuWrite(address, reg, count, itemSize, buffer);

    port.Purge(true, true);
    const uint32_t startTick = clock_.TickMs();
    if (!port.Write(request.data(), request.size()))
        return false;

    // Reply: address, 0x10, register hi, lo, count hi, lo, CRC low, CRC high.
    uint8_t reply[8];
    fault_.kind = SExchangeFault::Kind::NoReply;
    if (!AwaitByte(port, address, startTick, ResponseTimerMs(port, request.size())))
        return false;
    fault_.kind = SExchangeFault::Kind::BadReply;
    reply[0] = address;
    if (ReadTimed(port, reply + 1, 4) != 4)
        return false;
    if (reply[1] != modbus::kFunctionWriteMultiple) {
        NoteException(reply, modbus::kFunctionWriteMultiple,
                      modbus::Crc16(reply, 3) == (reply[3] | reply[4] << 8));
        return false;
    }
    if (ReadTimed(port, reply + 5, 3) != 3)
        return false;
    uint16_t crc = modbus::Crc16(reply, 6);
    if (crc != static_cast<uint16_t>(reply[6] | reply[7] << 8))
        return false;
    fault_ = {};
    return true;
}

bool CModbusLink::AsciiRead(SerialTransport& port, uint16_t reg, uint16_t count, uint8_t* buffer,
                            size_t itemSize) {
    const size_t n = size_t{count} * itemSize;
    std::string request =
        modbus::BuildAsciiRead(static_cast<uint8_t>(settings_.slaveAddress), reg, count);

    port.Purge(true, true);  // before the request only, as in the RTU read
    if (!port.Write(reinterpret_cast<const uint8_t*>(request.data()), request.size()))
        return false;
    const uint32_t startTick = clock_.TickMs();
    const uint32_t timer = ResponseTimerMs(port, request.size());

    // Reply characters after ':': address, function, byte count, n data bytes, LRC, in hex.
    // Its length and LRC are checked (the device computes the LRC of read replies as of write
    // replies); its address, function and byte count are not.
    const size_t expected = 2 * n + 8;
    std::string text;
    fault_.kind = SExchangeFault::Kind::NoReply;
    if (!AwaitByte(port, ':', startTick, timer))
        return false;
    fault_.kind = SExchangeFault::Kind::BadReply;
    if (!CollectAscii(port, expected, startTick, timer, text))
        return false;
    if (text.size() != expected) {
        // The byte count decides nothing; a reply of another length tells why with it.
        std::vector<uint8_t> head;
        if (NoteAsciiException(text, modbus::kFunctionReadHolding))
            return false;
        if (text.size() >= 6 && modbus::HexDecode(text.substr(0, 6), head) &&
            head[1] == modbus::kFunctionReadHolding && head[2] != n % 256) {
            fault_.kind = SExchangeFault::Kind::WrongSize;
            fault_.dataBytes = head[2];
            fault_.expectedBytes = n;
        }
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!modbus::HexDecode(text, bytes) ||
        modbus::Lrc(bytes.data(), bytes.size() - 1) != bytes.back())
        return false;
    fault_ = {};
    if (n > 0)
        modbus::ReverseItems(bytes.data() + 3, buffer, count, itemSize);
    return true;
}

bool CModbusLink::AsciiWrite(SerialTransport& port, uint16_t reg, uint16_t count,
                             const uint8_t* buffer, size_t itemSize) {
    std::string request = modbus::BuildAsciiWrite(static_cast<uint8_t>(settings_.slaveAddress), reg,
                                                  count, itemSize, buffer);

    port.Purge(true, true);
    if (!port.Write(reinterpret_cast<const uint8_t*>(request.data()), request.size()))
        return false;
    const uint32_t startTick = clock_.TickMs();
    const uint32_t timer = ResponseTimerMs(port, request.size());

    // Reply characters after ':': address, 0x10, register, count and LRC, 14 in all.
    std::string text;
    fault_.kind = SExchangeFault::Kind::NoReply;
    if (!AwaitByte(port, ':', startTick, timer))
        return false;
    fault_.kind = SExchangeFault::Kind::BadReply;
    if (!CollectAscii(port, 14, startTick, timer, text))
        return false;
    if (text.size() != 14) {
        NoteAsciiException(text, modbus::kFunctionWriteMultiple);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!modbus::HexDecode(text, bytes) || modbus::Lrc(bytes.data(), 6) != bytes[6])
        return false;
    fault_ = {};
    return true;
}

}  // namespace kestrune
