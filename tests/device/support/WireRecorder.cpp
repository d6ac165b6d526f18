/*
 * Wraps each serial transport the model opens so that every write, configure and break goes into a
 * shared WireLog, and injects the faults the log asks for. Write checks swallows first, then
 * follows the request frames byte by byte in TrackFrame. TrackFrame may flip a checksum, or make
 * the transport deaf until the next write. The WireLog methods rebuild the written stream and pick
 * out the frames whose checksum is valid, so a spoiled frame is left out of Frames.
 */
#include "tests/device/support/WireRecorder.h"

#include <algorithm>
#include <cstdint>

namespace kestrune::test {

namespace {

class RecordingTransport final : public SerialTransport {
public:
    RecordingTransport(std::unique_ptr<SerialTransport> inner, std::shared_ptr<WireLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    const std::string& Name() const override { return inner_->Name(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool Configure(const LineSettings& settings) override {
        log_->configures.push_back(settings);
        return inner_->Configure(settings);
    }
    LineSettings Settings() const override { return inner_->Settings(); }
    bool Write(const uint8_t* data, size_t count) override {
        std::vector<uint8_t> bytes(data, data + count);
        // The first swallow whose prefix begins this write is used up, and the write reports
        // success without being logged or sent.
        for (auto it = log_->swallows.begin(); it != log_->swallows.end(); ++it) {
            if (bytes.size() >= it->size() && std::equal(it->begin(), it->end(), bytes.begin())) {
                log_->swallows.erase(it);
                return true;
            }
        }
        // Any new write ends a lost answer. TrackFrame may switch deafness back on when this write
        // completes a frame listed in lostAnswers.
        deaf_ = false;
        for (uint8_t& b : bytes)
            TrackFrame(b);
        // Logged after TrackFrame, so the log holds the bytes as they were sent, including a
        // flipped checksum.
        log_->writes.push_back({bytes, inner_->Settings()});
        return inner_->Write(bytes.data(), bytes.size());
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        if (deaf_) {
            inner_->Purge(false, true);
            count = 0;
            return inner_->IsOpen();
        }
        return inner_->Read(buffer, capacity, count);
    }
    size_t QueuedInput() override {
        if (deaf_)
            inner_->Purge(false, true);
        return inner_->QueuedInput();
    }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        if (deaf_) {
            // The answer comes and is lost on the way.
            inner_->WaitForInput(SIZE_MAX, timeoutMs);
            inner_->Purge(false, true);
            return 0;
        }
        return inner_->WaitForInput(count, timeoutMs);
    }
    void Purge(bool transmit, bool receive) override { inner_->Purge(transmit, receive); }
    bool SetBreak(bool on) override {
        log_->breaks.push_back(on ? 1 : 0);
        return inner_->SetBreak(on);
    }
    bool SetDtr(bool on) override { return inner_->SetDtr(on); }
    bool SetRts(bool on) override { return inner_->SetRts(on); }

private:
    // Follows the request frames in the written stream and spoils the checksum of the ones
    // the log asks for.
    void TrackFrame(uint8_t& b) {
        if (frameAt_ == 0) {
            if (b == 0x5A)
                frameAt_ = 1;
            return;
        }
        ++frameAt_;
        if (frameAt_ == 2) {
            code_ = b;
        } else if (frameAt_ == 3) {
            length_ = b;
        } else if (frameAt_ == 4) {
            length_ |= static_cast<size_t>(b) << 8;
        } else if (frameAt_ == 5 + length_) {
            frameAt_ = 0;
            for (auto it = log_->lostAnswers.begin(); it != log_->lostAnswers.end(); ++it) {
                // Each matching entry is counted down until one reaches zero. That entry is
                // removed and the loop stops, so a later entry with the same code and count fires
                // on the following frame.
                if (it->code == code_ && --it->occurrence == 0) {
                    deaf_ = true;
                    log_->lostAnswers.erase(it);
                    break;
                }
            }
            for (auto it = log_->spoils.begin(); it != log_->spoils.end(); ++it) {
                if (it->code == code_ && --it->occurrence == 0) {
                    // Flipping every bit changes the checksum byte, so the frame no longer sums to
                    // zero and the device drops it.
                    b = static_cast<uint8_t>(b ^ 0xFF);
                    log_->spoils.erase(it);
                    break;
                }
            }
        }
    }

    bool deaf_ = false;   // the answer to the last request is being lost
    size_t frameAt_ = 0;  // position of the last byte in the frame being written, 0 outside
    uint8_t code_ = 0;
    size_t length_ = 0;
    std::unique_ptr<SerialTransport> inner_;
    std::shared_ptr<WireLog> log_;
};

}  // namespace

std::vector<uint8_t> WireLog::AllBytes() const {
    std::vector<uint8_t> all;
    for (const Write& w : writes)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

bool WireLog::Contains(const std::vector<uint8_t>& sequence, size_t from) const {
    const std::vector<uint8_t> all = AllBytes();
    if (from > all.size())
        return false;
    return std::search(all.begin() + static_cast<long>(from), all.end(), sequence.begin(),
                       sequence.end()) != all.end();
}

std::vector<WireLog::Frame> WireLog::Frames(size_t from) const {
    const std::vector<uint8_t> all = AllBytes();
    std::vector<Frame> frames;
    size_t i = from;
    while (i + 5 <= all.size()) {
        if (all[i] != 0x5A) {
            ++i;
            continue;
        }
        const size_t length = all[i + 2] | (all[i + 3] << 8);
        // A frame cut off at the end of the stream ends the scan.
        if (i + 5 + length > all.size())
            break;
        uint8_t sum = 0;
        for (size_t k = i; k < i + 5 + length; ++k)
            sum = static_cast<uint8_t>(sum + all[k]);
        // A candidate counts only if all its bytes from 0x5A through the checksum sum to zero
        // modulo 256; an empty frame of code 0 needs checksum 0xA6. Otherwise the scan moves on
        // one byte, which skips both a stray 0x5A and a spoiled frame.
        if (sum != 0) {
            ++i;
            continue;
        }
        frames.push_back(
            {all[i + 1], std::vector<uint8_t>(all.begin() + static_cast<long>(i + 4),
                                              all.begin() + static_cast<long>(i + 4 + length))});
        i += 5 + length;
    }
    return frames;
}

std::vector<uint8_t> WireLog::Codes(size_t from) const {
    std::vector<uint8_t> codes;
    for (const Frame& f : Frames(from))
        codes.push_back(f.code);
    return codes;
}

TransportOpener RecordingOpener(std::shared_ptr<WireLog> log) {
    return [log](const std::string& name) {
        // A failed open is returned unchanged, and each successful one is wrapped around the same
        // log.
        OpenOutcome outcome = OpenSerialTransport(name);
        if (outcome.transport)
            outcome.transport =
                std::make_unique<RecordingTransport>(std::move(outcome.transport), log);
        return outcome;
    };
}

}  // namespace kestrune::test
