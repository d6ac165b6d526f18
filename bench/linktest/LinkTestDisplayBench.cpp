// The Test tab under a flood of receive errors: 115200-baud noise (what a receive port at the
// wrong rate sees) streams into the receive port for SECONDS seconds (default 60) through
// kestrune-devsim's cable, while the tab shows the counts. Measured: the process's resident
// memory over the run (goal: flat within 5 MB after the first seconds), the error count the
// tab shows once the noise has stopped against the count a checker of its own finds in the
// same bytes (goal: within 1 %), and the time from Stop until the run has ended while noise
// still flows (goal: 200 ms). Usage: linktest_display_bench [SECONDS]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "app/ControlIds.h"
#include "app/pages/linktest/CTestPage.h"
#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "link/transport/TransportFactory.h"
#include "linktest/Pattern.h"
#include "linktest/TestPageModel.h"
#include "shell/JobRunner.h"
#include "tests/device/support/FakeUserInterface.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace kestrune;

constexpr uint32_t kBaud = 115200;

// Resident memory of this process, in kB.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Writes random bytes into the other end of the cable at the line's rate, and counts the
// receive errors the pattern check finds in them.
class Noise {
public:
    explicit Noise(const std::string& url) {
        OpenOutcome opened = OpenSerialTransport(url);
        port_ = std::move(opened.transport);
        if (port_)
            port_->Configure(LineSettings{kBaud, 8, Parity::None, StopBits::One});
    }
    ~Noise() { Stop(); }
    bool Ready() const { return port_ != nullptr; }
    void Start() {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    uint64_t Errors() const { return errors_.load(); }
    uint64_t Bytes() const { return bytes_.load(); }

private:
    void Run() {
        std::mt19937 random(24);
        // 10 ms of line time a round: 115 bytes at 11 520 bytes a second.
        constexpr size_t kRound = kBaud / 10 / 100;
        auto next = std::chrono::steady_clock::now();
        uint8_t chunk[kRound];
        while (running_.load()) {
            for (uint8_t& b : chunk) {
                b = static_cast<uint8_t>(random());
                if (checker_.Feed(b) == PatternChecker::Verdict::Error)
                    ++errors_;
            }
            if (!port_->Write(chunk, sizeof chunk))
                break;
            bytes_ += sizeof chunk;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }

    std::unique_ptr<SerialTransport> port_;
    PatternChecker checker_{kMinPatternBytes};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> errors_{0}, bytes_{0};
    std::thread thread_;
};

template <class W>
W* Control(QWidget& page, int id) {
    return qobject_cast<W*>(FindControl(&page, id));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    test::ChildProcess devsim;
    if (!devsim.Start({KESTRUNE_DEVSIM, "--cable"})) {
        std::printf("cannot start kestrune-devsim\n");
        return 1;
    }
    std::string ends[2];
    for (std::string& end : ends) {
        const std::string line = devsim.ReadLine(5000);
        end = line.substr(std::string("listening on ").size());
    }

    MemoryProfile profile;
    test::FakeStatusLine status;
    test::ScriptedMessageBoxes messages;
    CISMDevice device(DeviceServices{SystemClock::Instance(), profile, status, messages});
    JobRunner jobs(status, messages);
    CTestPage page(device, jobs, messages, [&ends] {
        return std::vector<std::string>{ends[0], ends[1]};
    });
    page.resize(700, 500);
    page.show();
    page.OnSetActive();

    // Receive only, on the second end, at 115200 baud; four pattern bytes.
    Control<QCheckBox>(page, testpage_ids::kReceiveEnabled)->setChecked(true);
    auto* port = Control<QComboBox>(page, testpage_ids::kReceiveLists[0]);
    port->setCurrentIndex(port->findText(QString::fromStdString(ends[1])));
    Control<QComboBox>(page, testpage_ids::kReceiveLists[1])->setCurrentIndex(7);
    auto* errorsLabel = Control<QLabel>(page, testpage_ids::kErrorCount);

    Noise noise(ends[0]);
    if (!noise.Ready()) {
        std::printf("cannot open the noise end of the cable\n");
        return 1;
    }
    Control<QPushButton>(page, testpage_ids::kStart)->click();
    if (!page.Running()) {
        std::printf("the run did not start: %s\n",
                    messages.shown.empty() ? "" : messages.shown.back().text.c_str());
        return 1;
    }
    noise.Start();

    // Memory once the run has settled, then every ten seconds, the window's event loop running.
    QTest::qWait(5000);
    const long settledKb = ResidentKb();
    long highestKb = settledKb, lowestKb = settledKb;
    std::printf("%3d s: %ld kB resident, %s errors shown\n", 5, settledKb,
                qPrintable(errorsLabel->text()));
    for (int at = 10; at <= seconds; at += 5) {
        QTest::qWait(5000);
        const long kb = ResidentKb();
        highestKb = std::max(highestKb, kb);
        lowestKb = std::min(lowestKb, kb);
        if (at % 10 == 0)
            std::printf("%3d s: %ld kB resident, %s errors shown\n", at, kb,
                        qPrintable(errorsLabel->text()));
    }

    // The noise stops; once the line is quiet the count shown must be the checker's.
    noise.Stop();
    QTest::qWait(1000);
    const uint64_t truth = noise.Errors();
    const uint64_t noiseBytes = noise.Bytes();
    const uint64_t shown = errorsLabel->text().toULongLong();
    const double off = truth ? 100.0 * (double(shown) - double(truth)) / double(truth) : 0;

    // Stop while noise flows again.
    noise.Start();
    QTest::qWait(1000);
    QElapsedTimer stop;
    stop.start();
    Control<QPushButton>(page, testpage_ids::kStop)->click();
    while (jobs.IsBusy() && stop.elapsed() < 10000)
        QTest::qWait(1);
    const qint64 stopMs = stop.elapsed();
    noise.Stop();

    const long growthKb = highestKb - lowestKb;
    const bool memoryOk = growthKb <= 5 * 1024;
    const bool countOk = truth > 0 && std::abs(off) <= 1.0;
    const bool stopOk = stopMs <= 200;
    std::printf("noise: %llu bytes in %d s (%.0f bytes/s), %llu receive errors\n",
                static_cast<unsigned long long>(noiseBytes), seconds, double(noiseBytes) / seconds,
                static_cast<unsigned long long>(truth));
    std::printf("memory: %ld to %ld kB after the first 5 s (spread %ld kB)  %s\n", lowestKb,
                highestKb, growthKb, memoryOk ? "ok" : "ABOVE GOAL");
    std::printf("errors shown: %llu of %llu (%+.3f %%)  %s\n",
                static_cast<unsigned long long>(shown), static_cast<unsigned long long>(truth), off,
                countOk ? "ok" : "OFF GOAL");
    std::printf("Stop: the run ended %lld ms after Stop  %s\n", static_cast<long long>(stopMs),
                stopOk ? "ok" : "ABOVE GOAL");
    devsim.Stop();
    return memoryOk && countOk && stopOk ? 0 : 1;
}
