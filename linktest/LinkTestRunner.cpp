/*
 * Runs the serial pattern test on a worker thread and turns its counts into figures and messages.
 * Start opens and configures the ports while the thread is idle, publishes the run under mutex_
 * and signals wake_; ThreadMain copies the run and calls RunPass, which sends paced patterns and
 * checks received bytes until state_ leaves kRunning. Stop and EndRun move state_ from running to
 * idle by compare-exchange, so neither overwrites a quit, and changed_ tells waiters when the
 * thread is idle or done.
 */
#include "linktest/LinkTestRunner.h"

#include <cstdio>

#include <algorithm>
#include <chrono>

#include "linktest/Pattern.h"

namespace kestrune {

namespace {

// Bytes taken per Read call; the receive loop reads again until a call returns none.
constexpr size_t kReadChunk = 64;

// Microseconds one character takes at these settings (at least 1).
uint64_t CharacterUs(const LineSettings& settings) {
    // A zero baud rate counts as 1 to avoid dividing by zero, and the result rounds up: with 10
    // bits a character at 9600 baud, (10,000,000 + 9,599) / 9,600 gives 1042 µs.
    const uint64_t baud = std::max<uint32_t>(settings.baudRate, 1);
    return std::max<uint64_t>(1,
                              (uint64_t{BitsPerCharacter(settings)} * 1'000'000 + baud - 1) / baud);
}

}  // namespace

LinkTestThroughput ThroughputOf(const LinkTestStats& s, const LinkTestRun& run, uint64_t nowUs) {
    LinkTestThroughput t;
    // The line's byte rate follows the receive port's settings when receiving, otherwise the send
    // port's; 10 bits a character at 9600 baud give 960 bytes a second.
    const LineSettings& settings = run.receiveEnabled ? run.receive.settings : run.send.settings;
    t.lineBytesPerSecond = double(settings.baudRate) / BitsPerCharacter(settings);
    if (run.receiveEnabled && s.lastReceiveUs > 0) {
        // Without a send time (a receive-only run) the clock starts one character time before the
        // first byte read, about 1042 µs at 960 bytes a second, since that byte spent that long on
        // the line.
        const double from = s.firstSendUs > 0
                                ? double(s.firstSendUs)
                                : double(s.firstReceiveUs) - 1e6 / t.lineBytesPerSecond;
        t.seconds = s.lastReceiveUs > from ? (s.lastReceiveUs - from) / 1e6 : 0;
    } else if (!run.receiveEnabled && s.firstSendUs > 0) {
        t.seconds = nowUs > s.firstSendUs ? (nowUs - s.firstSendUs) / 1e6 : 0;
    }
    const double rate = t.seconds > 0 && run.receiveEnabled ? s.bytesReceived / t.seconds : 0;
    const double percent = t.lineBytesPerSecond > 0 ? 100.0 * rate / t.lineBytesPerSecond : 0;
    // Timing jitter aside, a paced line cannot carry more than its rate.
    constexpr double kPacedAtMostPercent = 105;
    // Above 105 % the line cannot have been pacing: on a 960 bytes a second line, 1000 bytes in
    // one second (104 %) is measured, 2000 (208 %) is not.
    const bool unpaced = percent > kPacedAtMostPercent;
    t.measured = run.receiveEnabled && rate > 0 && !unpaced;
    if (t.measured) {
        t.bytesPerSecond = rate;
        t.percentOfLine = percent;
    } else if (!run.receiveEnabled) {
        t.notMeasured =
            "not measured: with a send port alone the bytes handed to the port are counted, not "
            "the bytes that crossed the line";
    } else if (unpaced) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "cannot be measured on this line: it passed bytes faster than %.1f a second, "
                      "its rate (a pseudo-terminal or a network port paces nothing)",
                      t.lineBytesPerSecond);
        t.notMeasured = text;
    } else {
        t.notMeasured = "not measured: nothing was received";
    }
    return t;
}

std::string ThroughputText(const LinkTestThroughput& t) {
    if (!t.measured)
        return t.notMeasured;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f bytes/s (%.1f %% of the line's %.1f)", t.bytesPerSecond,
                  t.percentOfLine, t.lineBytesPerSecond);
    return text;
}

