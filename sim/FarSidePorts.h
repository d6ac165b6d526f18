#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/transport/SerialTransport.h"
#include "sim/SerialPeer.h"

namespace kestrune::sim {

// One outer port of a simulated device that the server offers as a port of its own: the
// device port (the customer's side of the device) or the radio's air.
struct FarSidePort {
    std::string label;                   // "device port", "air port"
    std::shared_ptr<SerialPeer> farEnd;  // the part on the far line
    // Tells the device how to learn the far line's settings once the server has the line.
    std::function<void(std::function<LineSettings()>)> setFarSettingsSource;
};

// A simulated device with outer ports of its own. The server finds them by dynamic_cast.
class FarSideOwner {
public:
    virtual ~FarSideOwner() = default;
    virtual std::vector<FarSidePort> FarSides() const = 0;
};

// A device part together with the outer ports wired to it; every line event goes to the part.
class PeerWithFarSides final : public SerialPeer, public FarSideOwner {
public:
    PeerWithFarSides(std::shared_ptr<SerialPeer> inner, std::vector<FarSidePort> ports)
        : inner_(std::move(inner)), ports_(std::move(ports)) {}

    LineSettings UartSettings() const override { return inner_->UartSettings(); }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override {
        inner_->OnCharacter(c, atUs, out);
    }
    void OnBreak(bool on, uint64_t atUs, ByteSink& out) override { inner_->OnBreak(on, atUs, out); }
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override { inner_->AdvanceTo(nowUs, out); }
    void OnModemLines(bool dtr, bool rts, uint64_t atUs, ByteSink& out) override {
        inner_->OnModemLines(dtr, rts, atUs, out);
    }
    uint64_t NextWakeUs() const override { return inner_->NextWakeUs(); }

    std::vector<FarSidePort> FarSides() const override { return ports_; }
    SerialPeer& Inner() { return *inner_; }

private:
    std::shared_ptr<SerialPeer> inner_;
    std::vector<FarSidePort> ports_;
};

}  // namespace kestrune::sim
