/*
 * Wraps the program's serial port so that each write, read and wait reports to a FaultPlan. The
 * plan splits the traffic into exchanges, where a write after listening starts the next one. When
 * the chosen exchange starts, it sets one fault on the simulated line or a refusal on the device,
 * and it withdraws that fault when the next exchange starts. RunFaultTable runs a sequence once
 * clean to count its exchanges, then once per applicable fault at each exchange, checking each
 * outcome against the clean run or against the case's own start.
 */
#include "tests/faults/FaultTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kestrune::faults {

namespace {

// First byte of a device frame; refusal arming and Applies recognise framed commands by it, and
// the command code is the byte after it.
constexpr uint8_t kFrameHeader = 0x5A;

// The program's port: passes everything on and tells the plan what the program does.
class CountingTransport final : public SerialTransport {
public:
    CountingTransport(std::unique_ptr<SerialTransport> inner, FaultPlan& plan)
        : inner_(std::move(inner)), plan_(plan) {}

    const std::string& Name() const override { return inner_->Name(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool Configure(const LineSettings& settings) override { return inner_->Configure(settings); }
    LineSettings Settings() const override { return inner_->Settings(); }
    // The plan sees the bytes before they are passed on, so a refusal set from the command code is
    // in place before the frame reaches the device.
    bool Write(const uint8_t* data, size_t count) override {
        plan_.OnWrite(data, count);
        return inner_->Write(data, count);
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        // Listening is reported before the read, so even a read that returns nothing ends the
        // request; the count read is added afterwards.
        plan_.OnListen();
        const bool ok = inner_->Read(buffer, capacity, count);
        plan_.OnRead(count);
        return ok;
    }
    // A glance at the input queue while a request is still being written is not listening.
    size_t QueuedInput() override { return inner_->QueuedInput(); }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        plan_.OnListen();
        return inner_->WaitForInput(count, timeoutMs);
    }
    void Purge(bool transmit, bool receive) override { inner_->Purge(transmit, receive); }
    bool SetBreak(bool on) override { return inner_->SetBreak(on); }
    bool SetDtr(bool on) override { return inner_->SetDtr(on); }
    bool SetRts(bool on) override { return inner_->SetRts(on); }

private:
    std::unique_ptr<SerialTransport> inner_;
    FaultPlan& plan_;
};

// Names a case, for example "read device, step 3 of 12 (5A 01 00 A5), lost byte", with the clean
// exchange's request in hex.
std::string Describe(const SequenceRules& rules, size_t step, size_t steps, Fault fault,
                     const Exchange& clean) {
    std::ostringstream text;
    text << rules.name << ", step " << step << " of " << steps << " (" << HexBytes(clean.sent)
         << "), " << FaultName(fault);
    return text.str();
}

}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::Silence:
            return "silence";
        case Fault::LostByte:
            return "lost byte";
        case Fault::CorruptByte:
            return "corrupted byte";
        case Fault::Refusal:
            return "refusal";
        case Fault::LineGone:
            return "line gone";
    }
    return "?";
}

// Two hex digits per byte, separated by spaces: {0x5A, 0x01, 0x00} with limit 2 gives "5A 01 ...".
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t limit) {
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(b);
    }
    if (bytes.size() > limit)
        text += " ...";
    return text;
}

TransportOpener FaultPlan::Opener() {
    // The lambda captures this, so the plan must outlive the opener and every port it wraps; a
    // failed open is returned as it came.
    return [this](const std::string& name) {
        OpenOutcome outcome = OpenSerialTransport(name);
        if (outcome.transport)
            outcome.transport =
                std::make_unique<CountingTransport>(std::move(outcome.transport), *this);
        return outcome;
    };
}

