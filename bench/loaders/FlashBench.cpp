// Programs and verifies a 16 KB TI-TXT image into the simulated chip at 9600 baud, even parity,
// in real time: the chip is served on a loopback RFC 2217 port, as kestrune-devsim serves it,
// and the driver reaches it through the network serial port. Prints the wall time, the bytes
// exchanged, the time those bytes need on the line (11 bits each at 9600 baud) and the ratio of
// the two.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "bootloader/msp430/MSP_BootLoader.h"
#include "link/transport/TransportFactory.h"
#include "sim/DevSimServer.h"
#include "sim/bsl/Msp430Chip.h"

namespace {

using namespace kestrune;

// Counts the bytes that cross the line in either direction.
class CountingTransport final : public SerialTransport {
public:
    // Wraps a transport it neither owns nor closes, so the inner transport must outlive this
    // wrapper. Every call except Write and Read is passed straight through.
    explicit CountingTransport(SerialTransport& inner) : inner_(inner) {}
    const std::string& Name() const override { return inner_.Name(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    void Close() override { inner_.Close(); }
    bool Configure(const LineSettings& s) override { return inner_.Configure(s); }
    LineSettings Settings() const override { return inner_.Settings(); }
    bool Write(const uint8_t* data, size_t count) override {
        // Counts the bytes asked for before the inner write, so a failed write still adds to the
        // total.
        written += count;
        return inner_.Write(data, count);
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        const bool ok = inner_.Read(buffer, capacity, count);
        // Adds whatever count the inner read reports, once the read has returned.
        read += count;
        return ok;
    }
    size_t QueuedInput() override { return inner_.QueuedInput(); }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        return inner_.WaitForInput(count, timeoutMs);
    }
    void Purge(bool transmit, bool receive) override { inner_.Purge(transmit, receive); }
    bool SetBreak(bool on) override { return inner_.SetBreak(on); }
    bool SetDtr(bool on) override { return inner_.SetDtr(on); }
    bool SetRts(bool on) override { return inner_.SetRts(on); }

    // Public running totals, which main reads once the steps are done.
    uint64_t written = 0;
    uint64_t read = 0;

private:
    SerialTransport& inner_;
};

// Prints each status line as it comes, flushed so it appears in order with the results. Progress
// and step notices are dropped.
class Printer final : public FlashLoaderListener {
public:
    void OnStatus(const std::string& text) override { std::cout << text << "\n" << std::flush; }
    void OnProgress(int) override {}
    void OnStepDone(FlashStep) override {}
};

// Writes a TI-TXT image that fills the top size bytes of the 64 KB space and returns its path. For
// size 16384, the code starts at 0xC000 with 16352 bytes, ending at 0xFFDF. The last 32 bytes, at
// 0xFFE0, are the 16 vectors.
std::string WriteImage(size_t size) {
    const auto start = static_cast<uint16_t>(0x10000 - size);
    MemorySegment code{start, {}};
    // Stops 32 bytes short of size, so the code meets the vector segment without overlapping it.
    for (size_t i = 0; i + 32 < size; ++i)
        code.bytes.push_back(static_cast<uint8_t>(i * 31 + 7));
    MemorySegment vectors{0xFFE0, {}};
    // Each of the 16 little-endian vectors points at the code's start; for 0xC000 the pair is
    // 0x00, 0xC0. These 32 bytes are what the loader sends as its password.
    for (int i = 0; i < 16; ++i) {
        vectors.bytes.push_back(static_cast<uint8_t>(start & 0xFF));
        vectors.bytes.push_back(static_cast<uint8_t>(start >> 8));
    }
    // The process id in the name keeps overlapping runs from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kestrune_flash_bench_" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << FormatTiTxt({code, vectors});
    return path.string();
}

}  // namespace

int main() {
    constexpr size_t kImageSize = 16384;
    sim::ServedDevice served;
    served.peer = std::make_shared<sim::Msp430Chip>(sim::DefaultDeviceConfig(2));
    sim::DevSimServer server({served});
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "cannot serve the simulated chip: " << error << "\n";
        return 1;
    }
    // The server answers on its own thread, because the loader blocks the main thread while it
    // waits for the chip.
    std::thread serving([&server] { server.Run(); });

    int status = 0;
    const std::string file = WriteImage(kImageSize);
    {
        OpenOutcome opened = OpenSerialTransport(server.Urls().front());
        if (!opened.transport) {
            std::cerr << "cannot open " << server.Urls().front() << ": " << opened.detail << "\n";
            status = 1;
        } else {
            CountingTransport line(*opened.transport);
            // The boot loader protocol expects 9600 baud, 8 data bits, even parity and one stop
            // bit; the wrapper passes this to the network port.
            line.Configure(LineSettings{9600, 8, Parity::Even, StopBits::One});
            MSP_BootLoader loader;
            Printer printer;
            loader.SetPortHandle(&line);
            loader.SetNotifyWindow(&printer);
            loader.SetFileName(file);

            // The clock covers entry, erase, load and verify, but not the application start below.
            const auto start = std::chrono::steady_clock::now();
            // Each step runs only if the one before returned 0, so the first failure skips the
            // rest, verify included; its reason is in LastError().
            bool ok = loader.EnterBootLoader() == 0 && loader.EraseFlash() == 0 &&
                      loader.LoadFlash() == 0;
            loader.SetVerifyMode(1);
            ok = ok && loader.VerifyFlash() == 0;
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Runs whether or not the steps succeeded, so the chip leaves its boot loader either
            // way.
            loader.StartApplication();
            if (!ok) {
                std::cerr << "program-and-verify failed: " << loader.LastError() << "\n";
                status = 1;
            } else {
                const uint64_t bytes = line.written + line.read;
                // Eleven bits a byte: start, eight data, parity, stop. For example, 44000 bytes
                // need 44000 × 11 / 9600 ≈ 50.4 s. A ratio near 1 means the line's speed bounds
                // the run.
                const double lineSeconds = static_cast<double>(bytes) * 11.0 / 9600.0;
                std::printf("image              %zu bytes (TI-TXT, 16 bytes a line)\n", kImageSize);
                std::printf("bytes exchanged    %llu (%llu sent, %llu received)\n",
                            static_cast<unsigned long long>(bytes),
                            static_cast<unsigned long long>(line.written),
                            static_cast<unsigned long long>(line.read));
                std::printf("line time          %.2f s at 9600 baud, 11 bits a byte\n",
                            lineSeconds);
                std::printf("wall time          %.2f s (enter, erase, load, verify)\n", wall);
                std::printf("ratio              %.3f\n", wall / lineSeconds);
            }
        }
    }
    // The temporary image is removed whether or not the run failed.
    std::filesystem::remove(file);
    // Stop comes before join, so Run on the serving thread can return.
    server.Stop();
    serving.join();
    return status;
}
