/*
 * Connects the maintenance line to the microcontroller, the radio and an optional device-side
 * part. Outside pass-through, characters feed the frame receiver and replies go out through
 * Respond, which orders them in time and schedules UART switches. Settle runs at the start of
 * every entry point, applying a due switch and ending pass-through on a long break or silence. In
 * pass-through, characters and breaks are routed between the parts through PartSink, FromPart and
 * DeliverTo, and a part hears a byte only when its UART matches the sender's. out_ holds the
 * maintenance sink only during a call, and the per-part clocks only move forward.
 */
#include "sim/device/Device.h"

#include <algorithm>
#include <cmath>

#include "sim/device/RadioImage.h"

namespace kestrune::sim {
namespace {

constexpr uint8_t kPingReply = 0x90;
// The firmware rejects the boot loader probe, so a host can tell it from the ROM boot loader.
constexpr uint8_t kProbeReply = 0xA0;
// Guards DeliverTo against unbounded recursion when routes send a part's output back into the
// other part.
constexpr int kMaxHops = 8;  // a byte handed from part to part around a loop stops here

}  // namespace

bool HearsCharacters(const LineSettings& receiver, const LineSettings& sender) {
    if (receiver.dataBits != sender.dataBits || receiver.parity != sender.parity ||
        receiver.baudRate == 0 || sender.baudRate == 0)
        return false;
    // 9600 against 9700 gives a ratio of about 1.0104 and is heard; 9600 against 19200 is not.
    const double ratio = static_cast<double>(sender.baudRate) / receiver.baudRate;
    return std::fabs(ratio - 1.0) <= 0.02;
}

uint64_t CharacterTimeUs(const LineSettings& settings) {
    if (settings.baudRate == 0)
        return 0;
    // Rounds up: with 10 bits per character at 9600 baud, (10,000,000 + 9599) / 9600 = 1042 µs.
    return (uint64_t{BitsPerCharacter(settings)} * 1000000 + settings.baudRate - 1) /
           settings.baudRate;
}

// Where a part inside the device (radio, device side) sends what it says.
class Device::PartSink final : public ByteSink {
public:
    PartSink(Device& device, Part part) : device_(device), part_(part) {}
    void Send(const uint8_t* data, size_t count, uint64_t notBeforeUs) override {
        device_.FromPart(part_, data, count, notBeforeUs);
    }

private:
    Device& device_;
    Part part_;
};

Device::Device(const DeviceConfig& config)
    : config_(config),
      radio_(InitialRadioImage(config), config.hosts, uint64_t{config.radioBusyMs} * 1000),
      micro_(config, radio_),
      receiver_(uint64_t{config.frameTimeoutMs} * 1000) {
    maintSettings_.baudRate = config.maintBaud;
    // Only family 3 gets the stored I/O client; other families start with no client.
    if (config.family == 3) {
        storedIo_ = std::make_shared<StoredIoClient>(config.io);
        AttachIoClient(storedIo_);
    }
}

Device::~Device() = default;

DeviceConfig Device::KeptSettings() const {
    DeviceConfig kept = config_;
    kept.radioImage = radio_.Eeprom();
    kept.radioBytes.clear();
    kept.routing = micro_.Routing();
    kept.snoop = micro_.Snoop();
    kept.portType = micro_.PortType();
    kept.batterySleep = micro_.BatterySleep();
    kept.batteryWake = micro_.BatteryWake();
    // The record the device keeps for its I/O client; a coprocessor attached in its place
    // keeps its own settings and outlives the firmware.
    if (storedIo_ && ioClient_ == storedIo_)
        kept.io = storedIo_->Settings();
    return kept;
}

void Device::AttachDeviceSide(std::shared_ptr<SerialPeer> peer) {
    deviceSide_ = std::move(peer);
    deviceSideInBreak_ = false;
}

void Device::AttachIoClient(std::shared_ptr<IoClientPort> client) {
    ioClient_ = std::move(client);
    micro_.SetIoClient(ioClient_.get());
}

SerialPeer* Device::PeerOf(Part part) const {
    // The const_cast lets this const helper hand out the radio as a mutable peer.
    return part == Part::Radio ? static_cast<SerialPeer*>(const_cast<Radio*>(&radio_))
                               : deviceSide_.get();
}

LineSettings Device::UartSettings() const {
    if (!passing_)
        return maintSettings_;
    // When the maintenance line feeds neither part, the format is a default LineSettings with only
    // the rate set.
    LineSettings s;
    if (route_.maintToDevice && deviceSide_)
        s = deviceSide_->UartSettings();
    else if (route_.maintToRadio)
        s = radio_.UartSettings();
    s.baudRate = passBaud_;
    return s;
}

void Device::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    // out_ lets PartSink forward the parts' output to the maintenance line during this call only.
    out_ = &out;
    Settle(nowUs);
    if (deviceSide_) {
        // Each part's clock only moves forward, since DeliverTo may already have advanced it past
        // nowUs.
        deviceNowUs_ = std::max(deviceNowUs_, nowUs);
        PartSink sink(*this, Part::DeviceSide);
        deviceSide_->AdvanceTo(deviceNowUs_, sink);
    }
    radioNowUs_ = std::max(radioNowUs_, nowUs);
    PartSink radioSink(*this, Part::Radio);
    radio_.AdvanceTo(radioNowUs_, radioSink);
    out_ = nullptr;
}

