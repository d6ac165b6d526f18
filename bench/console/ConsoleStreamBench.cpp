// Streams continuous bytes at 115200 baud from a simulated device's device port through the
// device's pass-through into the PC Port tab's model in Monitor Mode (reader thread, traffic
// log, log window text) and reports bytes lost, the delay from a byte's arrival at the reader
// to the window text that holds it, processor time and resident memory.
//
// The device (kestrune-devsim) and the equipment on its device port (this program started
// again with --send) run as processes of their own, so the processor time is the console's.
//
//   console_stream_bench [SECONDS]          (default 60)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleModel.h"
#include "console/OverrideJob.h"
#include "console/OverrideModel.h"
#include "console/TaskThread.h"
#include "device/CISMDevice.h"
#include "link/transport/TransportFactory.h"
#include "tests/support/ChildProcess.h"

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRate = 115200;
constexpr double kBytesPerSecond = kRate / 10.0;  // 8N1

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// --send URL SECONDS: writes a byte pattern at the line's full rate, then prints the count.
int Send(const std::string& url, double seconds) {
    OpenOutcome opened = OpenSerialTransport(url);
    if (!opened.transport) {
        std::cerr << "cannot open " << url << ": " << opened.detail << '\n';
        return 2;
    }
    LineSettings s;
    s.baudRate = kRate;
    opened.transport->Configure(s);
    const auto start = Clock::now();
    uint64_t sent = 0;
    std::vector<uint8_t> chunk;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        const uint64_t due = static_cast<uint64_t>(elapsed * kBytesPerSecond);
        chunk.clear();
        for (; sent + chunk.size() < due;)
            chunk.push_back(static_cast<uint8_t>('0' + (sent + chunk.size()) % 64));
        if (!chunk.empty() && opened.transport->Write(chunk.data(), chunk.size()))
            sent += chunk.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::cout << "sent " << sent << std::endl;
    return 0;
}

// Delays from a read to the first refresh that shows it, kept in a histogram of 0.1 ms steps
// that is allocated up front, so that measuring grows no memory.
class DelayHistogram {
public:
    static constexpr size_t kBins = 20000;  // up to 2 s
    void Add(double ms) {
        const size_t bin = std::min(kBins - 1, static_cast<size_t>(ms * 10.0));
        ++bins_[bin];
        ++count_;
        maxMs_ = std::max(maxMs_, ms);
    }
    double Percentile(double p) const {
        const uint64_t wanted = static_cast<uint64_t>(p * static_cast<double>(count_));
        uint64_t seen = 0;
        for (size_t i = 0; i < kBins; ++i) {
            seen += bins_[i];
            if (seen > wanted)
                return (static_cast<double>(i) + 1) / 10.0;
        }
        return maxMs_;
    }
    uint64_t Count() const { return count_; }
    double Max() const { return maxMs_; }

private:
    std::vector<uint64_t> bins_ = std::vector<uint64_t>(kBins, 0);
    uint64_t count_ = 0;
    double maxMs_ = 0;
};

// Each read the reader made waits here until a refresh shows it. A refresh is known to show
// at least what the reader had read when it started.
class MeasuredWindow final : public WindowThread {
public:
    explicit MeasuredWindow(ReaderHost& reader) : reader_(reader) {}
    void Post(int delayMs, std::function<void()> task) override {
        thread_.Post(delayMs, [this, task = std::move(task)] {
            const uint64_t read = reader_.BytesRead();
            task();
            const auto now = Clock::now();
            std::lock_guard<std::mutex> guard(lock_);
            while (!pending_.empty() && pending_.front().bytes <= read) {
                delays.Add(
                    std::chrono::duration<double, std::milli>(now - pending_.front().at).count());
                pending_.pop_front();
            }
        });
    }
    // Called on the reader thread after a read: total bytes read so far.
    void Arrived(uint64_t total) {
        std::lock_guard<std::mutex> guard(lock_);
        if (measuring_)
            pending_.push_back({total, Clock::now()});
    }
    void StartMeasuring() {
        std::lock_guard<std::mutex> guard(lock_);
        measuring_ = true;
    }
    TaskThread& Thread() { return thread_; }
    DelayHistogram delays;

private:
    struct Mark {
        uint64_t bytes;
        Clock::time_point at;
    };
    ReaderHost& reader_;
    TaskThread thread_;
    std::mutex lock_;
    std::deque<Mark> pending_;
    bool measuring_ = false;
};

class QuietBoxes final : public MessageBoxes {
public:
    Answer Show(const std::string&, const std::string&, Buttons b, Icon) override {
        return b == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }
};

class NoProgram final : public ProgramLauncher {
public:
    bool Start(const std::string&, const std::vector<std::string>&, const std::string&) override {
        return false;
    }
    bool WaitForExit(const std::atomic<bool>&) override { return true; }
};

