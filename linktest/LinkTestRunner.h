#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/transport/Clock.h"
#include "link/transport/TransportFactory.h"
#include "linktest/LinkTestSettings.h"

namespace kestrune {

// What the test thread reports, numbered as the page's message parameter.
enum class LinkTestReport : int {
    SendError = 0,     // a write failed; the run is back to idle
    Sent = 1,          // patterns sent so far
    Received = 2,      // patterns received intact so far
    Errors = 3,        // receive errors so far
    ReceiveError = 4,  // a read failed (the receive port went away); the run is back to idle
};

// Receives the reports in the test thread, before the thread goes on.
class LinkTestObserver {
public:
    virtual ~LinkTestObserver() = default;
    virtual void OnLinkTestReport(LinkTestReport what, uint64_t value) = 0;
};

inline constexpr const char* kLinkTestSendErrorMessage = "Test Thread Send Error";
inline constexpr const char* kLinkTestReceiveErrorMessage = "Test Thread Receive Error";

// The reports of a run kept for a display that looks at them when it is ready to (a window
// refreshing at most some times a second): the latest counts and whether a port failed. Safe from
// any thread; nothing queues up however fast the reports come.
class LinkTestCounts final : public LinkTestObserver {
public:
    struct Snapshot {
        uint64_t sent = 0;
        uint64_t received = 0;
        uint64_t errors = 0;
        bool sendError = false;
        bool receiveError = false;
        bool operator==(const Snapshot&) const = default;
    };
    void OnLinkTestReport(LinkTestReport what, uint64_t value) override;
    Snapshot Latest() const;

private:
    std::atomic<uint64_t> sent_{0}, received_{0}, errors_{0};
    std::atomic<bool> sendError_{false}, receiveError_{false};
};

// One run of the pattern test as the page's controls give it.
struct LinkTestRun {
    bool sendEnabled = false;
    bool receiveEnabled = false;
    PortChoice send;
    PortChoice receive;
    int patternBytes = 4;
    int delayMs = 0;
    long patternCount = 0;  // 0: without end
};

enum class LinkTestStart {
    Started,
    SendPortFailed,     // "Cannot open the SEND Com Port"
    ReceivePortFailed,  // "Cannot open the RCVE Com Port"
    StillStopping,      // the previous run did not come back to idle in time
};
std::string LinkTestStartMessage(LinkTestStart result);

// A snapshot of the counts of the current or last run.
struct LinkTestStats {
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t errors = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t firstSendUs = 0;     // clock time of the first byte written, 0 before it
    uint64_t firstReceiveUs = 0;  // clock time of the first byte read, 0 before it
    uint64_t lastReceiveUs = 0;   // clock time of the latest byte read
    bool running = false;
    bool sending = false;  // the send side has patterns left (or sends without end)
    bool sendFailed = false;
    bool receiveFailed = false;
    std::vector<uint64_t> errorPositions;  // receive stream positions of the errors
};

// The rate a run achieved: bytes received over the time from the first byte written
// (receiving only: the first byte read, less the one character time it took to arrive) to the
// last byte read, against what the line can carry at the run's settings. Bytes only written
// are no measure: a port takes them ahead of the line (its buffer, a network socket), so a run
// that only sends measures nothing. Nor does a line that passes bytes faster than its rate (a
// pseudo-terminal, a network port that paces nothing): notMeasured then says why.
struct LinkTestThroughput {
    double seconds = 0;
    double bytesPerSecond = 0;
    double lineBytesPerSecond = 0;
    double percentOfLine = 0;
    bool measured = false;
    std::string notMeasured;
};
LinkTestThroughput ThroughputOf(const LinkTestStats& stats, const LinkTestRun& run, uint64_t nowUs);
// "<rate> bytes/s (<percent> % of the line's <line rate>)", one decimal each, or why the rate
// was not measured.
std::string ThroughputText(const LinkTestThroughput& throughput);

// The pattern test's worker: one thread, alive as long as the runner, idle between runs.
//
// Start opens the enabled ports by name (exclusively) and hands the run to the thread, which
// sends patterns out of one port and checks what arrives on the other. A run that only sends
// ends by itself after its pattern count; a run that receives goes on until Stop, the next Start
// or the runner's end; a port that fails (a write or a read) ends it with SendError or
// ReceiveError. Stop and the destructor wait for the thread at most kStopWaitMs.
//
// Sending: the bytes of a pattern leave back to back, the delay comes between patterns. The
// sender keeps no more than kSendAheadUs of line time ahead of the configured line rate, as a
// UART driver's transmit buffer does: a port that takes bytes faster than its line (a network or
// pseudo-terminal port) then neither queues without end nor starves the receive side, which the
// same thread serves. Receiving: every byte is checked in arrival order as it is read.
class LinkTestRunner {
public:
    using Opener = std::function<OpenOutcome(const std::string& portName)>;

    static constexpr uint32_t kStopWaitMs = 2000;
    static constexpr uint64_t kSendAheadUs = 100'000;

    explicit LinkTestRunner(LinkTestObserver* observer = nullptr, Opener opener = {},
                            Clock& clock = SystemClock::Instance());
    ~LinkTestRunner();
    LinkTestRunner(const LinkTestRunner&) = delete;
    LinkTestRunner& operator=(const LinkTestRunner&) = delete;

    // Stops a run in progress, reopens the enabled ports with their settings and starts.
    LinkTestStart Start(const LinkTestRun& run);
    // Returns the thread to idle; true once it is idle (within kStopWaitMs).
    bool Stop();
    // Stops and releases both ports.
    void ClosePorts();

    bool Running() const { return state_.load() == kRunning; }
    LinkTestStats Stats() const;

private:
    enum State : int { kQuit = 0, kIdle = 1, kRunning = 2 };

    void ThreadMain();
    void RunPass(const LinkTestRun& run);
    void Report(LinkTestReport what, uint64_t value);
    bool EndRun();  // running -> idle; false when a quit came first
    bool WaitIdle(std::unique_lock<std::mutex>& lock);

    LinkTestObserver* observer_;
    Opener opener_;
    Clock& clock_;

    std::unique_ptr<SerialTransport> sendPort_;
    std::unique_ptr<SerialTransport> receivePort_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // start or quit for the thread
    std::condition_variable changed_;  // the thread went idle or ended
    bool startSignal_ = false;
    bool idle_ = false;
    bool done_ = false;
    LinkTestRun run_;
    std::vector<uint64_t> errorPositions_;
    std::atomic<int> state_{kIdle};

    std::atomic<uint64_t> sent_{0}, received_{0}, errors_{0}, bytesSent_{0}, bytesReceived_{0};
    std::atomic<uint64_t> firstSendUs_{0}, firstReceiveUs_{0}, lastReceiveUs_{0};
    std::atomic<bool> sending_{false};
    std::atomic<bool> sendFailed_{false}, receiveFailed_{false};

    std::thread thread_;
};

}  // namespace kestrune
