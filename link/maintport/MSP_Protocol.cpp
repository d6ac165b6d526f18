#include "link/maintport/MSP_Protocol.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kestrune {

MSP_Protocol::MSP_Protocol(Clock& clock) : clock_(clock), opener_(OpenSerialTransport) {}

MSP_Protocol::~MSP_Protocol() {
    Close();
}

void MSP_Protocol::SetLineSettings(const LineSettings& settings) {
    line_ = settings;
    rejected_ = {};
}

void MSP_Protocol::SetBaudRate(int rate) {
    rejected_.baudRate.reset();
    if (rate > 0)
        line_.baudRate = static_cast<uint32_t>(rate);
    else
        rejected_.baudRate = rate;
}

int MSP_Protocol::GetBaudRate() const {
    return rejected_.baudRate.value_or(static_cast<int>(line_.baudRate));
}

void MSP_Protocol::SetDataBits(int bits) {
    rejected_.dataBits.reset();
    if (bits >= 5 && bits <= 8)
        line_.dataBits = static_cast<uint8_t>(bits);
    else
        rejected_.dataBits = bits;
}

int MSP_Protocol::GetDataBits() const {
    return rejected_.dataBits.value_or(line_.dataBits);
}

void MSP_Protocol::SetParity(int parity) {
    rejected_.parity.reset();
    if (const std::optional<Parity> p = ParityFromCode(parity))
        line_.parity = *p;
    else
        rejected_.parity = parity;
}

int MSP_Protocol::GetParity() const {
    return rejected_.parity.value_or(ParityCode(line_.parity));
}

void MSP_Protocol::SetStopBits(int stopBits) {
    rejected_.stopBits.reset();
    if (const std::optional<StopBits> s = StopBitsFromCode(stopBits))
        line_.stopBits = *s;
    else
        rejected_.stopBits = stopBits;
}

int MSP_Protocol::GetStopBits() const {
    return rejected_.stopBits.value_or(StopBitsCode(line_.stopBits));
}

std::string MSP_Protocol::RejectedSetting() const {
    if (rejected_.baudRate)
        return "invalid baud rate " + std::to_string(*rejected_.baudRate);
    if (rejected_.dataBits)
        return "invalid data bits " + std::to_string(*rejected_.dataBits);
    if (rejected_.parity)
        return "invalid parity code " + std::to_string(*rejected_.parity);
    if (rejected_.stopBits)
        return "unsupported stop bits code " + std::to_string(*rejected_.stopBits);
    return {};
}

void MSP_Protocol::FailOpen(OpenError error, std::string detail) {
    lastOpen_.valid = false;
    lastOpen_.error = error;
    lastOpen_.detail = std::move(detail);
}

int MSP_Protocol::Open(bool lineControl) {
    // The line has no driver-level handshake mode to choose; lineControl only ever selected
    // that, and both control lines are dropped below in either case.
    (void)lineControl;
    Guard("Open");

    const LineSettings settings = line_;
    const std::string why = RejectedSetting();
    if (!why.empty()) {
        Close();
        FailOpen(OpenError::Refused, why);
        return 1;
    }
    if (!held_) {
        if (transport_) {
            transport_->Close();
            transport_.reset();
        }
        OpenOutcome outcome = opener_ ? opener_(portName_) : OpenOutcome{};
        if (!outcome.transport) {
            FailOpen(outcome.error == OpenError::None ? OpenError::Refused : outcome.error,
                     outcome.detail);
            return 1;
        }
        transport_ = std::move(outcome.transport);
        held_ = true;
    }
    if (!transport_->Configure(settings)) {
        Close();
        FailOpen(OpenError::Refused, "the line refused the settings");
        return 1;
    }
    transport_->SetDtr(false);
    transport_->SetRts(false);
    transport_->Purge(true, true);
    lastOpen_ = OpenRecord{true, OpenError::None, {}};
    lineLost_ = false;
    return 0;
}

void MSP_Protocol::Close() {
    held_ = false;
    if (!transport_)
        return;
    Guard("Close");
    transport_->Purge(true, true);
    // Let the line settle before it is released, so a reopen does not catch a stray byte.
    clock_.SleepMs(kCloseSettleMs);
    transport_->Close();
    transport_.reset();
}

void MSP_Protocol::Purge() {
    if (!transport_)
        return;
    Guard("Purge");
    transport_->Purge(true, true);
}

