#include "sim/DevSimServer.h"

#include <algorithm>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "link/transport/Clock.h"
#include "link/transport/RegularFile.h"
#include "link/transport/Sockets.h"

namespace kestrune::sim {

namespace {

constexpr int kPtyPollMs = 5;
// A wake from a timer comes up to a few tenths of a millisecond late on a busy or virtual
// machine. The lone byte a host waits for is handed on at its time: the wait for it ends this
// much early and the rest is spun.
constexpr long long kPunctualMarginUs = 500;
constexpr size_t kPtyBacklogLimit = 64 * 1024;

std::string SystemError(const std::string& what) {
    return what + ": " + net::ErrorText(net::LastError());
}

}  // namespace

struct DevSimServer::Slot {
    ServedDevice config;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<std::ofstream> transcriptFile;
    std::unique_ptr<Transcript> transcript;
    SocketHandle listenFd = kNoSocket;
    uint16_t port = 0;
    SocketHandle clientFd = kNoSocket;
    std::unique_ptr<Rfc2217Session> session;
    std::unique_ptr<PtyPort> pty;
    LineSettings ptySettings;
    std::string ptyOut;
};

DevSimServer::DevSimServer(std::vector<ServedDevice> devices) : devices_(std::move(devices)) {}

DevSimServer::~DevSimServer() {
    for (auto& slot : slots_) {
        CloseClient(*slot);
        net::CloseSocket(slot->listenFd);
    }
}

uint64_t DevSimServer::NowUs() const {
    return SystemClock::Instance().NowUs() - originUs_;
}

bool DevSimServer::Start(std::string& error) {
    if (!net::Startup(error))
        return false;
    if (!wake_.Valid()) {
        error = SystemError("cannot create a pipe");
        return false;
    }
    originUs_ = SystemClock::Instance().NowUs();
    for (size_t i = 0; i < devices_.size(); ++i) {
        const ServedDevice& device = devices_[i];
        auto slot = std::make_unique<Slot>();
        slot->config = device;
        slot->line = std::make_unique<SimLine>(*device.peer, 0);
        slot->line->SetLatencyUs(device.latencyUs);
        slot->line->SetFaults(device.faults);
        const std::string which = "device " + std::to_string(i + 1) + ": ";
        if (!device.transcriptPath.empty()) {
            // A transcript grows as the bytes pass, so it cannot be written whole; but like
            // every file written here it replaces only a regular file, never a link, device
            // or FIFO of that name.
            std::string why;
            if (!IsRegularFileTarget(device.transcriptPath, why)) {
                error = which + "cannot write the transcript: " + why;
                return false;
            }
            slot->transcriptFile =
                std::make_unique<std::ofstream>(device.transcriptPath, std::ios::trunc);
            if (!*slot->transcriptFile) {
                error = which + "cannot write the transcript " + device.transcriptPath;
                return false;
            }
            slot->transcript = std::make_unique<Transcript>(*slot->transcriptFile);
            slot->line->SetTranscript(slot->transcript.get());
        }

        slot->listenFd = net::OpenSocket(AF_INET, SOCK_STREAM, 0);
        if (slot->listenFd == kNoSocket) {
            error = which + SystemError("cannot create a socket");
            return false;
        }
#ifndef _WIN32
        // (On Windows this option would let another program take the port from us.)
        int yes = 1;
        setsockopt(slot->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(device.listenPort);
        if (inet_pton(AF_INET, device.listenHost.c_str(), &address.sin_addr) != 1) {
            error = which + "not an address: " + device.listenHost;
            return false;
        }
        if (::bind(slot->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = which + SystemError("cannot listen on " + device.listenHost + ":" +
                                        std::to_string(device.listenPort));
            return false;
        }
        if (::listen(slot->listenFd, 4) != 0) {
            error = which + SystemError("cannot listen");
            return false;
        }
        net::AddressLength length = sizeof address;
        getsockname(slot->listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        slot->port = ntohs(address.sin_port);

        if (!device.ptyLink.empty()) {
            std::string ptyError;
            slot->pty = PtyPort::Open(device.ptyLink, ptyError);
            if (!slot->pty) {
                error = which + ptyError;
                return false;
            }
            slot->pty->SettingsNow(slot->ptySettings);
            slot->line->SetHostSettings(slot->ptySettings, 0);
        }
        slots_.push_back(std::move(slot));
    }
    return true;
}

std::vector<std::string> DevSimServer::Urls() const {
    std::vector<std::string> urls;
    for (const auto& slot : slots_)
        urls.push_back("rfc2217://" + slot->config.listenHost + ":" + std::to_string(slot->port));
    return urls;
}

const SimLine& DevSimServer::Line(size_t index) const {
    return *slots_.at(index)->line;
}

std::vector<std::string> DevSimServer::PtyDescriptions() const {
    std::vector<std::string> texts;
    for (const auto& slot : slots_) {
        if (slot->pty)
            texts.push_back(slot->pty->Link() + " -> " + slot->pty->SlavePath());
    }
    return texts;
}

SimLine& DevSimServer::Line(size_t index) {
    return *slots_.at(index)->line;
}

void DevSimServer::Stop() {
    wake_.Signal();
}

void DevSimServer::CloseClient(Slot& slot) {
    net::CloseSocket(slot.clientFd);
    slot.clientFd = kNoSocket;
    slot.session.reset();
    if (slot.pty)
        slot.pty->Reserve(false);
}

void DevSimServer::Note(Slot& slot, uint64_t nowUs, const std::string& text) {
    if (slot.transcript)
        slot.transcript->Event(nowUs, text);
}

void DevSimServer::Accept(Slot& slot, uint64_t nowUs) {
    while (true) {
        SocketHandle fd = net::AcceptConnection(slot.listenFd);
        if (fd == kNoSocket)
            return;
        if (slot.clientFd != kNoSocket) {
            // A client that has just hung up may not have been noticed yet: read it first.
            ReadClient(slot, nowUs);
        }
        if (slot.clientFd != kNoSocket) {
            net::CloseSocket(fd);  // one client at a time
            Note(slot, nowUs, "network client refused: another network client has the device");
            continue;
        }
        if (slot.pty && slot.pty->InUse()) {
            net::CloseSocket(fd);  // nor a network client while a program has the pseudo-terminal
            Note(slot, nowUs, "network client refused: the pseudo-terminal is in use");
            continue;
        }
        net::SetNoDelay(fd);
        slot.clientFd = fd;
        if (slot.pty)
            slot.pty->Reserve(true);
        slot.line->AdvanceTo(nowUs);
        // Whatever arrived while nobody was connected is gone.
        std::vector<uint8_t> stale(4096);
        while (slot.line->HostRead(stale.data(), stale.size(), nowUs) > 0) {
        }
        slot.session = std::make_unique<Rfc2217Session>(*slot.line);
        slot.session->Start();
        FlushClient(slot);
    }
}

void DevSimServer::ReadClient(Slot& slot, uint64_t nowUs) {
    uint8_t buffer[4096];
    while (slot.clientFd != kNoSocket) {
        // No more than the line's transmitter takes: a client that sends faster than the line
        // carries is held back by the connection's own flow control, as a device server does,
        // and the server's memory stays bounded.
        const size_t room = std::min(sizeof buffer, slot.line->HostTransmitRoom(nowUs));
        if (room == 0)
            return;
        long n = net::Receive(slot.clientFd, buffer, room);
        if (n > 0) {
            slot.session->Receive(buffer, static_cast<size_t>(n), nowUs);
            continue;
        }
        if (n < 0 && (net::WouldBlock(net::LastError()) || net::Interrupted(net::LastError())))
            return;
        CloseClient(slot);  // the client went away (n == 0) or the connection failed
    }
}

void DevSimServer::FlushClient(Slot& slot) {
    if (slot.clientFd == kNoSocket || !slot.session)
        return;
    std::vector<uint8_t>& out = slot.session->Output();
    while (!out.empty()) {
        long n = net::Send(slot.clientFd, out.data(), out.size());
        if (n > 0) {
            out.erase(out.begin(), out.begin() + n);
            continue;
        }
        if (n < 0 && (net::WouldBlock(net::LastError()) || net::Interrupted(net::LastError())))
            return;
        CloseClient(slot);
        return;
    }
}

void DevSimServer::ReadPty(Slot& slot, uint64_t nowUs) {
    uint8_t buffer[4096];
    while (true) {
        const size_t room = slot.session
                                ? sizeof buffer
                                : std::min(sizeof buffer, slot.line->HostTransmitRoom(nowUs));
        if (room == 0)
            return;
        long n = slot.pty->ReadMaster(buffer, room);
        if (n <= 0)
            return;
        if (slot.session) {
            // One client at a time: the network client came first.
            Note(slot, nowUs,
                 "pseudo-terminal input of " + std::to_string(n) +
                     " bytes dropped: a network client has the device");
            continue;
        }
        slot.line->HostWrite(buffer, static_cast<size_t>(n), nowUs);
    }
}

void DevSimServer::FlushPty(Slot& slot) {
    while (!slot.ptyOut.empty()) {
        long n = slot.pty->WriteMaster(slot.ptyOut.data(), slot.ptyOut.size());
        if (n <= 0)
            break;
        slot.ptyOut.erase(0, static_cast<size_t>(n));
    }
    // Nobody reads the slave: drop the oldest, as a UART's receiver overruns.
    if (slot.ptyOut.size() > kPtyBacklogLimit)
        slot.ptyOut.erase(0, slot.ptyOut.size() - kPtyBacklogLimit);
}

void DevSimServer::ServeLine(Slot& slot, uint64_t nowUs) {
    if (slot.pty) {
        LineSettings settings;
        if (slot.pty->SettingsNow(settings) && !(settings == slot.ptySettings)) {
            slot.ptySettings = settings;
            slot.line->SetHostSettings(settings, nowUs);
        }
    }
    slot.line->AdvanceTo(nowUs);
    uint8_t buffer[4096];
    size_t n;
    while ((n = slot.line->HostRead(buffer, sizeof buffer, nowUs)) > 0) {
        if (slot.session)
            slot.session->SendData(buffer, n);
        if (slot.pty && !slot.session)
            slot.ptyOut.append(reinterpret_cast<const char*>(buffer), n);
    }
    FlushClient(slot);
    if (slot.pty)
        FlushPty(slot);
    if (slot.line->Dropped()) {
        CloseClient(slot);
        slot.line->Reconnect();
    }
}

int DevSimServer::Run() {
#ifdef __linux__
    // Wake when a byte is due, not up to the default 50 us later.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    std::vector<pollfd> fds;
    while (true) {
        uint64_t now = NowUs();
        for (auto& slot : slots_)
            ServeLine(*slot, now);

        // The wait ends when the line's next event is due, to the microsecond: a character or
        // an answer is handed on when the line has it, not at the next whole millisecond.
        long long timeoutUs = -1;
        uint64_t punctualUs = SerialPeer::kNever;
        for (auto& slot : slots_) {
            uint64_t next = slot->line->NextEventUs();
            if (next != SerialPeer::kNever && next == slot->line->LoneArrivalAtHostUs())
                punctualUs = std::min(punctualUs, next);
            if (next != SerialPeer::kNever) {
                const uint64_t waitUs = std::min<uint64_t>(next > now ? next - now : 0, 60'000'000);
                const auto us = static_cast<long long>(waitUs);
                timeoutUs = timeoutUs < 0 ? us : std::min(timeoutUs, us);
            }
            if (slot->pty) {
                const long long ptyUs = kPtyPollMs * 1000LL;
                timeoutUs = timeoutUs < 0 ? ptyUs : std::min(timeoutUs, ptyUs);
            }
        }

        const bool punctual =
            punctualUs != SerialPeer::kNever && timeoutUs >= 0 &&
            static_cast<long long>(punctualUs) - static_cast<long long>(now) <= timeoutUs;
        if (punctual)
            timeoutUs = std::max(0LL, timeoutUs - kPunctualMarginUs);

        fds.clear();
        fds.push_back({wake_.PollFd(), POLLIN, 0});
        for (auto& slot : slots_) {
            fds.push_back({slot->listenFd, POLLIN, 0});
            // While the line's transmitter is full, the client is not read (a hang-up still
            // shows).
            short clientEvents = slot->line->HostTransmitRoom(now) > 0 ? POLLIN : 0;
            if (slot->session && !slot->session->Output().empty())
                clientEvents |= POLLOUT;
            fds.push_back({slot->clientFd, clientEvents, 0});
            short ptyEvents = POLLIN;
            if (!slot->ptyOut.empty())
                ptyEvents |= POLLOUT;
            // (Windows has no pseudo-terminals: there pty is always empty.)
            fds.push_back({slot->pty ? static_cast<SocketHandle>(slot->pty->MasterFd()) : kNoSocket,
                           ptyEvents, 0});
        }
        int ready = net::PollMicroseconds(fds.data(), fds.size(), timeoutUs);
        if (ready < 0 && !net::Interrupted(net::LastError()))
            return 1;
        if (fds[0].revents & POLLIN)
            return 0;
        if (ready == 0 && punctual) {
            while (NowUs() < punctualUs) {
                // spins: the byte is due within the margin
            }
        }

        now = NowUs();
        for (size_t i = 0; i < slots_.size(); ++i) {
            Slot& slot = *slots_[i];
            const pollfd* mine = &fds[1 + 3 * i];
            // The old client first, so that a hang-up and a new connection seen together let
            // the new client in.
            if (mine[1].fd != kNoSocket && slot.clientFd == mine[1].fd &&
                (mine[1].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadClient(slot, now);
            if (mine[0].revents & POLLIN)
                Accept(slot, now);
            if (mine[2].fd != kNoSocket && (mine[2].revents & POLLIN))
                ReadPty(slot, now);
        }
    }
}

}  // namespace kestrune::sim
