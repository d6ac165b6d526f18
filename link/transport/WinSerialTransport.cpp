#include "link/transport/WinSerialTransport.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "link/transport/WakePipe.h"

namespace kestrune {

namespace {

HANDLE Handle(void* p) {
    return static_cast<HANDLE>(p);
}

std::string ErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text ? std::string(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "system error " + std::to_string(error);
    return message;
}

OpenError OpenErrorFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return OpenError::NotFound;
        // Windows answers a second opener of a COM port with "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenError::Busy;
        default:
            return OpenError::Refused;
    }
}

// Errors with which a line that has no such control turns a request down; the request then
// counts as done.
bool ControlNotSupported(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Errors that mean the device itself is gone (a USB adapter pulled out).
bool LineGone(DWORD error) {
    return error == ERROR_INVALID_HANDLE || error == ERROR_BAD_COMMAND ||
           error == ERROR_DEVICE_REMOVED || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_FILE_NOT_FOUND || error == ERROR_GEN_FAILURE ||
           error == ERROR_ACCESS_DENIED;
}

BYTE ParityCode(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return ODDPARITY;
        case Parity::Even:
            return EVENPARITY;
        case Parity::Mark:
            return MARKPARITY;
        case Parity::Space:
            return SPACEPARITY;
        case Parity::None:
            break;
    }
    return NOPARITY;
}

// One overlapped operation with its own manual-reset event.
class Overlapped {
public:
    Overlapped() { ov_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (ov_.hEvent)
            ::CloseHandle(ov_.hEvent);
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    bool Valid() const { return ov_.hEvent != nullptr; }
    OVERLAPPED* Get() { return &ov_; }
    HANDLE Event() const { return ov_.hEvent; }

    // Waits for the operation, the close event or the time-out. An operation still running
    // then is ended and waited for, so that its buffer is free again: a receive-event wait
    // (commEvent) by setting the port's event mask again, which completes it (Wine does not
    // cancel such a wait), anything else by cancelling it. True when it completed by itself;
    // transferred receives the count moved either way.
    bool Await(HANDLE port, HANDLE closeEvent, DWORD timeoutMs, DWORD& transferred, DWORD& error,
               bool commEvent = false) {
        HANDLE waits[2] = {ov_.hEvent, closeEvent};
        const DWORD r = ::WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
        transferred = 0;
        if (r == WAIT_OBJECT_0) {
            if (::GetOverlappedResult(port, &ov_, &transferred, FALSE))
                return true;
            error = ::GetLastError();
            return false;
        }
        if (commEvent)
            ::SetCommMask(port, EV_RXCHAR);
        else
            ::CancelIoEx(port, &ov_);
        if (::WaitForSingleObject(ov_.hEvent, 5000) != WAIT_OBJECT_0)
            ::CancelIoEx(port, &ov_);
        ::GetOverlappedResult(port, &ov_, &transferred, TRUE);
        error = r == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED;
        return false;
    }

private:
    OVERLAPPED ov_{};
};

}  // namespace

OpenOutcome WinSerialTransport::Open(const std::string& portName, const std::string& path) {
    OpenOutcome out;
    // No sharing: this is the exclusive open; a second opener gets "access denied".
    HANDLE port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        out.error = OpenErrorFor(err);
        out.detail = path + ": " +
                     (out.error == OpenError::Busy ? "in use by another program" : ErrorText(err));
        return out;
    }
    auto fail = [&](OpenError e, const std::string& what) {
        ::CloseHandle(port);
        out.error = e;
        out.detail = path + ": " + what;
        return std::move(out);
    };
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        return fail(OpenError::Refused, "not a serial line");
    ::SetupComm(port, 4096, 4096);
    // Reads return at once with what the driver holds; writes have no time-out of the
    // driver's (the write waits with its own stall limit).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(port, &timeouts))
        return fail(OpenError::Refused, ErrorText(::GetLastError()));
    if (!::SetCommMask(port, EV_RXCHAR))
        return fail(OpenError::Refused, ErrorText(::GetLastError()));
    HANDLE closeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!closeEvent)
        return fail(OpenError::Refused, ErrorText(::GetLastError()));

    std::unique_ptr<WinSerialTransport> t(new WinSerialTransport(portName, port, closeEvent));
    if (!t->Configure(LineSettings{})) {
        const DWORD err = ::GetLastError();
        t->Close();
        out.error = OpenError::Refused;
        out.detail = path + ": line settings refused (" + ErrorText(err) + ")";
        return out;
    }
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    out.transport = std::move(t);
    return out;
}

WinSerialTransport::WinSerialTransport(std::string name, void* port, void* closeEvent)
    : name_(std::move(name)), port_(port), closeEvent_(closeEvent) {}

