#pragma once

#include <cstdint>

namespace kestrune {

// The only way time reaches the core. Programs use SystemClock; tests and the in-process
// simulator use VirtualClock, so that long time-outs cost no real time and runs repeat exactly.
class Clock {
public:
    virtual ~Clock() = default;

    // Millisecond tick counter. It wraps at 2^32; compare ticks with unsigned subtraction.
    virtual uint32_t TickMs() = 0;
    // Monotonic high-resolution counter in microseconds.
    virtual uint64_t NowUs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    virtual void SleepUs(uint64_t us) = 0;
};

// Wall time of the machine (std::chrono::steady_clock).
class SystemClock final : public Clock {
public:
    static SystemClock& Instance();

    uint32_t TickMs() override;
    uint64_t NowUs() override;
    void SleepMs(uint32_t ms) override;
    void SleepUs(uint64_t us) override;
};

// Time that moves only when somebody sleeps or advances it. Not thread-safe: a virtual-time
// scenario runs on one thread.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint64_t startUs = 0) : nowUs_(startUs) {}

    uint32_t TickMs() override { return static_cast<uint32_t>(nowUs_ / 1000); }
    uint64_t NowUs() override { return nowUs_; }
    void SleepMs(uint32_t ms) override { nowUs_ += uint64_t{ms} * 1000; }
    void SleepUs(uint64_t us) override { nowUs_ += us; }

    void AdvanceUs(uint64_t us) { nowUs_ += us; }
    // Moves time forward to atUs; never backwards.
    void AdvanceTo(uint64_t atUs) {
        if (atUs > nowUs_)
            nowUs_ = atUs;
    }

private:
    uint64_t nowUs_;
};

}  // namespace kestrune
