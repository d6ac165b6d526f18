/*
 * Implements SystemClock over std::chrono::steady_clock, counting milliseconds and microseconds
 * from that clock's epoch and sleeping the calling thread; Instance hands every caller the same
 * function-local static.
 */
#include "link/transport/Clock.h"

#include <chrono>
#include <thread>

namespace kestrune {

namespace {
using Steady = std::chrono::steady_clock;
}

SystemClock& SystemClock::Instance() {
    static SystemClock clock;
    return clock;
}

uint32_t SystemClock::TickMs() {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch());
    // Keeps only the low 32 bits, so the tick wraps about every 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

uint64_t SystemClock::NowUs() {
    auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch());
    return static_cast<uint64_t>(us.count());
}

void SystemClock::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::SleepUs(uint64_t us) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace kestrune
