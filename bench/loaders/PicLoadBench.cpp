// Loads a 32 KB Intel HEX image into the simulated I/O coprocessor through the device's
// pass-through at 38400 baud, in real time: the wireless I/O client is served on a loopback
// RFC 2217 port, as kestrune-devsim serves it, and the loader reaches it through the network
// serial port. Prints, for the streaming and verify phase, the wall time, the bytes exchanged,
// the time those bytes need on the line (10 bits each at 38400 baud) and the ratio of the two;
// and the wall time of the whole sequence (revision, command, pass-through, load, break,
// revision).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "device/CISMDevice.h"
#include "link/Profile.h"
#include "link/transport/TransportFactory.h"
#include "loaders/pic/PicLoaderJobs.h"
#include "sim/DevSimServer.h"
#include "sim/coproc/Coprocessor.h"
#include "sim/coproc/PicFirmwareImage.h"
#include "sim/device/Device.h"

namespace {

using namespace kestrune;
using WallClock = std::chrono::steady_clock;

// Counts the bytes that cross the line in either direction.
class CountingTransport final : public SerialTransport {
public:
    CountingTransport(std::unique_ptr<SerialTransport> inner, uint64_t& written, uint64_t& read)
        : inner_(std::move(inner)), written_(written), read_(read) {}
    const std::string& Name() const override { return inner_->Name(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool Configure(const LineSettings& s) override { return inner_->Configure(s); }
    LineSettings Settings() const override { return inner_->Settings(); }
    bool Write(const uint8_t* data, size_t count) override {
        written_ += count;
        return inner_->Write(data, count);
    }
    bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
        const bool ok = inner_->Read(buffer, capacity, count);
        read_ += count;
        return ok;
    }
    size_t QueuedInput() override { return inner_->QueuedInput(); }
    size_t WaitForInput(size_t count, uint32_t timeoutMs) override {
        return inner_->WaitForInput(count, timeoutMs);
    }
    void Purge(bool transmit, bool receive) override { inner_->Purge(transmit, receive); }
    bool SetBreak(bool on) override { return inner_->SetBreak(on); }
    bool SetDtr(bool on) override { return inner_->SetDtr(on); }
    bool SetRts(bool on) override { return inner_->SetRts(on); }

private:
    std::unique_ptr<SerialTransport> inner_;
    uint64_t& written_;
    uint64_t& read_;
};

// Prints the status list and marks the streaming phase: from "Loading Flash..." to the verify
// verdict, with the byte counts at both ends.
class PhaseStatus final : public StatusLine {
public:
    PhaseStatus(const uint64_t& written, const uint64_t& read) : written_(written), read_(read) {}
    void SetStatus(const std::string& text) override {
        std::cout << text << "\n" << std::flush;
        if (text == PicLoaderJobs::kLoadingFlash) {
            start = WallClock::now();
            bytesAtStart = written_ + read_;
        } else if (text == PicLoaderJobs::kVerifiedOk ||
                   text == PicLoaderJobs::kVerifyFailedStatus) {
            end = WallClock::now();
            bytesAtEnd = written_ + read_;
        }
    }
    WallClock::time_point start, end;
    uint64_t bytesAtStart = 0, bytesAtEnd = 0;

private:
    const uint64_t& written_;
    const uint64_t& read_;
};

class NoMessages final : public MessageBoxes {
public:
    Answer Show(const std::string& text, const std::string&, Buttons, Icon) override {
        std::cerr << "message: " << text << "\n";
        return Answer::Ok;
    }
};

}  // namespace

int main() {
    constexpr size_t kImageSize = 32768;
    sim::DeviceConfig config = sim::DefaultDeviceConfig(3);
    auto device = std::make_shared<sim::Device>(config);
    auto coprocessor = std::make_shared<sim::Coprocessor>(sim::CoprocConfigFrom(config.io));
    device->AttachDeviceSide(coprocessor);
    device->AttachIoClient(coprocessor);
    sim::ServedDevice served;
    served.peer = device;
    sim::DevSimServer server({served});
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "cannot serve the simulated device: " << error << "\n";
        return 1;
    }
    std::thread serving([&server] { server.Run(); });

    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrune_pic_bench_" + std::to_string(::getpid()) + ".hex");
    std::ofstream(file, std::ios::binary) << sim::PicFirmwareHex("7730617-009", 0, kImageSize);

    uint64_t written = 0, read = 0;
    MemoryProfile profile;
    profile.WriteProfileString("Settings", "Port", server.Urls().front());
    profile.WriteProfileString("Settings", "CommSettings",
                               "1 " + std::to_string(config.maintBaud) + " 8 0 0");
    PhaseStatus status(written, read);
    NoMessages messages;
    int result = 1;
    double whole = 0;
    {
        CISMDevice model(DeviceServices{
            SystemClock::Instance(), profile, status, messages, [&](const std::string& name) {
                OpenOutcome opened = OpenSerialTransport(name);
                if (opened.transport)
                    opened.transport = std::make_unique<CountingTransport>(
                        std::move(opened.transport), written, read);
                return opened;
            }});
        PicLoaderJobs jobs(model, status, messages);
        const auto start = WallClock::now();
        result = jobs.StartDownload(file.string());
        whole = std::chrono::duration<double>(WallClock::now() - start).count();
        if (result == 0) {
            const double wall = std::chrono::duration<double>(status.end - status.start).count();
            const uint64_t bytes = status.bytesAtEnd - status.bytesAtStart;
            const double lineSeconds = static_cast<double>(bytes) * 10.0 / 38400.0;
            std::printf("image              %zu bytes, %zu lines (Intel HEX, 16 bytes a record)\n",
                        kImageSize, jobs.Image().LineCount());
            std::printf("bytes exchanged    %llu while streaming and verifying\n",
                        static_cast<unsigned long long>(bytes));
            std::printf("line time          %.2f s at 38400 baud, 10 bits a byte\n", lineSeconds);
            std::printf("wall time          %.2f s (stream, verify)\n", wall);
            std::printf("ratio              %.3f\n", wall / lineSeconds);
            std::printf("whole sequence     %.2f s\n", whole);
        } else {
            std::cerr << "load failed: " << result << "\n";
        }
    }
    std::filesystem::remove(file);
    server.Stop();
    serving.join();
    return result == 0 ? 0 : 1;
}