void FaultPlan::OnWrite(const uint8_t* data, size_t count) {
    // Further writes before the program listens append to the same exchange. Construction and
    // Restart leave listened_ true, so the first write creates an exchange and back() is not taken
    // on an empty list.
    if (listened_)
        StartExchange();
    listened_ = false;
    Exchange& e = exchanges_.back();
    e.sent.insert(e.sent.end(), data, data + count);
    // A frame's command code is known once its second byte is written.
    if (refusalPending_ && e.sent.size() >= 2 && e.sent[0] == kFrameHeader && device_) {
        refusedCode_ = e.sent[1];
        device_->SetRefusal(*refusedCode_, 0x70);
        refusalPending_ = false;
    }
}

void FaultPlan::OnRead(size_t count) {
    // Reads that come before the first write have no exchange and are dropped.
    if (!exchanges_.empty())
        exchanges_.back().received += count;
}

void FaultPlan::ClearTransient() {
    // Clears the line faults and the device's refusal of the recorded code; a pending refusal that
    // never reached its code is dropped too.
    if (transientArmed_)
        line_.SetFaults({});
    transientArmed_ = false;
    refusalPending_ = false;
    if (refusedCode_ && device_)
        device_->SetRefusal(*refusedCode_, std::nullopt);
    refusedCode_.reset();
}

void FaultPlan::StartExchange() {
    ClearTransient();
    exchanges_.emplace_back();
    // After emplace_back, the size is the new exchange's number counted from 1; a step of 0 marks
    // the clean run, which arms nothing.
    if (step_ == 0 || exchanges_.size() != step_)
        return;
    using ByteFault = sim::LineFaults::ByteFault;
    using Kind = sim::LineFaults::Kind;
    // Whether the clean run got any reply here decides which side the byte fault hits: the answer
    // if one came, otherwise the request.
    const bool answered = clean_.received > 0;
    sim::LineFaults faults;
    switch (fault_) {
        case Fault::Silence:
            faults.silent = true;
            break;
        case Fault::LostByte:
            faults.bytes.push_back(answered ? ByteFault{Kind::Lose, sim::Direction::ToHost, 1}
                                            : ByteFault{Kind::Lose, sim::Direction::ToDevice, 1});
            break;
        case Fault::CorruptByte:
            faults.bytes.push_back(
                answered
                    ? ByteFault{Kind::Corrupt, sim::Direction::ToHost, (clean_.received + 1) / 2}
                    : ByteFault{Kind::Corrupt, sim::Direction::ToDevice, clean_.sent.size()});
            break;
        case Fault::Refusal:
            if (device_) {
                // With a device, the refusal waits until OnWrite has seen the command code, and
                // the line gets an empty fault set in the meantime.
                refusalPending_ = true;
            } else {
                // A boot loader refuses a frame whose checksum is wrong.
                faults.bytes.push_back(
                    ByteFault{Kind::Corrupt, sim::Direction::ToDevice, clean_.sent.size()});
            }
            break;
        case Fault::LineGone:
            faults.dropAfter = 1;
            break;
    }
    // Every fault belongs to its exchange: one that has not fired by the next exchange (a
    // shorter answer than in the clean run) is withdrawn, so that each case has one fault.
    transientArmed_ = true;
    line_.SetFaults(faults);
}

bool Applies(Fault fault, const Exchange& clean, bool deviceFrames) {
    // Line faults apply at every exchange; only Refusal depends on what was sent.
    if (fault != Fault::Refusal)
        return true;
    if (deviceFrames)
        return clean.sent.size() >= 2 && clean.sent[0] == kFrameHeader;
    // A boot loader exchange must begin with 0x80 and hold at least four bytes before its checksum
    // can be spoiled.
    return clean.sent.size() >= 4 && clean.sent[0] == 0x80;
}