std::string LinkTestStartMessage(LinkTestStart result) {
    switch (result) {
        case LinkTestStart::Started:
            return {};
        case LinkTestStart::SendPortFailed:
            return "Cannot open the SEND Com Port";
        case LinkTestStart::ReceivePortFailed:
            return "Cannot open the RCVE Com Port";
        case LinkTestStart::StillStopping:
            return "The previous test is still stopping";
    }
    return {};
}

// Each count report overwrites the last value, so only the latest survives; the error flags stay
// set once reported and this class never clears them.
void LinkTestCounts::OnLinkTestReport(LinkTestReport what, uint64_t value) {
    switch (what) {
        case LinkTestReport::Sent:
            sent_ = value;
            break;
        case LinkTestReport::Received:
            received_ = value;
            break;
        case LinkTestReport::Errors:
            errors_ = value;
            break;
        case LinkTestReport::SendError:
            sendError_ = true;
            break;
        case LinkTestReport::ReceiveError:
            receiveError_ = true;
            break;
    }
}

LinkTestCounts::Snapshot LinkTestCounts::Latest() const {
    return {sent_.load(), received_.load(), errors_.load(), sendError_.load(),
            receiveError_.load()};
}

LinkTestRunner::LinkTestRunner(LinkTestObserver* observer, Opener opener, Clock& clock)
    : observer_(observer),
      opener_(opener ? std::move(opener) : Opener(OpenSerialTransport)),
      clock_(clock) {
    // The thread starts in the body, after every member is built, since ThreadMain reads them at
    // once.
    thread_ = std::thread([this] { ThreadMain(); });
}

LinkTestRunner::~LinkTestRunner() {
    {
        std::unique_lock lock(mutex_);
        // kQuit is stored and startSignal_ set under the lock, so a thread waiting on wake_ wakes
        // and sees the quit, and a pass in progress sees state_ leave kRunning.
        state_.store(kQuit);
        startSignal_ = true;
        wake_.notify_all();
        // A pass notices the quit at its end; a pass never waits longer than a write's stall
        // limit, so the join below follows soon even when the bounded wait runs out.
        changed_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return done_; });
    }
    thread_.join();
    // The ports are closed only after the join, when no pass can still be using them.
    if (sendPort_)
        sendPort_->Close();
    if (receivePort_)
        receivePort_->Close();
}

bool LinkTestRunner::WaitIdle(std::unique_lock<std::mutex>& lock) {
    // A start signalled but not yet taken by the thread does not count as idle; done_ also ends
    // the wait, since an ended thread never goes idle again. False when kStopWaitMs runs out.
    return changed_.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                             [this] { return (idle_ && !startSignal_) || done_; });
}

bool LinkTestRunner::Stop() {
    int running = kRunning;
    // Only a running state becomes idle; an idle one is left as it is and a quit is never
    // overwritten. The pass notices at its loop test.
    state_.compare_exchange_strong(running, kIdle);
    std::unique_lock lock(mutex_);
    return WaitIdle(lock);
}

void LinkTestRunner::ClosePorts() {
    if (!Stop())
        return;  // the thread still holds them
    if (sendPort_)
        sendPort_->Close();
    if (receivePort_)
        receivePort_->Close();
    sendPort_.reset();
    receivePort_.reset();
}

LinkTestStart LinkTestRunner::Start(const LinkTestRun& run) {
    if (!Stop())
        return LinkTestStart::StillStopping;
    // The thread is idle: the ports are the caller's until the start signal.
    if (sendPort_)
        sendPort_->Close();
    if (receivePort_)
        receivePort_->Close();
    sendPort_.reset();
    receivePort_.reset();

    // The old ports were closed first because ports open exclusively and the run may name the same
    // ones again. A port that opens but refuses its settings is closed again, and both directions
    // are purged so no bytes from before the run are sent or checked.
    auto open = [this](const PortChoice& choice) -> std::unique_ptr<SerialTransport> {
        OpenOutcome outcome = opener_(choice.name);
        if (!outcome.transport)
            return nullptr;
        if (!outcome.transport->Configure(choice.settings)) {
            outcome.transport->Close();
            return nullptr;
        }
        outcome.transport->Purge(true, true);
        return std::move(outcome.transport);
    };
    if (run.sendEnabled) {
        sendPort_ = open(run.send);
        if (!sendPort_)
            return LinkTestStart::SendPortFailed;
    }
    if (run.receiveEnabled) {
        receivePort_ = open(run.receive);
        if (!receivePort_)
            return LinkTestStart::ReceivePortFailed;
    }

    std::unique_lock lock(mutex_);
    // The destructor stores kQuit under this lock, so a Start that gets here after it begins no
    // run.
    if (state_.load() == kQuit)
        return LinkTestStart::StillStopping;
    run_ = run;
    // A pattern size is kept within kMinPatternBytes..kMaxPatternBytes, a negative delay becomes
    // 0, and a negative count becomes 0, which means without end.
    run_.patternBytes = std::clamp(run.patternBytes, kMinPatternBytes, kMaxPatternBytes);
    run_.delayMs = std::max(run.delayMs, 0);
    run_.patternCount = std::max(run.patternCount, 0L);
    errorPositions_.clear();
    // The counts start again here, so that nobody reads the last run's as this one's.
    sent_ = received_ = errors_ = bytesSent_ = bytesReceived_ = 0;
    firstSendUs_ = firstReceiveUs_ = lastReceiveUs_ = 0;
    sending_ = run.sendEnabled;
    sendFailed_ = receiveFailed_ = false;
    state_.store(kRunning);
    startSignal_ = true;
    idle_ = false;
    wake_.notify_all();
    return LinkTestStart::Started;
}