int Run(const std::string& self, double seconds) {
    test::ChildProcess devsim;
    if (!devsim.Start({KESTRUNE_DEVSIM, "--family", "2", "--baud", "9600"},
                      test::ChildProcess::Stream::Pipe, test::ChildProcess::Stream::Inherit)) {
        std::cerr << "cannot start kestrune-devsim\n";
        return 1;
    }
    auto after = [&](const std::string& prefix) {
        const std::string line = devsim.ReadLine(10'000);
        return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
    };
    const std::string maint = after("listening on ");
    const std::string devicePort = after("device port ");
    if (maint.empty() || devicePort.empty()) {
        std::cerr << "kestrune-devsim did not name its ports\n";
        return 1;
    }

    MemoryProfile profile;
    profile.WriteProfileString("Settings", "Port", maint);
    profile.WriteProfileString("Settings", "CommSettings", "1 9600 8 0 0");
    SilentStatusLine status;
    QuietBoxes boxes;
    CISMDevice device(DeviceServices{SystemClock::Instance(), profile, status, boxes});
    if (device.GetPort().Open(false) != 0 || device.ReadDeviceInfo() != kResultOk) {
        std::cerr << "the simulated device does not answer\n";
        return 1;
    }

    // The reader the model owns is the one the window counts with.
    std::unique_ptr<ConsoleModel> console;
    ReaderHost* reader = nullptr;
    struct Holder {
        std::unique_ptr<MeasuredWindow> window;
    } holder;
    // The model needs its window first and the window the model's reader: build the model on a
    // window that forwards to the measured one once it exists.
    class Forward final : public WindowThread {
    public:
        void Post(int delayMs, std::function<void()> task) override {
            target->Post(delayMs, std::move(task));
        }
        WindowThread* target = nullptr;
    } forward;
    console = std::make_unique<ConsoleModel>(device.GetPort(), profile, forward);
    reader = &console->Reader();
    holder.window = std::make_unique<MeasuredWindow>(*reader);
    forward.target = holder.window.get();
    TaskThread& window = holder.window->Thread();

    std::atomic<uint64_t> total{0};
    MeasuredWindow* measured = holder.window.get();
    reader->SetReadObserver(
        [&total, measured](size_t count) { measured->Arrived(total.fetch_add(count) + count); });

    PortSelections selections = LoadPortSettings(device.GetPort());
    selections.baudIndex = 7;
    ConsoleOverridePage page(*console, selections, boxes);
    OverrideModel overrides(profile);
    overrides.Fill();  // " -none- " selected: the PC port stays open at the override rate
    NoProgram launcher;
    OverrideJob job(device, page, overrides, launcher, boxes, status);
    OverrideResult result{};
    window.RunSync([&] {
        console->Initialise();
        console->Activate();
        result = job.Initiate();
    });
    if (result != OverrideResult::Done || device.GetPort().GetBaudRate() != 115200) {
        std::cerr << "the override did not leave the port open at 115200\n";
        return 1;
    }
    const uint64_t readBefore = reader->BytesRead();
    holder.window->StartMeasuring();

    test::ChildProcess sender;
    if (!sender.Start({self, "--send", devicePort, std::to_string(seconds)})) {
        std::cerr << "cannot start the sender\n";
        return 1;
    }
    const double cpuStart = CpuSeconds();
    const auto wallStart = Clock::now();
    std::vector<std::pair<double, long>> resident;
    std::string sentLine;
    for (int s = 1; !sender.ReadLine(sentLine, 1000); ++s) {
        if (s % 5 == 0)
            resident.push_back(
                {std::chrono::duration<double>(Clock::now() - wallStart).count(), ResidentKb()});
        if (s > seconds + 30)
            break;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t sent = sentLine.rfind("sent ", 0) == 0 ? std::stoull(sentLine.substr(5)) : 0;
    const uint64_t received = reader->BytesRead() - readBefore;
    sender.Wait(5000);

    const DelayHistogram& delays = holder.window->delays;
    size_t textSize = 0;
    window.RunSync([&] {
        textSize = console->Text().Text().size();
        console.reset();
    });

    std::printf("console stream bench: %.0f s at %u baud, Monitor Mode through the pass-through\n",
                wall, kRate);
    std::printf("  bytes sent %llu, read %llu, lost %lld (goal 0)\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(received),
                static_cast<long long>(sent) - static_cast<long long>(received));
    std::printf(
        "  delay from arrival to the window text: median %.1f ms, p99 %.1f ms, max %.1f ms"
        " over %zu reads (goal p99 < 50 ms)\n",
        delays.Percentile(0.5), delays.Percentile(0.99), delays.Max(),
        static_cast<size_t>(delays.Count()));
    std::printf("  processor time %.2f s of %.1f s = %.1f %% of one core (goal < 20 %%)\n", cpu,
                wall, 100.0 * cpu / wall);
    std::printf("  window text %zu characters (at most %zu)\n", textSize, LogTextModel::kCapacity);
    std::printf("  resident memory:");
    for (const auto& [at, kb] : resident)
        std::printf(" %.0fs %ld KB;", at, kb);
    std::printf(" (goal: flat once the log is full)\n");
    devsim.Stop();
    return 0;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--send")
        return kestrune::Send(argv[2], std::atof(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    return kestrune::Run(argv[0], seconds > 0 ? seconds : 60.0);
}
