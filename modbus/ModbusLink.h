#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/transport/Clock.h"
#include "link/transport/SerialTransport.h"
#include "link/transport/TransportFactory.h"
#include "modbus/CommSettings.h"

namespace kestrune {

// Why the last exchange of a CModbusLink failed, for a message: whether an exchange succeeded
// is its result alone.
struct SExchangeFault {
    // Refused: the I/O client answered with a sound exception reply.
    enum class Kind { None, NotOpen, NoReply, BadReply, WrongSize, Refused };
    Kind kind = Kind::None;
    size_t dataBytes = 0;       // WrongSize: the data bytes the reply announced
    size_t expectedBytes = 0;   // WrongSize: the data bytes the request asked for
    uint8_t exceptionCode = 0;  // Refused: the exception code of the reply

    // "12 data bytes where 4 were expected", "exception 2 (illegal data address)", "no reply",
    // ...; empty for None.
    std::string Text() const;
};

// Modbus master towards the wireless I/O client, in RTU (mode not 0) or ASCII (mode 0).
//
// The I/O client counts items, not 16-bit words: the quantity of a request is a number of items
// whose width depends on the register. Every item travels with its bytes in the reverse order
// of its in-memory form; buffers given to ReadItems and WriteItems hold items in host order.
//
// One port is open in the whole process: the handle and the lock that serialises open, close
// and every exchange on it are shared by all CModbusLink objects and by the device-command
// code that borrows the handle. Every exchange is made once; false is the only failure report.
class CModbusLink {
public:
    // The opener defaults to the transport factory (OpenSerialTransport).
    explicit CModbusLink(Clock& clock = SystemClock::Instance(), TransportOpener opener = {});
    CModbusLink(const CModbusLink&) = delete;
    CModbusLink& operator=(const CModbusLink&) = delete;

    // Stored now, applied at the next Open.
    void SetSettings(const SCommSettings& settings) { settings_ = settings; }
    const SCommSettings& GetSettings() const { return settings_; }

    // Closes any open port, then opens the stored port with the stored settings and raises DTR.
    bool Open();
    // As Open with 8 data bits, no parity and two stop bits, for talking to the device's
    // microcontroller; the stored settings stay as they were.
    bool OpenForMicro();
    // Lowers DTR and closes the port; nothing happens when no port is open.
    void Close();

    // One read exchange of count items of itemSize bytes into buffer (host order). The buffer
    // is written only when the reply passed its checks.
    bool ReadItems(uint16_t reg, uint16_t count, void* buffer, size_t itemSize);
    // One write exchange of count items of itemSize bytes taken from buffer (host order).
    bool WriteItems(uint16_t reg, uint16_t count, const void* buffer, size_t itemSize);
    // What went wrong in the last ReadItems or WriteItems of this object; Kind::None after a
    // success.
    const SExchangeFault& LastFault() const { return fault_; }

    // The process-wide port: null when closed. Use it only while holding LockPort().
    static SerialTransport* PortHandle();
    // Holds the process-wide lock, for device-command exchanges on PortHandle(). The lock is
    // not recursive: release it before calling any CModbusLink operation.
    static std::unique_lock<std::mutex> LockPort();
    // Makes an already open line the process-wide port (closing any other), so that the next
    // Close releases it. Its read time-outs follow the line's current rate.
    static void AdoptPort(std::unique_ptr<SerialTransport> port);

private:
    bool OpenWith(const SCommSettings& settings);
    // The response time-out (at least 20 ms) plus the time the request takes on the line.
    uint32_t ResponseTimerMs(const SerialTransport& port, size_t requestBytes) const;

    bool RtuRead(SerialTransport& port, uint16_t reg, uint16_t count, uint8_t* buffer,
                 size_t itemSize);
    bool RtuWrite(SerialTransport& port, uint16_t reg, uint16_t count, const uint8_t* buffer,
                  size_t itemSize);
    bool AsciiRead(SerialTransport& port, uint16_t reg, uint16_t count, uint8_t* buffer,
                   size_t itemSize);
    bool AsciiWrite(SerialTransport& port, uint16_t reg, uint16_t count, const uint8_t* buffer,
                    size_t itemSize);

    // Reads one byte at a time until one equal to wanted arrives; false when more than timerMs
    // have passed since startTick with nothing more queued.
    bool AwaitByte(SerialTransport& port, uint8_t wanted, uint32_t startTick, uint32_t timerMs);
    // Collects ASCII reply characters after the ':' up to CR or LF or limit characters, within
    // the same timer.
    bool CollectAscii(SerialTransport& port, size_t limit, uint32_t startTick, uint32_t timerMs,
                      std::string& text);
    // Reads up to count bytes as one read under the port's time-outs: it ends when count bytes
    // arrived, when the total time-out (1 ms per byte plus a constant) ran out, or when the line
    // stayed silent for the interval time-out after the first byte. Returns the bytes read.
    size_t ReadTimed(SerialTransport& port, uint8_t* buffer, size_t count);
    // Takes a reply whose function byte is function with its high bit set as the I/O client's
    // refusal when its check (checkOk) holds: frame holds address, function and exception code.
    bool NoteException(const uint8_t* frame, uint8_t function, bool checkOk);
    // The same for the characters of an ASCII reply after its ':'.
    bool NoteAsciiException(const std::string& text, uint8_t function);
    // Waits like one empty single-byte read of the port: until a byte is queued or the port's
    // one-byte read time-out passed. False when the line failed or stayed silent.
    bool WaitOneByteRead(SerialTransport& port);

    Clock& clock_;
    TransportOpener opener_;
    SCommSettings settings_;
    SExchangeFault fault_;
};

}  // namespace kestrune