void RunFaultTable(const SequenceRules& rules, const RunWithPlan& run) {
    // ASSERT ends the whole table if the clean run fails, takes too long or made no exchanges,
    // since no case can be built from it.
    const Outcome clean = run([](FaultPlan& plan) { plan.Clean(); });
    ASSERT_EQ(clean.result, 0) << rules.name << ": the clean run fails";
    ASSERT_LE(clean.elapsedMs, rules.boundMs) << rules.name;
    ASSERT_FALSE(clean.exchanges.empty()) << rules.name;
    // Steps come from the clean run only; a faulted run that never reaches its armed step simply
    // runs without its fault.
    const size_t steps = clean.exchanges.size();
    size_t cases = 0;
    for (size_t step = 1; step <= steps; ++step) {
        const Exchange& exchange = clean.exchanges[step - 1];
        for (Fault fault : rules.faults) {
            if (!Applies(fault, exchange, rules.deviceFrames))
                continue;
            ++cases;
            const std::string name = Describe(rules, step, steps, fault, exchange);
            // Each case is a fresh run, armed at its step with the clean exchange, which sets the
            // fault's direction and position.
            const Outcome o = run([&](FaultPlan& plan) { plan.Arm(fault, step, exchange); });
            EXPECT_LE(o.elapsedMs, rules.boundMs) << name << ": took too long";
            EXPECT_EQ(o.deviceBefore, clean.deviceBefore) << name << ": another start";
            if (o.result == 0) {
                EXPECT_EQ(o.deviceAfter, clean.deviceAfter) << name << ": success, device differs";
                EXPECT_EQ(o.cacheAfter, clean.cacheAfter) << name << ": success, cache differs";
                EXPECT_EQ(o.filesAfter, clean.filesAfter) << name << ": success, files differ";
                continue;
            }
            EXPECT_TRUE(rules.failureCodes.count(o.result))
                << name << ": result " << o.result << " is not a failure code of the sequence";
            // A reported "Error restoring" failure excuses the device comparison, except for
            // LineGone when the rules require restoring after it.
            if (o.toldNotRestored && !(rules.restoresAfterLineGone && fault == Fault::LineGone)) {
                // As the failure said.
            } else if (o.recoveredAsReported) {
                // A run that recovered the way the failure said must end like the clean run.
                EXPECT_EQ(o.deviceAfter, clean.deviceAfter)
                    << name << ": result " << o.result << ", the reported recovery failed";
            } else {
                // Otherwise, the failure must leave the device as the case found it.
                EXPECT_EQ(o.deviceAfter, o.deviceBefore)
                    << name << ": result " << o.result << ", device left changed";
            }
            if (rules.cacheKeptOnFailure) {
                EXPECT_EQ(o.cacheAfter, o.cacheBefore)
                    << name << ": result " << o.result << ", cache left changed";
            }
            EXPECT_EQ(o.filesAfter, o.filesBefore)
                << name << ": result " << o.result << ", files left changed";
        }
    }
    std::printf("%s: %zu exchanges, %zu cases\n", rules.name.c_str(), steps, cases);
}

std::string DescribeDevice(const sim::Device& device) {
    std::ostringstream text;
    const sim::MicroController& micro = device.Micro();
    text << "baud " << device.MaintBaud() << (device.InPassThrough() ? ", pass-through" : "")
         << ", routing " << int(micro.Routing()) << (micro.Snoop() ? " snoop" : "")
         << ", port type " << int(micro.PortType()) << ", battery " << int(micro.BatterySleep())
         << "/" << int(micro.BatteryWake())
         << (device.GetRadio().InCommandMode() ? ", radio in command mode" : "") << "\nradio ";
    // The radio EEPROM is written in full as unbroken hex, without HexBytes' limit or spaces.
    for (uint8_t b : device.GetRadio().Eeprom()) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", b);
        text << h;
    }
    if (sim::IoClientPort* io = device.IoClient()) {
        text << "\nI/O client ";
        // The I/O client's record appears only when the device has a client and the record can be
        // read, and it is cut to 11 bytes.
        if (auto record = io->ReadSettingsRecord())
            text << HexBytes(*record, 11);
    }
    return text.str();
}

}  // namespace kestrune::faults
