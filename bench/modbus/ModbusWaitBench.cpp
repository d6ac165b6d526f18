// Processor time and latency of Modbus exchanges over a pseudo-terminal.
//
// Silent: the far end never answers, so each read waits out its response time-out. A link
// that blocks in the line's wait uses almost no processor time; one that polled would burn a
// core for the whole wait. Answering: a thread on the far end answers every RTU read at once;
// the time per exchange shows how soon a reply is picked up.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "modbus/ModbusCodec.h"
#include "modbus/ModbusLink.h"
#include "tests/support/ProcessClock.h"

namespace {

using namespace kestrune;
using test::ProcessCpuSeconds;
using test::WallSeconds;

// Answers every 8-byte RTU read of one 4-byte item with the float 4.0.
void Answer(int fd, std::atomic<bool>& stop) {
    std::vector<uint8_t> reply = {0x01, 0x04, 0x04, 0x40, 0x80, 0x00, 0x00};
    modbus::AppendCrc(reply);
    std::vector<uint8_t> request;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        request.insert(request.end(), buffer, buffer + n);
        while (request.size() >= 8) {
            request.erase(request.begin(), request.begin() + 8);
            if (write(fd, reply.data(), reply.size()) < 0)
                return;
        }
    }
}

}  // namespace

int main() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }

    CModbusLink link;
    SCommSettings settings;
    settings.portName = name;
    settings.baudIndex = 5;
    settings.mode = 1;
    settings.responseTimeout = 200;
    link.SetSettings(settings);
    if (!link.Open()) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }

    constexpr int kSilentReads = 10;
    float value = 0.0f;
    double cpu0 = ProcessCpuSeconds();
    double wall0 = WallSeconds();
    int failed = 0;
    for (int i = 0; i < kSilentReads; ++i)
        failed += link.ReadItems(83, 1, &value, 4) ? 0 : 1;
    double cpu = ProcessCpuSeconds() - cpu0;
    double wall = WallSeconds() - wall0;
    std::printf(
        "silent:    %d reads, %d timed out, %.0f ms wall each, %.3f ms processor each "
        "(%.2f %% of the wait)\n",
        kSilentReads, failed, wall * 1000 / kSilentReads, cpu * 1000 / kSilentReads,
        100.0 * cpu / wall);

    std::atomic<bool> stop{false};
    std::thread peer(Answer, master, std::ref(stop));
    constexpr int kAnsweredReads = 200;
    cpu0 = ProcessCpuSeconds();
    wall0 = WallSeconds();
    int ok = 0;
    for (int i = 0; i < kAnsweredReads; ++i)
        ok += link.ReadItems(83, 1, &value, 4) ? 1 : 0;
    cpu = ProcessCpuSeconds() - cpu0;
    wall = WallSeconds() - wall0;
    stop = true;
    peer.join();
    std::printf(
        "answered:  %d reads, %d succeeded, %.3f ms wall each, %.3f ms processor each "
        "(both ends)\n",
        kAnsweredReads, ok, wall * 1000 / kAnsweredReads, cpu * 1000 / kAnsweredReads);

    link.Close();
    close(slave);
    close(master);
    return ok == kAnsweredReads && failed == kSilentReads ? 0 : 1;
}