uint64_t Device::NextWakeUs() const {
    uint64_t next = kNever;
    if (pending_)
        next = std::min(next, pending_->atUs);
    if (passing_ && breakOn_)
        next = std::min(next, breakStartUs_ + kLeaveBreakUs);
    else if (passing_ && silenceUs_ != 0)
        next = std::min(next, lastActivityUs_ + silenceUs_);
    if (deviceSide_)
        next = std::min(next, deviceSide_->NextWakeUs());
    return std::min(next, radio_.NextWakeUs());
}

void Device::OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) {
    out_ = &out;
    Settle(atUs);
    if (passing_) {
        // Both routes may be set, so one character can reach both parts.
        lastActivityUs_ = std::max(lastActivityUs_, atUs);
        const LineSettings sender = UartSettings();
        if (route_.maintToRadio)
            DeliverTo(Part::Radio, c, atUs, sender);
        if (route_.maintToDevice)
            DeliverTo(Part::DeviceSide, c, atUs, sender);
    } else {
        OnMaintenanceCharacter(c, atUs);
    }
    out_ = nullptr;
}

void Device::OnBreak(bool on, uint64_t atUs, ByteSink& out) {
    out_ = &out;
    Settle(atUs);
    if (!passing_) {
        // A break reaches the microcontroller's UART as a framing error: a frame in progress
        // is lost.
        receiver_.Reset();
    } else if (on) {
        breakOn_ = true;
        breakStartUs_ = atUs;
        if (route_.maintToDevice)
            BreakToDeviceSide(true, atUs);
    } else {
        // Still passing: the break was too short to end pass-through.
        breakOn_ = false;
        lastActivityUs_ = std::max(lastActivityUs_, atUs);
        BreakToDeviceSide(false, atUs);
    }
    out_ = nullptr;
}

void Device::Settle(uint64_t nowUs) {
    if (pending_ && nowUs >= pending_->atUs) {
        PendingSwitch change = *pending_;
        pending_.reset();
        if (change.maintBaudCode)
            maintSettings_.baudRate = DeviceBaudRate(*change.maintBaudCode);
        if (change.passThrough)
            StartPassThrough(*change.passThrough, change.atUs);
    }
    if (passing_) {
        if (breakOn_ && nowUs >= breakStartUs_ + kLeaveBreakUs)
            EndPassThrough(breakStartUs_ + kLeaveBreakUs, PassThroughExit::Break);
        else if (!breakOn_ && silenceUs_ != 0 && nowUs >= lastActivityUs_ + silenceUs_)
            EndPassThrough(lastActivityUs_ + silenceUs_, PassThroughExit::Timeout);
    }
    // Frame time-outs run only in maintenance mode; pass-through ignores the frame receiver.
    if (!passing_)
        receiver_.Expire(nowUs);
}

void Device::OnMaintenanceCharacter(uint8_t c, uint64_t atUs) {
    switch (receiver_.Feed(c, atUs)) {
        case FrameReceiver::Event::Ping: {
            CommandOutcome o;
            o.reply = {kPingReply};
            o.replyAtUs = atUs;
            Respond(o);
            break;
        }
        case FrameReceiver::Event::Probe: {
            CommandOutcome o;
            o.reply = {kProbeReply};
            o.replyAtUs = atUs;
            Respond(o);
            break;
        }
        case FrameReceiver::Event::Header:
            if (auto refusal = micro_.CheckHeader(receiver_.Code(), receiver_.Length())) {
                // The refusal is sent at once, and the rest of the frame is consumed without being
                // executed.
                receiver_.SkipRest();
                CommandOutcome o;
                o.reply = {*refusal};
                o.replyAtUs = atUs;
                Respond(o);
            }
            break;
        case FrameReceiver::Event::Frame:
            Respond(micro_.Execute(receiver_.Code(), receiver_.Payload(), atUs));
            break;
        case FrameReceiver::Event::BadChecksum:
        case FrameReceiver::Event::None:
            break;
    }
}