WinSerialTransport::~WinSerialTransport() {
    Close();
    ::CloseHandle(Handle(closeEvent_));
}

void WinSerialTransport::Close() {
    open_.store(false);
    ::SetEvent(Handle(closeEvent_));
    std::unique_lock lock(life_);
    if (!port_)
        return;
    // Input nobody will read is dropped; output already handed over is still sent.
    ::PurgeComm(Handle(port_), PURGE_RXCLEAR);
    ::CloseHandle(Handle(port_));
    port_ = nullptr;
    std::lock_guard rx(rxMutex_);
    rx_.clear();
    rxHead_ = 0;
}

void WinSerialTransport::NoteError(unsigned long error) {
    if (LineGone(error))
        failed_.store(true);
}

bool WinSerialTransport::Configure(const LineSettings& s) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (s.dataBits < 5 || s.dataBits > 8 || s.baudRate == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lock(settingsMutex_);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Handle(port_), &dcb)) {
        NoteError(::GetLastError());
        return false;
    }
    // Any rate the driver takes: DCB carries the rate itself, not a code.
    dcb.BaudRate = s.baudRate;
    dcb.ByteSize = s.dataBits;
    dcb.Parity = ParityCode(s.parity);
    dcb.StopBits = s.stopBits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity == Parity::None ? FALSE : TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = dtr_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // The driver refuses what it cannot do (a rate or format its UART lacks).
    if (!::SetCommState(Handle(port_), &dcb)) {
        NoteError(::GetLastError());
        return false;
    }
    settings_ = s;
    return true;
}

LineSettings WinSerialTransport::Settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

unsigned long WinSerialTransport::WriteStallLimitMs() const {
    const LineSettings s = Settings();
    const uint64_t charUs =
        uint64_t{BitsPerCharacter(s)} * 1000000u / std::max<uint32_t>(s.baudRate, 1);
    const uint64_t ms = 3000 + charUs * 8192 / 1000;
    return static_cast<unsigned long>(std::min<uint64_t>(ms, 600000));
}

bool WinSerialTransport::Write(const uint8_t* data, size_t count) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (count == 0)
        return true;
    std::lock_guard lock(writeMutex_);
    const DWORD stallMs = WriteStallLimitMs();
    size_t done = 0;
    // In pieces of a few kilobytes, so that the stall limit measures progress, as the
    // POSIX port's does.
    constexpr size_t kPiece = 8192;
    while (done < count) {
        Overlapped op;
        if (!op.Valid())
            return false;
        const DWORD piece = static_cast<DWORD>(std::min(count - done, kPiece));
        DWORD written = 0;
        if (!::WriteFile(Handle(port_), data + done, piece, nullptr, op.Get())) {
            DWORD err = ::GetLastError();
            if (err != ERROR_IO_PENDING) {
                NoteError(err);
                return false;
            }
            if (!op.Await(Handle(port_), Handle(closeEvent_), stallMs, written, err)) {
                NoteError(err);
                return false;
            }
        } else if (!::GetOverlappedResult(Handle(port_), op.Get(), &written, TRUE)) {
            NoteError(::GetLastError());
            return false;
        }
        if (written == 0)
            return false;  // the driver took nothing without saying why
        done += written;
    }
    return true;
}

bool WinSerialTransport::ReadNow(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    Overlapped op;
    if (!op.Valid())
        return true;
    // Only what the driver holds is asked for, so the read never waits, whatever the driver
    // makes of the port's time-outs (Wine lets such a read wait for data).
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(Handle(port_), &errors, &status)) {
        NoteError(::GetLastError());
        return !failed_.load();
    }
    if (status.cbInQue == 0)
        return true;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>({capacity, status.cbInQue, 1u << 20}));
    if (!::ReadFile(Handle(port_), buffer, want, nullptr, op.Get())) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING) {
            NoteError(err);
            return !failed_.load();
        }
    }
    // The port's time-outs make the read complete at once, pending or not.
    if (!::GetOverlappedResult(Handle(port_), op.Get(), &got, TRUE)) {
        NoteError(::GetLastError());
        return !failed_.load();
    }
    count = got;
    return true;
}

void WinSerialTransport::DrainLocked() {
    if (rxHead_ == rx_.size()) {
        rx_.clear();
        rxHead_ = 0;
    }
    uint8_t chunk[4096];
    for (;;) {
        size_t n = 0;
        if (!ReadNow(chunk, sizeof chunk, n) || n == 0)
            return;
        rx_.insert(rx_.end(), chunk, chunk + n);
        if (n < sizeof chunk)
            return;
    }
}

