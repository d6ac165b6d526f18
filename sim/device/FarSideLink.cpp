/*
 * Models a two-way wire as two timestamped byte queues: toFar_ carries what the device sends, and
 * toDevice_ carries what the far end sends. Each end is exposed as a SerialPeer. The far-end peer
 * pushes its program's bytes into toDevice_ and drains toFar_. The device-port peer pushes into
 * toFar_ and drains toDevice_. Both peers hold a shared_ptr to the link, so the link must already
 * be owned by a shared_ptr when FarEnd or DevicePort is called. Both peers report the far end's
 * line settings.
 */
#include "sim/device/FarSideLink.h"

#include <algorithm>
#include <vector>

namespace kestrune::sim {

class FarSideLink::FarEndPeer final : public SerialPeer {
public:
    explicit FarEndPeer(std::shared_ptr<FarSideLink> link) : link_(std::move(link)) {}
    LineSettings UartSettings() const override { return link_->FarSettings(); }
    // The sink goes unused because the byte only reaches the device later, when DevicePort's
    // AdvanceTo drains toDevice_.
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink&) override {
        Push(link_->toDevice_, &c, 1, atUs);
    }
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override { Drain(link_->toFar_, nowUs, out); }
    uint64_t NextWakeUs() const override { return NextUs(link_->toFar_); }

private:
    std::shared_ptr<FarSideLink> link_;
};

class FarSideLink::DevicePortPeer final : public SerialPeer {
public:
    explicit DevicePortPeer(std::shared_ptr<FarSideLink> link) : link_(std::move(link)) {}
    LineSettings UartSettings() const override { return link_->FarSettings(); }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink&) override {
        link_->FromDevice(&c, 1, atUs);
    }
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override { link_->ToDevice(nowUs, out); }
    uint64_t NextWakeUs() const override { return link_->NextToDeviceUs(); }

private:
    std::shared_ptr<FarSideLink> link_;
};

// Trims from the front after appending. For example, a full queue of 65536 bytes that receives 3
// more loses its 3 oldest bytes.
void FarSideLink::Push(Direction& d, const uint8_t* data, size_t count, uint64_t atUs) {
    for (size_t i = 0; i < count; ++i)
        d.queue.push_back({data[i], atUs});
    while (d.queue.size() > kQueueLimit)
        d.queue.pop_front();
}

void FarSideLink::Drain(Direction& d, uint64_t nowUs, ByteSink& out) {
    // drainedUs only moves forward, so NextUs never reports a time the receiving side has already
    // passed.
    d.drainedUs = std::max(d.drainedUs, nowUs);
    std::deque<Timed>& queue = d.queue;
    // The bytes that are due leave as one run, paced by the line they go out on.
    std::vector<uint8_t> run;
    uint64_t firstUs = 0;
    // The queue stays in push order and the loop stops at the first byte not yet due, so any byte
    // behind it waits even if its own time has passed.
    while (!queue.empty() && queue.front().atUs <= nowUs) {
        if (run.empty())
            firstUs = queue.front().atUs;
        run.push_back(queue.front().byte);
        queue.pop_front();
    }
    if (!run.empty())
        out.Send(run.data(), run.size(), firstUs);
}

uint64_t FarSideLink::NextUs(const Direction& d) {
    // Example: drainedUs 1000 with a front byte at 900 gives 1001; with a front byte at 1500 it
    // gives 1500.
    return d.queue.empty() ? SerialPeer::kNever : std::max(d.queue.front().atUs, d.drainedUs + 1);
}

void FarSideLink::FromDevice(const uint8_t* data, size_t count, uint64_t atUs) {
    Push(toFar_, data, count, atUs);
}

void FarSideLink::ToDevice(uint64_t nowUs, ByteSink& out) {
    Drain(toDevice_, nowUs, out);
}

uint64_t FarSideLink::NextToDeviceUs() const {
    return NextUs(toDevice_);
}

LineSettings FarSideLink::FarSettings() const {
    // With no source set, an empty function yields a default-constructed LineSettings.
    return farSettings_ ? farSettings_() : LineSettings{};
}

std::shared_ptr<SerialPeer> FarSideLink::FarEnd() {
    return std::make_shared<FarEndPeer>(shared_from_this());
}

std::shared_ptr<SerialPeer> FarSideLink::DevicePort() {
    return std::make_shared<DevicePortPeer>(shared_from_this());
}

}  // namespace kestrune::sim