bool MSP_Protocol::SendBreak(int ms) {
    if (!transport_)
        return false;
    Guard("SendBreak");
    // The break is always released, also when the line reported a failure on the way: a line
    // left held at space would silence every later exchange.
    const bool on = transport_->SetBreak(true);
    clock_.SleepMs(static_cast<uint32_t>(std::max(ms, 0)));
    const bool off = transport_->SetBreak(false);
    if (!on || !off) {
        lineLost_ = true;
        return false;
    }
    return true;
}

int MSP_Protocol::Write(const uint8_t* bytes, size_t count) {
    if (!transport_)
        return 0;
    Guard("Write");
    if (!transport_->Write(bytes, count)) {
        lineLost_ = true;
        return 0;
    }
    for (size_t i = 0; i < count; ++i)
        log_.LogTx(bytes[i]);
    return 1;
}

bool MSP_Protocol::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    if (!transport_)
        return false;
    Guard("Read");
    bool ok = transport_->Read(buffer, capacity, count);
    if (!ok)
        lineLost_ = true;
    log_.LogRx(buffer, count);
    return ok;
}

unsigned MSP_Protocol::WaitForBytes(unsigned count, unsigned timeoutMs) {
    if (!transport_)
        return 0;
    Guard("WaitForBytes");
    return static_cast<unsigned>(transport_->WaitForInput(count, timeoutMs));
}

int MSP_Protocol::Ping(uint8_t tries) {
    log_.StartExchange();
    if (!IsOpen())
        return kResultNoPing;
    for (unsigned i = 0; i < tries; ++i) {
        if (IsCancelled())
            return kResultNoPing;
        const uint8_t ping = kPing;
        Write(&ping, 1);
        // Late bytes of an earlier answer may come first: they are passed over rather than
        // failing this try, whose answer would then be left behind to spoil the next exchange.
        for (size_t stale = 0; stale < kMaxStaleBytes && WaitForBytes(1, kPingWaitMs) >= 1;
             ++stale) {
            uint8_t answer = 0;
            size_t got = 0;
            Read(&answer, 1, got);
            if (got == 1 && answer == kPingReply)
                return kResultOk;
        }
    }
    return kResultNoPing;
}

bool MSP_Protocol::RepeatsWithoutAnswer(uint8_t code) {
    return code != kPassThroughCode && code != kMaintBaudCode;
}

uint8_t MSP_Protocol::FrameChecksum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

int MSP_Protocol::SendCommand(uint8_t code, int length, const uint8_t* payload, uint8_t* reply,
                              bool skipPing) {
    if (code == kPingOnlyCode)
        return Ping(3) == kResultOk ? kResultOk : kResultNoPing;
    if (length < 0 || static_cast<size_t>(length) > kMaxPayload)
        return kResultExchangeFailed;
    // Without a payload the caller has built it in the request buffer.
    std::memmove(outFrame_ + 4, payload ? payload : request_, static_cast<size_t>(length));
    // A closed port cannot answer; do not wait out the response time-out for nothing.
    if (!IsOpen())
        return kResultNoPing;
    if (!skipPing && Ping(3) != kResultOk)
        return kResultNoPing;
    if (IsCancelled())
        return kResultNoPing;
    int result = Exchange(code, static_cast<size_t>(length));
    // A request the device did not answer is sent once more: a gap inside it (a loaded PC
    // pausing between two bytes) makes the device drop it after its frame time-out, and by
    // the end of the response time-out it waits for a new frame. A request that changes the
    // line itself is not repeated: had it been taken, the device would no longer hear the
    // old settings.
    if (result == kResultNoReply && RepeatsWithoutAnswer(code) && !IsCancelled()) {
        if (skipPing || Ping(3) == kResultOk)
            result = Exchange(code, static_cast<size_t>(length));
        lastResult_ = result;
    }
    if (result == kResultOk && reply && receivedLength_ > 0)
        std::memcpy(reply, frame_ + 4, receivedLength_);
    return result;
}

void MSP_Protocol::PaceNextByte() {
    for (;;) {
        const uint64_t elapsed = clock_.NowUs() - lastByteUs_;
        if (elapsed >= kPacingUs)
            break;
        clock_.SleepUs(kPacingUs - elapsed);
    }
    lastByteUs_ = clock_.NowUs();
}

bool MSP_Protocol::ReadExactly(uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        size_t got = 0;
        if (!Read(buffer + done, count - done, got) || got == 0)
            return false;
        done += got;
    }
    return true;
}