LinkTestStats LinkTestRunner::Stats() const {
    LinkTestStats stats;
    // Each atomic is read on its own, so during a pass the fields can come from slightly different
    // moments; only the error positions are copied under the lock.
    stats.sent = sent_.load();
    stats.received = received_.load();
    stats.errors = errors_.load();
    stats.bytesSent = bytesSent_.load();
    stats.bytesReceived = bytesReceived_.load();
    stats.firstSendUs = firstSendUs_.load();
    stats.firstReceiveUs = firstReceiveUs_.load();
    stats.lastReceiveUs = lastReceiveUs_.load();
    stats.running = Running();
    stats.sending = stats.running && sending_.load();
    stats.sendFailed = sendFailed_.load();
    stats.receiveFailed = receiveFailed_.load();
    std::lock_guard lock(mutex_);
    stats.errorPositions = errorPositions_;
    return stats;
}

void LinkTestRunner::Report(LinkTestReport what, uint64_t value) {
    if (observer_)
        observer_->OnLinkTestReport(what, value);
}

bool LinkTestRunner::EndRun() {
    int running = kRunning;
    // On failure compare_exchange writes the actual state into running, so a run that Stop already
    // made idle also counts as ended; false only when kQuit came first.
    return state_.compare_exchange_strong(running, kIdle) || running == kIdle;
}

