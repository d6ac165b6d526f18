/*
 * Keeps a process-wide, mutex-guarded map from device names to shared SimSlot records, each
 * holding a SimLine and its VirtualClock. VirtualDevice builds a line and adds it,
 * SimRegistry::Open hands out a SimTransport sharing the slot, and the held flag lets only one
 * transport open a name at a time. SimTransport calls the line at the clock's current time; only
 * WaitForInput and a Write blocked on a full transmitter move the clock. Remove marks the slot
 * dead instead of freeing it, so transports still holding it see no line and fail.
 */
#include "sim/SimTransport.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace kestrune::sim {

// Shared by the registry and every transport opened on it, so it outlives Remove and alive can
// still be read.
struct SimSlot {
    SimLine* line = nullptr;
    VirtualClock* clock = nullptr;
    bool held = false;
    bool alive = true;
};

namespace {

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<SimSlot>>& Slots() {
    static std::map<std::string, std::shared_ptr<SimSlot>> slots;
    return slots;
}

constexpr const char* kPrefix = "sim:";

// Rejects zero baud and data bits outside 5 to 8. The parity and stop-bit checks hold only while
// Space and Two are the last values of their enums.
bool ValidSettings(const LineSettings& s) {
    return s.baudRate > 0 && s.dataBits >= 5 && s.dataBits <= 8 &&
           static_cast<unsigned>(s.parity) <= static_cast<unsigned>(Parity::Space) &&
           static_cast<unsigned>(s.stopBits) <= static_cast<unsigned>(StopBits::Two);
}

}  // namespace

// --- SimTransport ---

SimTransport::SimTransport(std::string name, std::shared_ptr<SimSlot> slot)
    : name_(std::move(name)), slot_(std::move(slot)) {}

SimTransport::~SimTransport() {
    Close();
}

// Null once this transport is closed or the device is removed, so every later call fails without
// touching a line that may be gone.
SimLine* SimTransport::Line() const {
    return open_ && slot_->alive ? slot_->line : nullptr;
}

uint64_t SimTransport::Now() const {
    return slot_->clock->NowUs();
}

bool SimTransport::IsOpen() const {
    return Line() != nullptr;
}

// held is cleared under the registry mutex, so a waiting Open sees it consistently; a second Close
// does nothing.
void SimTransport::Close() {
    if (!open_)
        return;
    open_ = false;
    std::lock_guard lock(RegistryMutex());
    slot_->held = false;
}

// The settings are still applied when the line has dropped, but the call then reports failure.
bool SimTransport::Configure(const LineSettings& settings) {
    SimLine* line = Line();
    if (!line || !ValidSettings(settings))
        return false;
    line->SetHostSettings(settings, Now());
    return !line->Dropped();
}

LineSettings SimTransport::Settings() const {
    SimLine* line = Line();
    return line ? line->HostSettings() : LineSettings{};
}

// Writes in chunks as large as the free room. When the queue is full, the shared clock jumps to
// the next line event, which delivers a character and frees a place. Example: 5000 bytes into an
// empty queue writes 4096, then one byte per freed place. With no event pending, the write can
// never finish and fails.
bool SimTransport::Write(const uint8_t* data, size_t count) {
    SimLine* line = Line();
    if (!line)
        return false;
    line->AdvanceTo(Now());
    // Like a real port's driver, a write waits while the transmitter is full: nothing is lost.
    size_t done = 0;
    while (done < count) {
        if (line->Dropped())
            return false;
        const size_t room = line->HostTransmitRoom(Now());
        if (room == 0) {
            const uint64_t next = line->NextEventUs();
            if (next == SerialPeer::kNever)
                return false;
            slot_->clock->AdvanceTo(next);
            continue;
        }
        const size_t n = std::min(room, count - done);
        line->HostWrite(data + done, n, Now());
        done += n;
    }
    return true;
}

// After a drop this still succeeds while received bytes remain, and fails once they are gone.
bool SimTransport::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    SimLine* line = Line();
    if (!line)
        return false;
    count = line->HostRead(buffer, capacity, Now());
    return count > 0 || !line->Dropped();
}

size_t SimTransport::QueuedInput() {
    SimLine* line = Line();
    return line ? line->HostQueued(Now()) : 0;
}

// Moves the clock from event to event and stops as soon as count bytes are queued or the line
// drops. Otherwise it stops exactly at the deadline: with a 50 ms timeout at 1000 us the deadline
// is 51000 us. When nothing is pending, NextEventUs is kNever, so the clock goes straight to the
// deadline.
size_t SimTransport::WaitForInput(size_t count, uint32_t timeoutMs) {
    SimLine* line = Line();
    if (!line)
        return 0;
    VirtualClock& clock = *slot_->clock;
    const uint64_t deadline = clock.NowUs() + uint64_t{timeoutMs} * 1000;
    while (true) {
        size_t queued = line->HostQueued(clock.NowUs());
        if (queued >= count || line->Dropped())
            return queued;
        uint64_t next = line->NextEventUs();
        if (next > deadline) {
            clock.AdvanceTo(deadline);
            return line->HostQueued(deadline);
        }
        clock.AdvanceTo(next);
    }
}

