/*
 * Implements the scripted serial line. Each written byte is recorded and tried against the rules,
 * and a matched reply is scheduled as timed arrivals in pending_. Reads move the arrivals that are
 * due on the virtual clock into input_, and WaitForInput is the only call here that moves the
 * clock. The forwarding handle lets code under test own and close a transport while the shared
 * line and its records outlive it.
 */
#include "tests/support/ScriptedTransport.h"

#include <algorithm>
#include <cmath>

namespace kestrune::test {

namespace {

// Forwards each call to the shared line. Once this handle is closed it stays closed even after the
// line is reopened, so a stale handle cannot act on a later open.
class ForwardingTransport final : public SerialTransport {
public:
    explicit ForwardingTransport(std::shared_ptr<ScriptedTransport> line)
        : line_(std::move(line)) {}
    ~ForwardingTransport() override { Close(); }

    const std::string& Name() const override { return line_->Name(); }
    bool IsOpen() const override { return !closed_ && line_->IsOpen(); }
    // Closes the line only once per handle, so a later Close or the destructor does not close a
    // line that has since been reopened for someone else.
    void Close() override {
        if (!closed_) {
            closed_ = true;
            line_->Close();
        }
    }
    bool Configure(const LineSettings& s) override { return IsOpen() && line_->Configure(s); }
    LineSettings Settings() const override { return line_->Settings(); }
    bool Write(const uint8_t* data, size_t count) override {
        return IsOpen() && line_->Write(data, count);
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        // count is cleared before the open check, so a closed handle always reports zero bytes
        // read.
        count = 0;
        return IsOpen() && line_->Read(buffer, capacity, count);
    }
    size_t QueuedInput() override { return IsOpen() ? line_->QueuedInput() : 0; }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        return IsOpen() ? line_->WaitForInput(count, timeoutMs) : 0;
    }
    void Purge(bool transmit, bool receive) override {
        if (IsOpen())
            line_->Purge(transmit, receive);
    }
    bool SetBreak(bool on) override { return IsOpen() && line_->SetBreak(on); }
    bool SetDtr(bool on) override { return IsOpen() && line_->SetDtr(on); }
    bool SetRts(bool on) override { return IsOpen() && line_->SetRts(on); }

private:
    std::shared_ptr<ScriptedTransport> line_;
    bool closed_ = false;
};

}  // namespace

ScriptedTransport::ScriptedTransport(VirtualClock& clock, LineSettings settings, std::string name)
    : clock_(clock), settings_(settings), name_(std::move(name)) {}

ScriptedTransport::Rule& ScriptedTransport::WhenWritten(Bytes suffix, Bytes reply,
                                                        uint64_t delayUs) {
    // rules_ is a deque, so the returned reference stays valid as more rules are added, and
    // Times() can be chained later.
    Rule& rule = rules_.emplace_back();
    rule.suffix_ = std::move(suffix);
    rule.reply_ = std::move(reply);
    rule.delayUs_ = delayUs;
    return rule;
}

ScriptedTransport::Rule& ScriptedTransport::AfterWrittenCount(size_t n, Bytes reply,
                                                              uint64_t delayUs) {
    Rule& rule = rules_.emplace_back();
    rule.afterCount_ = n;
    rule.reply_ = std::move(reply);
    rule.delayUs_ = delayUs;
    return rule;
}

double ScriptedTransport::CharacterTimeUs() const {
    // A zero rate gives a zero character time, so every byte of a reply arrives at the reply's
    // start time.
    if (settings_.baudRate == 0)
        return 0.0;
    // Example: for 8N1 at 9600 baud, 10 × 1e6 / 9600 ≈ 1041.7 µs per character.
    return BitsPerCharacter(settings_) * 1e6 / settings_.baudRate;
}

void ScriptedTransport::QueueAt(uint64_t atUs, const Bytes& bytes) {
    if (bytes.empty())
        return;
    const double charUs = CharacterTimeUs();
    // The line carries one character at a time: a new reply waits for the previous one.
    uint64_t start = atUs;
    // Example: if the last byte is scheduled at 5000 µs and a character takes 1041.7 µs, a reply
    // asked for at 5500 starts at 5000 + 1042 = 6042.
    if (anyScheduled_)
        start = std::max(start, lastArrivalUs_ + static_cast<uint64_t>(std::ceil(charUs)));
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Each offset is rounded up from the exact multiple rather than summed, so rounding never
        // piles up: byte index 2 lands at +2084 µs and index 3 at +3125 µs.
        auto offset = static_cast<uint64_t>(std::ceil(charUs * static_cast<double>(i)));
        pending_.push_back({start + offset, bytes[i]});
    }
    lastArrivalUs_ = pending_.back().atUs;
    anyScheduled_ = true;
}

ScriptedTransport::Bytes ScriptedTransport::WrittenBytes() const {
    Bytes out;
    out.reserve(written_.size());
    for (const auto& w : written_)
        out.push_back(w.value);
    return out;
}

std::vector<ScriptedTransport::LineEvent> ScriptedTransport::EventsOf(EventKind kind) const {
    std::vector<LineEvent> out;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
                 [kind](const LineEvent& e) { return e.kind == kind; });
    return out;
}

// history_ is kept, so suffix and count rules still see the bytes written before the clear.
void ScriptedTransport::ClearRecords() {
    written_.clear();
    events_.clear();
}

