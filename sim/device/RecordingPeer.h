#pragma once

#include <cstdint>
#include <vector>

#include "sim/SerialPeer.h"

namespace kestrune::sim {

// A plain part on a UART that records what it hears (characters and breaks, with their times)
// and says what it is told to: bytes handed to Say leave at its next chance to act. It stands
// for the customer's equipment on the device side.
class RecordingPeer final : public SerialPeer {
public:
    struct Heard {
        uint8_t c;
        uint64_t atUs;
    };
    struct BreakChange {
        bool on;
        uint64_t atUs;
    };

    explicit RecordingPeer(LineSettings settings) : settings_(settings) {}

    LineSettings UartSettings() const override { return settings_; }
    void OnCharacter(uint8_t c, uint64_t atUs, ByteSink& out) override;
    void OnBreak(bool on, uint64_t atUs, ByteSink& out) override;
    void AdvanceTo(uint64_t nowUs, ByteSink& out) override;

    void Say(std::vector<uint8_t> bytes);

    const std::vector<Heard>& HeardBytes() const { return heard_; }
    std::vector<uint8_t> HeardData() const;
    const std::vector<BreakChange>& Breaks() const { return breaks_; }

private:
    void Flush(uint64_t atUs, ByteSink& out);

    LineSettings settings_;
    std::vector<Heard> heard_;
    std::vector<BreakChange> breaks_;
    std::vector<uint8_t> toSay_;
};

}  // namespace kestrune::sim