void SimTransport::Purge(bool transmit, bool receive) {
    if (SimLine* line = Line())
        line->HostPurge(transmit, receive, Now());
}

// Takes a SimLine member so break, DTR and RTS share the open check and the drop result.
bool SimTransport::SetControl(void (SimLine::*set)(bool, uint64_t), bool on) {
    SimLine* line = Line();
    if (!line)
        return false;
    (line->*set)(on, Now());
    return !line->Dropped();
}

bool SimTransport::SetBreak(bool on) {
    return SetControl(&SimLine::SetHostBreak, on);
}

bool SimTransport::SetDtr(bool on) {
    return SetControl(&SimLine::SetHostDtr, on);
}

bool SimTransport::SetRts(bool on) {
    return SetControl(&SimLine::SetHostRts, on);
}

// --- SimRegistry ---

SimRegistry& SimRegistry::Instance() {
    static SimRegistry registry;
    return registry;
}

// try_emplace reserves the name under the mutex, so a duplicate fails without replacing the
// existing slot.
bool SimRegistry::Add(const std::string& name, SimLine& line, VirtualClock& clock) {
    if (name.empty())
        return false;
    std::lock_guard lock(RegistryMutex());
    auto [it, inserted] = Slots().try_emplace(name);
    if (!inserted)
        return false;
    it->second = std::make_shared<SimSlot>();
    it->second->line = &line;
    it->second->clock = &clock;
    return true;
}

// alive is cleared before erasing, so transports still holding the slot stop using the line.
void SimRegistry::Remove(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    auto it = Slots().find(name);
    if (it == Slots().end())
        return;
    it->second->alive = false;
    Slots().erase(it);
}

// Strips one trailing colon and requires the "sim:" prefix followed by a non-empty name:
// "sim:pump:" opens "pump". The lookup and setting held happen under one lock, so two concurrent
// opens cannot both succeed. Reconnect then clears a drop left by the previous user.
OpenOutcome SimRegistry::Open(const std::string& portName) {
    OpenOutcome outcome;
    std::string name = portName;
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    if (name.rfind(kPrefix, 0) != 0 || name.size() == std::char_traits<char>::length(kPrefix)) {
        outcome.error = OpenError::BadName;
        outcome.detail = "not a simulated port name: " + portName;
        return outcome;
    }
    name.erase(0, std::char_traits<char>::length(kPrefix));
    std::shared_ptr<SimSlot> slot;
    {
        std::lock_guard lock(RegistryMutex());
        auto it = Slots().find(name);
        if (it == Slots().end()) {
            outcome.error = OpenError::NotFound;
            outcome.detail = "no simulated device named " + name;
            return outcome;
        }
        if (it->second->held) {
            outcome.error = OpenError::Busy;
            outcome.detail = "simulated device " + name + " is already open";
            return outcome;
        }
        slot = it->second;
        slot->held = true;
    }
    // The cable is plugged in again for the new user.
    slot->line->Reconnect();
    outcome.transport = std::make_unique<SimTransport>(std::string(kPrefix) + name, slot);
    return outcome;
}

// --- VirtualDevice ---

VirtualDevice::VirtualDevice(std::unique_ptr<SerialPeer> peer, VirtualClock* sharedClock,
                             const std::string& name)
    : VirtualDevice(*peer, sharedClock, name) {
    ownedPeer_ = std::move(peer);  // the peer stays where it is: peer_ still points at it
}

// Uses the shared clock when one is given and otherwise owns one, so clock_ is always set before
// Register.
VirtualDevice::VirtualDevice(SerialPeer& peer, VirtualClock* sharedClock, const std::string& name)
    : peer_(&peer) {
    if (sharedClock) {
        clock_ = sharedClock;
    } else {
        ownedClock_ = std::make_unique<VirtualClock>();
        clock_ = ownedClock_.get();
    }
    Register(name);
}

// The line starts at the clock's current time, so transcript time zero is this device's creation.
// With no name given the device is "device-N"; on a collision the name gets "-N" from one
// process-wide counter, so "pump" may become "pump-3".
void VirtualDevice::Register(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    line_ = std::make_unique<SimLine>(*peer_, clock_->NowUs());
    name_ = name.empty() ? "device-" + std::to_string(++counter) : name;
    while (!SimRegistry::Instance().Add(name_, *line_, *clock_))
        name_ = (name.empty() ? "device" : name) + "-" + std::to_string(++counter);
    portName_ = kPrefix + name_;
    RegisterSimScheme();
}

// Withdrawing the name makes open ports fail before the members the slot points at are destroyed.
VirtualDevice::~VirtualDevice() {
    SimRegistry::Instance().Remove(name_);
}

// Goes through the registry, so Busy and NotFound apply here as well.
OpenOutcome VirtualDevice::Open() {
    return SimRegistry::Instance().Open(portName_);
}

}  // namespace kestrune::sim