bool WinSerialTransport::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    std::shared_lock life(life_);
    if (!open_.load())
        return false;
    std::lock_guard lock(rxMutex_);
    const size_t fromQueue = std::min(capacity, rx_.size() - rxHead_);
    if (fromQueue > 0) {
        std::memcpy(buffer, rx_.data() + rxHead_, fromQueue);
        rxHead_ += fromQueue;
        count = fromQueue;
    }
    if (count < capacity && !failed_.load()) {
        size_t n = 0;
        if (ReadNow(buffer + count, capacity - count, n))
            count += n;
    }
    // Bytes that arrived before the line went away are still handed out; after that the
    // failure shows.
    return count > 0 || !failed_.load();
}

size_t WinSerialTransport::QueuedInput() {
    std::shared_lock life(life_);
    if (!open_.load())
        return 0;
    std::lock_guard lock(rxMutex_);
    size_t queued = rx_.size() - rxHead_;
    DWORD errors = 0;
    COMSTAT status{};
    if (!failed_.load()) {
        if (::ClearCommError(Handle(port_), &errors, &status))
            queued += status.cbInQue;
        else
            NoteError(::GetLastError());
    }
    return queued;
}

size_t WinSerialTransport::WaitForInput(size_t count, uint32_t timeoutMs) {
    Deadline deadline(timeoutMs);
    std::shared_lock life(life_);
    size_t queued = 0;
    for (;;) {
        if (!open_.load())
            return 0;
        {
            std::lock_guard lock(rxMutex_);
            if (!failed_.load())
                DrainLocked();
            queued = rx_.size() - rxHead_;
        }
        if (queued >= count || failed_.load())
            return queued;
        int left = deadline.RemainingMs();
        if (left == 0)
            return queued;
        // The driver keeps one receive-event wait per port: another thread's wait ends when
        // a byte comes, and this one then looks again.
        std::unique_lock wait(waitMutex_, std::defer_lock);
        if (!wait.try_lock_for(std::chrono::milliseconds(left)))
            continue;
        left = deadline.RemainingMs();
        if (left == 0)
            continue;
        // The driver is empty now (we just drained it), so this sleeps until the next byte
        // arrives, the port is closed or the time is up. A byte that came since the drain is
        // already in the port's event history and ends the wait at once.
        Overlapped op;
        if (!op.Valid())
            return queued;
        DWORD mask = 0;
        if (!::WaitCommEvent(Handle(port_), &mask, op.Get())) {
            DWORD err = ::GetLastError();
            if (err != ERROR_IO_PENDING) {
                NoteError(err);
                return queued;  // no wait possible: the wait ends as a time-out would
            }
            DWORD transferred = 0;
            if (!op.Await(Handle(port_), Handle(closeEvent_), static_cast<DWORD>(left), transferred,
                          err, true) &&
                err != ERROR_TIMEOUT && err != ERROR_OPERATION_ABORTED)
                NoteError(err);
        }
    }
}

void WinSerialTransport::Purge(bool transmit, bool receive) {
    std::shared_lock life(life_);
    if (!open_.load() || (!transmit && !receive))
        return;
    const DWORD which = (transmit ? PURGE_TXCLEAR : 0) | (receive ? PURGE_RXCLEAR : 0);
    if (receive) {
        std::lock_guard lock(rxMutex_);
        ::PurgeComm(Handle(port_), which);
        rx_.clear();
        rxHead_ = 0;
    } else {
        ::PurgeComm(Handle(port_), which);
    }
}

bool WinSerialTransport::ControlLine(unsigned long function) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    BOOL done;
    switch (function) {
        case SETBREAK:
            done = ::SetCommBreak(Handle(port_));
            break;
        case CLRBREAK:
            done = ::ClearCommBreak(Handle(port_));
            break;
        default:
            done = ::EscapeCommFunction(Handle(port_), function);
            break;
    }
    if (done)
        return true;
    const DWORD err = ::GetLastError();
    if (ControlNotSupported(err))
        return true;
    NoteError(err);
    return false;
}

bool WinSerialTransport::SetBreak(bool on) {
    return ControlLine(on ? SETBREAK : CLRBREAK);
}

bool WinSerialTransport::SetDtr(bool on) {
    if (!ControlLine(on ? SETDTR : CLRDTR))
        return false;
    std::lock_guard lock(settingsMutex_);
    dtr_ = on;  // kept through later line settings
    return true;
}

bool WinSerialTransport::SetRts(bool on) {
    if (!ControlLine(on ? SETRTS : CLRRTS))
        return false;
    std::lock_guard lock(settingsMutex_);
    rts_ = on;
    return true;
}

}  // namespace kestrune