void ScriptedTransport::Record(EventKind kind, bool on) {
    LineEvent e;
    e.atUs = clock_.NowUs();
    e.kind = kind;
    e.on = on;
    events_.push_back(e);
}

void ScriptedTransport::Reopen() {
    open_ = true;
    ++opens_;
    Record(EventKind::Open);
}

std::unique_ptr<SerialTransport> ScriptedTransport::Handle(
    std::shared_ptr<ScriptedTransport> line) {
    return std::make_unique<ForwardingTransport>(std::move(line));
}

void ScriptedTransport::Close() {
    if (!open_)
        return;
    open_ = false;
    Record(EventKind::Close);
}

// The request is recorded even when the line refuses it. A refusal keeps the old settings, and
// with them the old character time.
bool ScriptedTransport::Configure(const LineSettings& settings) {
    if (!open_)
        return false;
    LineEvent e;
    e.atUs = clock_.NowUs();
    e.kind = EventKind::Configure;
    e.settings = settings;
    events_.push_back(e);
    if (failConfigure_)
        return false;
    settings_ = settings;
    return true;
}

void ScriptedTransport::ApplyRules(uint64_t atUs) {
    for (Rule& rule : rules_) {
        if (rule.remaining_ == 0)
            continue;
        bool match;
        // history_ only grows, so a count rule matches at exactly one written byte.
        if (rule.afterCount_ != 0) {
            match = history_.size() == rule.afterCount_;
        } else {
            // Compares the suffix backwards against the newest bytes written. An empty suffix
            // never matches.
            match = !rule.suffix_.empty() && history_.size() >= rule.suffix_.size() &&
                    std::equal(rule.suffix_.rbegin(), rule.suffix_.rend(), history_.rbegin());
        }
        if (!match)
            continue;
        if (rule.remaining_ > 0)
            --rule.remaining_;
        QueueAt(atUs + rule.delayUs_, rule.reply_);
        // Only the first live rule that matches fires for a byte; the later rules are not tried.
        return;
    }
}

bool ScriptedTransport::Write(const uint8_t* data, size_t count) {
    // A closed line or a failing one records nothing and runs no rules.
    if (!open_ || failWrites_)
        return false;
    const uint64_t now = clock_.NowUs();
    for (size_t i = 0; i < count; ++i) {
        written_.push_back({now, data[i]});
        history_.push_back(data[i]);
        // Rules run after each byte, so one multi-byte Write can trigger several replies, all
        // timed from the same now.
        ApplyRules(now);
        if (hook_)
            hook_(*this, data[i], now);
    }
    return true;
}

void ScriptedTransport::Deliver(uint64_t nowUs) {
    // pending_ is in time order because QueueAt never schedules before the last arrival, so
    // delivery stops at the first byte that is not yet due.
    while (!pending_.empty() && pending_.front().atUs <= nowUs) {
        input_.push_back(pending_.front().value);
        pending_.pop_front();
    }
}

bool ScriptedTransport::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    if (!open_)
        return false;
    Deliver(clock_.NowUs());
    while (count < capacity && !input_.empty()) {
        buffer[count++] = input_.front();
        input_.pop_front();
    }
    return true;
}

size_t ScriptedTransport::QueuedInput() {
    if (!open_)
        return 0;
    Deliver(clock_.NowUs());
    return input_.size();
}

size_t ScriptedTransport::WaitForInput(size_t count, uint32_t timeoutMs) {
    if (!open_)
        return 0;
    const uint64_t now = clock_.NowUs();
    Deliver(now);
    if (input_.size() >= count)
        return input_.size();
    const uint64_t deadline = now + uint64_t{timeoutMs} * 1000;
    const size_t missing = count - input_.size();
    // Example: with 2 bytes in input, count 5 and 4 bytes pending, missing is 3. The clock jumps
    // to the third pending byte if that byte arrives by the deadline, otherwise to the deadline.
    if (missing <= pending_.size() && pending_[missing - 1].atUs <= deadline)
        clock_.AdvanceTo(pending_[missing - 1].atUs);
    else
        clock_.AdvanceTo(deadline);
    Deliver(clock_.NowUs());
    return input_.size();
}

void ScriptedTransport::Purge(bool transmit, bool receive) {
    if (!open_)
        return;
    LineEvent e;
    e.atUs = clock_.NowUs();
    e.kind = EventKind::Purge;
    e.transmit = transmit;
    e.receive = receive;
    events_.push_back(e);
    // Arrivals that are already due are delivered first and then dropped with the rest of the
    // input; arrivals still pending keep coming. A transmit purge is only recorded.
    if (receive) {
        Deliver(clock_.NowUs());
        input_.clear();
    }
}

bool ScriptedTransport::SetBreak(bool on) {
    if (!open_)
        return false;
    break_ = on;
    Record(EventKind::Break, on);
    return true;
}

bool ScriptedTransport::SetDtr(bool on) {
    if (!open_)
        return false;
    dtr_ = on;
    Record(EventKind::Dtr, on);
    return true;
}

bool ScriptedTransport::SetRts(bool on) {
    if (!open_)
        return false;
    rts_ = on;
    Record(EventKind::Rts, on);
    return true;
}

}  // namespace kestrune::test