void LinkTestRunner::ThreadMain() {
    while (true) {
        LinkTestRun run;
        {
            std::unique_lock lock(mutex_);
            // Each loop announces idle through changed_ before waiting; Stop, Start and the
            // destructor wait on this.
            idle_ = true;
            changed_.notify_all();
            wake_.wait(lock, [this] { return startSignal_; });
            startSignal_ = false;
            if (state_.load() == kQuit)
                break;
            idle_ = false;
            run = run_;
        }
        // A Stop between the signal and this test leaves the state idle, and the pass is skipped.
        if (state_.load() == kRunning)
            RunPass(run);
        if (state_.load() == kQuit)
            break;
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
}

void LinkTestRunner::RunPass(const LinkTestRun& run) {
    // Each side runs only when enabled and its port opened; the zero reports reset the observer's
    // counts for the new pass.
    bool sending = run.sendEnabled && sendPort_;
    const bool receiving = run.receiveEnabled && receivePort_;
    Report(LinkTestReport::Sent, 0);
    Report(LinkTestReport::Received, 0);
    Report(LinkTestReport::Errors, 0);

    PatternGenerator generator(run.patternBytes);
    // The checker is given the receive port's data bits, or 8 when not receiving.
    PatternChecker checker(run.patternBytes, receiving ? receivePort_->Settings().dataBits : 8);
    const uint64_t delayUs = uint64_t(run.delayMs) * 1000;
    const uint64_t charUs = sending ? CharacterUs(sendPort_->Settings()) : 1;
    // Send-ahead is at least 16 characters: at 1042 µs a character that is 16,672 µs, so 100,000
    // µs holds; at 300 baud with 10 bits (33,334 µs) it becomes 533,344 µs.
    const uint64_t aheadUs = std::max(kSendAheadUs, 16 * charUs);
    uint64_t patternEndUs = 0;
    bool anyPatternEnded = false;
    uint64_t lineFreeUs = 0;  // when the transmitter has sent all it was given
    std::vector<uint8_t> chunk;
    chunk.reserve(kMaxPatternBytes);
    size_t knownPositions = 0;

    while (state_.load() == kRunning) {
        bool waitForSend = false;
        if (sending) {
            const uint64_t now = clock_.NowUs();
            const bool atPatternStart = generator.LeftInPattern() == generator.PatternBytes();
            const uint64_t queuedUs = lineFreeUs > now ? lineFreeUs - now : 0;
            // Room is the characters that still fit in the send-ahead window: with nothing queued
            // at 1042 µs a character, 100,000 / 1042 gives 95 bytes, then no more than the pattern
            // has left.
            size_t room =
                queuedUs < aheadUs ? static_cast<size_t>((aheadUs - queuedUs) / charUs) : 0;
            // Between patterns nothing is sent until delayUs has passed since the last pattern
            // ended; the first pattern starts at once.
            if (atPatternStart && anyPatternEnded && now - patternEndUs < delayUs)
                room = 0;
            room = std::min(room, static_cast<size_t>(generator.LeftInPattern()));
            if (room == 0) {
                waitForSend = true;
            } else {
                chunk.clear();
                bool ended = false;
                while (chunk.size() < room)
                    chunk.push_back(generator.Next(ended));
                // A time of 0 means "not yet", so the stored time is at least 1.
                if (firstSendUs_.load() == 0)
                    firstSendUs_ = std::max<uint64_t>(now, 1);
                if (!sendPort_->Write(chunk.data(), chunk.size())) {
                    sendFailed_ = true;
                    Report(LinkTestReport::SendError, 1);
                    EndRun();
                    break;
                }
                bytesSent_ += chunk.size();
                // The modelled transmitter starts from now if it had gone idle: 4 bytes at 1042 µs
                // written to an empty line end 4168 µs later.
                lineFreeUs = std::max(lineFreeUs, now) + chunk.size() * charUs;
                if (ended) {
                    patternEndUs = clock_.NowUs();
                    anyPatternEnded = true;
                    Report(LinkTestReport::Sent, ++sent_);
                    // With the count reached the send side stops, but the pass goes on while it
                    // receives.
                    if (run.patternCount != 0 && sent_.load() >= uint64_t(run.patternCount)) {
                        sending = false;
                        sending_ = false;
                    }
                }
            }
        }
        if (receiving) {
            uint8_t buffer[kReadChunk];
            bool failed = false;
            // Reads repeat until the driver holds nothing, so each turn of the outer loop empties
            // the receive side before sending again.
            while (state_.load() == kRunning) {
                size_t count = 0;
                if (!receivePort_->Read(buffer, sizeof buffer, count)) {
                    failed = true;  // the port went away: nothing more will come
                    break;
                }
                if (count == 0)
                    break;
                const uint64_t now = clock_.NowUs();
                if (firstReceiveUs_.load() == 0)
                    firstReceiveUs_ = std::max<uint64_t>(now, 1);
                lastReceiveUs_ = now;
                for (size_t i = 0; i < count; ++i) {
                    ++bytesReceived_;
                    switch (checker.Feed(buffer[i])) {
                        case PatternChecker::Verdict::Received:
                            Report(LinkTestReport::Received, ++received_);
                            break;
                        case PatternChecker::Verdict::Error: {
                            // The positions stop growing at their limit; only new ones are
                            // copied.
                            const std::vector<uint64_t>& positions = checker.ErrorPositions();
                            if (positions.size() != knownPositions) {
                                knownPositions = positions.size();
                                std::lock_guard lock(mutex_);
                                errorPositions_ = positions;
                            }
                            Report(LinkTestReport::Errors, ++errors_);
                            break;
                        }
                        case PatternChecker::Verdict::None:
                            break;
                    }
                }
            }
            if (failed) {
                receiveFailed_ = true;
                Report(LinkTestReport::ReceiveError, 2);
                EndRun();
                break;
            }
        }
        // With neither side left the pass ends itself, as a send-only run does after its count.
        if (!sending && !receiving) {
            EndRun();
            break;
        }
        // Nothing to send at this moment: pause a millisecond, or less when bytes arrive.
        if (!sending || waitForSend) {
            if (receiving)
                receivePort_->WaitForInput(1, 1);
            else
                clock_.SleepMs(1);
        }
    }
    // Cleared however the pass ends, so Stats reports no sending between runs.
    sending_ = false;
}

}  // namespace kestrune