void Device::Respond(const CommandOutcome& outcome) {
    // A reply never leaves before the previous one, so replies keep request order even when one
    // was delayed by a busy radio.
    const uint64_t at = std::max(outcome.replyAtUs, microFreeAtUs_);
    microFreeAtUs_ = at;
    if (out_ != nullptr && !outcome.reply.empty())
        out_->Send(outcome.reply.data(), outcome.reply.size(), at);
    if (outcome.newMaintBaudCode || outcome.passThrough) {
        PendingSwitch change;
        // The switch waits for the reply to leave at the old settings plus the guard: a 1-byte
        // acknowledgement with 1042 µs characters switches 21,042 µs after it starts. A later
        // switch replaces one still pending.
        change.atUs =
            at + outcome.reply.size() * CharacterTimeUs(maintSettings_) + kUartSwitchGuardUs;
        change.maintBaudCode = outcome.newMaintBaudCode;
        change.passThrough = outcome.passThrough;
        pending_ = change;
    }
}

void Device::StartPassThrough(const PassThroughRequest& request, uint64_t atUs) {
    passing_ = true;
    passBaud_ = DeviceBaudRate(request.baudCode);
    route_ = RouteFor(micro_.Family(), request.route);
    // Zero units gives silenceUs_ 0, which Settle and NextWakeUs treat as no time-out; 5 units
    // gives 2.8 s.
    silenceUs_ = uint64_t{request.timeoutUnits} * kTimeoutUnitUs;
    lastActivityUs_ = atUs;
    breakOn_ = false;
    lastExit_ = PassThroughExit::None;
    receiver_.Reset();
}

void Device::EndPassThrough(uint64_t atUs, PassThroughExit why) {
    passing_ = false;
    lastExit_ = why;
    breakOn_ = false;
    radio_.Detach();
    BreakToDeviceSide(false, atUs);
    receiver_.Reset();
    // No later maintenance reply is sent before pass-through ended.
    microFreeAtUs_ = std::max(microFreeAtUs_, atUs);
}

void Device::BreakToDeviceSide(bool on, uint64_t atUs) {
    // Only a change in the break state is passed on, so repeated calls send the device side no
    // duplicate breaks.
    if (!deviceSide_ || deviceSideInBreak_ == on)
        return;
    deviceSideInBreak_ = on;
    deviceNowUs_ = std::max(deviceNowUs_, atUs);
    PartSink sink(*this, Part::DeviceSide);
    // The peer catches up on its own timed events before the break reaches it.
    deviceSide_->AdvanceTo(deviceNowUs_, sink);
    deviceSide_->OnBreak(on, deviceNowUs_, sink);
}

void Device::FromPart(Part from, const uint8_t* data, size_t count, uint64_t atUs) {
    if (!passing_ || count == 0)
        return;
    SerialPeer* sender = PeerOf(from);
    if (sender == nullptr)
        return;
    const LineSettings senderSettings = sender->UartSettings();
    const bool toMaint = from == Part::Radio ? route_.radioToMaint : route_.deviceToMaint;
    const bool toOther = from == Part::Radio ? route_.radioToDevice : route_.deviceToRadio;

    if (toMaint && out_ != nullptr && HearsCharacters(UartSettings(), senderSettings)) {
        out_->Send(data, count, atUs);
        // Output to the maintenance line keeps pass-through alive until its last character has
        // been sent.
        lastActivityUs_ = std::max(lastActivityUs_, atUs + count * CharacterTimeUs(senderSettings));
    }
    if (toOther) {
        const Part other = from == Part::Radio ? Part::DeviceSide : Part::Radio;
        const uint64_t charUs = CharacterTimeUs(senderSettings);
        for (size_t i = 0; i < count; ++i)
            DeliverTo(other, data[i], atUs + (i + 1) * charUs, senderSettings);
    }
}

void Device::DeliverTo(Part to, uint8_t c, uint64_t atUs, const LineSettings& sender) {
    SerialPeer* peer = PeerOf(to);
    // A byte the receiving UART can't hear is dropped without a trace, as a framing error would
    // be.
    if (peer == nullptr || depth_ >= kMaxHops || !HearsCharacters(peer->UartSettings(), sender))
        return;
    uint64_t& now = to == Part::Radio ? radioNowUs_ : deviceNowUs_;
    now = std::max(now, atUs);
    PartSink sink(*this, to);
    // depth_ counts nested deliveries, because the peer's output may come back here through the
    // sink.
    ++depth_;
    peer->AdvanceTo(now, sink);
    peer->OnCharacter(c, now, sink);
    --depth_;
}

}  // namespace kestrune::sim
