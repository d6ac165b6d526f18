#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/transport/TransportFactory.h"
#include "sim/SimLine.h"
#include "sim/device/Device.h"

namespace kestrune::faults {

// The faults the simulator injects, each at one exchange of a sequence.
enum class Fault { Silence, LostByte, CorruptByte, Refusal, LineGone };
const char* FaultName(Fault fault);
inline const std::vector<Fault> kEveryFault = {Fault::Silence, Fault::LostByte, Fault::CorruptByte,
                                               Fault::Refusal, Fault::LineGone};

// One exchange as the program made it: what it wrote until it next listened, and how many
// bytes it read before it wrote again.
struct Exchange {
    std::vector<uint8_t> sent;
    size_t received = 0;
};

// The fault of one case and the exchanges seen so far. The program's port, opened through
// Opener, counts exchanges (a write after the program has listened starts the next one) and
// arms the fault on the simulated line when the chosen exchange starts, for that exchange only:
// - Silence: the device says nothing for that exchange;
// - LostByte: the first byte of the answer is lost (of the request when there is no answer);
// - CorruptByte: the middle byte of the answer has a bit flipped (the request's last byte when
//   there is no answer);
// - Refusal: a device frame's command is refused (0x70) for that exchange; a boot loader frame
//   reaches the loader with a bad checksum, which it refuses; nothing else can be refused;
// - LineGone: the connection goes away after the exchange's first byte, until the port is
//   opened again.
class FaultPlan {
public:
    FaultPlan(sim::SimLine& line, sim::Device* device) : line_(line), device_(device) {}

    // No fault: the clean run that counts the exchanges.
    void Clean() { step_ = 0; }
    // Counts exchanges from here on (what came before was the bench's preparation).
    void Restart() {
        exchanges_.clear();
        listened_ = true;
    }
    // The fault at exchange step (from 1), where clean is that exchange in the clean run.
    void Arm(Fault fault, size_t step, const Exchange& clean) {
        fault_ = fault;
        step_ = step;
        clean_ = clean;
    }

    // Opens port names as the transport factory does, with the counting port around them.
    TransportOpener Opener();
    const std::vector<Exchange>& Exchanges() const { return exchanges_; }

    // Called by the counting port.
    void OnWrite(const uint8_t* data, size_t count);
    void OnRead(size_t count);
    void OnListen() { listened_ = true; }

private:
    void StartExchange();
    void ClearTransient();

    sim::SimLine& line_;
    sim::Device* device_;
    Fault fault_ = Fault::Silence;
    size_t step_ = 0;
    Exchange clean_;
    std::vector<Exchange> exchanges_;
    bool listened_ = true;
    bool transientArmed_ = false;
    bool refusalPending_ = false;
    std::optional<uint8_t> refusedCode_;
};

// Whether the fault can happen at an exchange of the clean run.
bool Applies(Fault fault, const Exchange& clean, bool deviceFrames);

// What one run of a sequence did.
struct Outcome {
    int result = 0;
    uint64_t elapsedMs = 0;  // on the virtual clock
    // The device (the simulator's state), the program's cache and the files, each described
    // as text, before and after the sequence.
    std::string deviceBefore, deviceAfter;
    std::string cacheBefore, cacheAfter;
    std::string filesBefore, filesAfter;
    // The failure said the device was changed and how to recover (a flash load that failed
    // after the erase), and the run then recovered that way: the device is then compared with
    // the clean run's end.
    bool recoveredAsReported = false;
    // The failure told the user which part of the device could not be put back (a message
    // such as "Error restoring radio values"): the device is not compared then.
    bool toldNotRestored = false;
    // The exchanges the run made (the plan's, copied at the end).
    std::vector<Exchange> exchanges;
};

struct SequenceRules {
    std::string name;
    // Result codes a failed run may end with.
    std::set<int> failureCodes;
    // No run, whatever its fault, may take longer on the virtual clock.
    uint64_t boundMs = 0;
    // Which faults apply (Refusal only where the peer can refuse).
    std::vector<Fault> faults = kEveryFault;
    // The exchanges are the device's framed commands and pings (Refusal refuses a frame); false
    // for a boot loader (Refusal spoils a frame's checksum).
    bool deviceFrames = true;
    // A failed run leaves the program's cache as it was (false: the cache is not compared
    // after a failure; it is always compared after a success).
    bool cacheKeptOnFailure = true;
    // A line that goes away and comes back is no excuse: the sequence opens it again and puts
    // the device back, and "Error restoring ..." is not accepted for that fault.
    bool restoresAfterLineGone = false;
};

// Runs the sequence once clean (it must succeed), then once for each fault at each of the
// clean run's exchanges. Each case asserts: a result of 0 with the device, cache and files as
// the clean run left them, or a failure code of the rules with the device, cache and files as
// they were before; and the time bound. run gets a fresh bench each time and must arm its
// plan through the given callback before the sequence starts.
using RunWithPlan = std::function<Outcome(const std::function<void(FaultPlan&)>& arm)>;
void RunFaultTable(const SequenceRules& rules, const RunWithPlan& run);

// Describes the simulated device's state: maintenance rate, pass-through, routing, snoop,
// port type, battery thresholds, radio EEPROM and command mode, and the I/O client's record.
std::string DescribeDevice(const sim::Device& device);

// "5A 01 00 A5" (at most limit bytes, then "...").
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t limit = 8);

}  // namespace kestrune::faults