int MSP_Protocol::Exchange(uint8_t code, size_t length) {
    log_.StartExchange();

    outFrame_[0] = kFrameStart;
    outFrame_[1] = code;
    outFrame_[2] = static_cast<uint8_t>(length & 0xFF);
    outFrame_[3] = static_cast<uint8_t>(length >> 8);
    outFrame_[4 + length] = FrameChecksum(outFrame_, 4 + length);
    const size_t frameLength = length + 5;

    // Paced byte by byte; a device that answers early (a refusal) cuts the request short. A
    // late byte of an earlier answer cuts it short too: the device then drops the part it has
    // once the line has been quiet for its frame time-out, and the frame goes once more.
    bool cutShort = false;
    std::optional<uint8_t> early;
    for (int attempt = 0; attempt < 2; ++attempt) {
        transport_->Purge(false, true);
        lastByteUs_ = clock_.NowUs();
        size_t sent = 0;
        while (sent < frameLength) {
            PaceNextByte();
            Write(outFrame_ + sent++, 1);
            if (transport_->QueuedInput() > 0)
                break;
        }
        cutShort = sent < frameLength;
        if (!cutShort)
            break;
        uint8_t byte = 0;
        if (ReadExactly(&byte, 1) && (byte == kRefused70 || byte == kRefusedA0)) {
            early = byte;
            break;
        }
        for (int round = 0; round < kStaleRounds; ++round) {
            transport_->Purge(false, true);
            if (transport_->WaitForInput(1, kStaleQuietMs) == 0)
                break;
        }
    }

    receivedLength_ = 0;
    lastResult_ = kResultOk;
    uint8_t first = early.value_or(0);
    if (!early && WaitForBytes(1, responseTimeoutMs_) < 1) {
        lastResult_ = kResultNoReply;
        return lastResult_;
    }
    if (!early && !ReadExactly(&first, 1)) {
        lastResult_ = kResultNoReply;
        return lastResult_;
    }

    int result = kResultUnsound;
    switch (first) {
        case kPingReply:
            // A device acknowledges only a whole frame: an acknowledgement that arrived before
            // the frame had left is a late byte of an earlier answer, and the request is lost.
            if (!cutShort)
                result = kResultOk;
            break;
        case kRefused70:
            result = kResultRefused70;
            break;
        case kRefusedA0:
            result = kResultRefusedA0;
            break;
        case kFrameStart: {
            if (cutShort)
                break;
            uint8_t header[4] = {kFrameStart, 0, 0, 0};
            if (WaitForBytes(3, responseTimeoutMs_) < 3 || !ReadExactly(header + 1, 3))
                break;
            if (header[1] != code)
                break;
            const size_t m = header[2] | (size_t{header[3]} << 8);
            if (m > kMaxPayload)
                break;  // more than the reply buffer holds: nothing is stored
            std::memcpy(frame_, header, sizeof header);
            const int baud = std::max(GetBaudRate(), 1);
            auto waitMs = static_cast<uint32_t>(10000.0 / baud * static_cast<double>(m + 1) + 500);
            if (waitMs == 0)
                waitMs = 2;
            if (WaitForBytes(static_cast<unsigned>(m + 1), waitMs) < m + 1 ||
                !ReadExactly(frame_ + 4, m + 1))
                break;
            receivedLength_ = m;
            uint8_t sum = 0;
            for (size_t i = 0; i < m + 5; ++i)
                sum = static_cast<uint8_t>(sum + frame_[i]);
            if (sum == 0)
                result = kResultOk;
            break;
        }
        default:
            break;
    }
    lastResult_ = result;
    return result;
}

const char* OpenErrorText(OpenError error) {
    switch (error) {
        case OpenError::None:
            return "no error";
        case OpenError::NotFound:
            return "port not found";
        case OpenError::Busy:
            return "port in use by another program";
        case OpenError::Refused:
            return "port refused the request";
        case OpenError::Denied:
            return "access denied";
        case OpenError::Unreachable:
            return "network port unreachable";
        case OpenError::BadName:
            return "not a valid port name";
    }
    return "unknown error";
}

PortHandle MSP_Comm::GetHandle() const {
    const OpenRecord& last = LastOpen();
    return PortHandle{last.valid, last.error, last.detail};
}

std::string MSP_Comm::GetOpenErrorText() const {
    const OpenRecord& last = LastOpen();
    if (last.valid || last.error == OpenError::None)
        return {};
    std::string text = OpenErrorText(last.error);
    if (!last.detail.empty())
        text += ": " + last.detail;
    return text;
}

std::string MSP_Protocol::CannotOpenText() const {
    std::string text = kCannotOpenPrefix + portName_;
    if (lastOpen_.error != OpenError::None) {
        text += std::string("\n") + OpenErrorText(lastOpen_.error);
        if (!lastOpen_.detail.empty())
            text += ": " + lastOpen_.detail;
    }
    return text;
}

}  // namespace kestrune
