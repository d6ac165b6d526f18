// Measures the processor time a command exchange uses while it waits for a device that never
// answers: SendCommand waits the whole 2000 ms response time-out, and a waiting program should
// use next to no processor. The goal is less than 5 % of the wall time.
//
//   link_wait_bench [--port NAME] [--runs N]
//
// Without --port it measures two silent lines of its own: a socat pseudo-terminal pair with
// nobody at the far end, and a network serial port whose server accepts and never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/maintport/MSP_Protocol.h"
#include "tests/support/ProcessClock.h"
#include "tests/support/SocatPair.h"

namespace {

using kestrune::test::ProcessCpuSeconds;
using kestrune::test::WallSeconds;
constexpr double kGoal = 0.05;

// A loopback TCP server that accepts one client and reads without ever answering.
class SilentServer {
public:
    SilentServer() {
        listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listenFd_, 1) != 0 ||
            getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            const int fd = accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[256];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
            close(fd);
        });
    }
    ~SilentServer() {
        if (listenFd_ >= 0) {
            shutdown(listenFd_, SHUT_RDWR);
            close(listenFd_);
        }
        if (thread_.joinable())
            thread_.join();
    }
    bool Ready() const { return port_ != 0; }
    std::string Port() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Runs `runs` silent exchanges on the port; true when the goal holds.
bool Measure(const char* label, const std::string& port, int runs) {
    kestrune::MSP_Comm comm;
    comm.SetPortName(port);
    comm.SetBaudRate(9600);
    if (comm.Open(false) != 0) {
        std::printf("%-20s cannot open %s: %s\n", label, port.c_str(),
                    comm.GetOpenErrorText().c_str());
        return false;
    }
    double worst = 0.0;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = ProcessCpuSeconds();
        const double wall0 = WallSeconds();
        const int result = comm.SendCommand(0x0B, 0, nullptr, nullptr, true);
        const double wall = WallSeconds() - wall0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double fraction = cpu / wall;
        worst = std::max(worst, fraction);
        std::printf("%-20s run %d: result %d, wall %.1f ms, processor %.2f ms, fraction %.4f\n",
                    label, i + 1, result, wall * 1e3, cpu * 1e3, fraction);
        if (result != kestrune::kResultNoReply) {
            std::printf("%-20s unexpected result %d (a silent line gives 6)\n", label, result);
            return false;
        }
    }
    comm.Close();
    const bool met = worst < kGoal;
    std::printf("%-20s worst fraction %.4f, goal < %.2f: %s\n", label, worst, kGoal,
                met ? "met" : "NOT met");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--port NAME] [--runs N]\n", argv[0]);
            return 2;
        }
    }

    bool met = true;
    if (!port.empty()) {
        met = Measure(port.c_str(), port, runs);
    } else {
        // A socat pseudo-terminal pair: the bench talks on one end, nobody listens on the other.
        kestrune::test::SocatPair pty;
        if (pty.Ready()) {
            met = Measure("pseudo-terminal", pty.A(), runs) && met;
        } else {
            std::printf("pseudo-terminal      socat could not make a pair: not measured\n");
            met = false;
        }
        SilentServer server;
        if (server.Ready()) {
            met = Measure("network port", server.Port(), runs) && met;
        } else {
            std::printf("network port         no loopback socket: not measured\n");
            met = false;
        }
    }
    std::printf("processor time while waiting below %.0f %% of wall time: %s\n", kGoal * 100,
                met ? "yes" : "NO");
    return met ? 0 : 1;
}
