#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "link/transport/SerialTransport.h"
#include "sim/SerialPeer.h"

namespace kestrune::sim {

// The wire between one of the device's outer ports (the device port towards the customer's
// equipment, or the radio's air) and whatever sits at its far end. The far end is served as a
// port of its own, so a program can stand in for the customer's equipment or a radio at the
// other end of the air.
//
// Bytes keep the time they were put on the wire and come out on the other side no earlier.
// Each direction holds at most kQueueLimit bytes; beyond that the oldest are lost, as in a
// receiver that nobody empties.
class FarSideLink : public std::enable_shared_from_this<FarSideLink> {
public:
    static constexpr size_t kQueueLimit = 64 * 1024;

    // Bytes the device puts on its port at atUs.
    void FromDevice(const uint8_t* data, size_t count, uint64_t atUs);
    // Hands what has come from the far end by nowUs into the device through out.
    void ToDevice(uint64_t nowUs, ByteSink& out);
    // When the next byte from the far end is due inside the device; kNever when none waits.
    uint64_t NextToDeviceUs() const;

    // The line settings at the far end (those of the program there); 9600 8N1 until a source
    // is set.
    LineSettings FarSettings() const;
    void SetFarSettingsSource(std::function<LineSettings()> source) {
        farSettings_ = std::move(source);
    }

    // The far end as a part on a line of its own: it hears whatever the program there sends
    // and sends what the device put on the wire.
    std::shared_ptr<SerialPeer> FarEnd();
    // The device port as a part inside the device (its device side): it runs at the far end's
    // settings, so the device passes bytes through only at a rate the far end understands.
    std::shared_ptr<SerialPeer> DevicePort();

private:
    struct Timed {
        uint8_t byte;
        uint64_t atUs;
    };
    class FarEndPeer;
    class DevicePortPeer;

    struct Direction {
        std::deque<Timed> queue;
        uint64_t drainedUs = 0;  // the latest time the receiving side has looked
    };

    static void Push(Direction& d, const uint8_t* data, size_t count, uint64_t atUs);
    static void Drain(Direction& d, uint64_t nowUs, ByteSink& out);
    // A byte that arrived at a time the receiving side has already passed is due just after
    // it: a line only wakes for times still ahead of it.
    static uint64_t NextUs(const Direction& d);

    Direction toFar_;
    Direction toDevice_;
    std::function<LineSettings()> farSettings_;
};

}  // namespace kestrune::sim
