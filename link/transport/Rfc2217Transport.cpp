/*
 * An RFC 2217 serial line reached over a telnet TCP connection. A background I/O thread (IoLoop)
 * and the calling threads share the socket. Output is appended to out_ and sent by whichever
 * thread holds outMutex_, and the running totals queuedTotal_ and sentTotal_ let Write wait for
 * its own bytes. Input passes through the telnet decoder: negotiation is answered by Negotiator
 * and plain data is queued in rx_ under rxMutex_. A caller in WaitForInput may poll the socket
 * itself, and the I/O thread then leaves input alone. Fail wakes every waiter, and Close also
 * joins the thread before closing the socket.
 */
#include "link/transport/Rfc2217Transport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "link/transport/ComPortOption.h"
#include "link/transport/Sockets.h"

namespace kestrune {

namespace {

using namespace telnet;
using namespace comport;
using Steady = std::chrono::steady_clock;

// Received data kept before the I/O thread stops reading and lets TCP hold the server back.
constexpr size_t kReceiveQueueLimit = 1 << 20;
// The I/O thread leaves receiving to callers until none has waited on the socket for this
// long, and looks this often whether one still does.
constexpr int kCallerReceivesPollMs = 100;
// A caller blocked on the socket looks this often whether the connection has failed.
constexpr int kCallerPollSliceMs = 50;

// This is passed to the options table as whether an option is supported. Only these three are
// taken up, and any other option the server proposes is declined.
bool IsKnownOption(uint8_t option) {
    return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
}

OpenOutcome Failure(OpenError error, std::string detail) {
    OpenOutcome out;
    out.error = error;
    out.detail = std::move(detail);
    return out;
}

// Connects to host:port, trying every address within timeoutMs together. Returns the
// connected non-blocking socket, or kNoSocket with detail set.
SocketHandle Connect(const std::string& host, const std::string& port, uint32_t timeoutMs,
                     std::string& detail) {
    // On failure Startup fills detail itself.
    if (!net::Startup(detail))
        return kNoSocket;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc == EAI_NONAME || rc == EAI_FAMILY) {
        // AI_ADDRCONFIG hides loopback addresses on a machine whose only interface is lo.
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    }
    if (rc != 0) {
        detail = host + ": " + ::gai_strerror(rc);
        return kNoSocket;
    }
    // A single deadline covers every address. If the first address uses up the whole timeout, the
    // loop stops there and detail holds that address's error.
    Deadline deadline(timeoutMs);
    SocketHandle sock = kNoSocket;
    detail = "no address";
    for (addrinfo* ai = list; ai && sock == kNoSocket; ai = ai->ai_next) {
        SocketHandle s = net::OpenSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == kNoSocket) {
            detail = net::ErrorText(net::LastError());
            continue;
        }
        int err = 0;
        if (::connect(s, ai->ai_addr, static_cast<net::AddressLength>(ai->ai_addrlen)) != 0) {
            err = net::LastError();
            if (net::ConnectPending(err)) {
                pollfd p{s, POLLOUT, 0};
                int r;
                do {
                    // An interrupted poll is retried with only the time that remains.
                    r = net::Poll(&p, 1, deadline.RemainingMs());
                } while (r < 0 && net::Interrupted(net::LastError()));
                // A return of 0 is a timeout. Anything else, including a poll error that is not
                // EINTR, is settled by reading the socket's pending error.
                if (r == 0)
                    err = net::TimedOutError();
                else
                    err = net::ConnectResult(s);
            }
        }
        if (err == 0) {
            sock = s;
        } else {
            detail = net::ErrorText(err);
            net::CloseSocket(s);
            if (deadline.Passed())
                break;
        }
    }
    ::freeaddrinfo(list);
    return sock;
}

}  // namespace

// Answers the server's option negotiation (RFC 854 rules, without loops: a request is
// answered only when it changes the option's state). Runs with rxMutex_ held.
class Rfc2217Transport::Negotiator final : public Decoder::Handler {
public:
    Negotiator(Rfc2217Transport& t, std::vector<uint8_t>& replies) : t_(t), replies_(replies) {}

    // The server's DO or DONT for the com-port option answers the WILL sent from OpenLine. DONT is
    // kept as a refusal, which OpenLine and Configure both check.
    void OnNegotiation(uint8_t verb, uint8_t option) override {
        t_.options_.Answer(replies_, verb, option, IsKnownOption(option));
        if (option == kOptComPort && (verb == kDo || verb == kDont)) {
            t_.comPortAnswered_ = true;
            t_.comPortRefused_ = verb == kDont;
        }
    }

    // The server's answers to our com-port commands (codes 101 to 112) and its notifications
    // of line and modem state are not needed by anything above the line.
    void OnSubnegotiation(const std::vector<uint8_t>&) override {}

private:
    Rfc2217Transport& t_;
    std::vector<uint8_t>& replies_;
};

bool Rfc2217Transport::ParseName(const std::string& portName, std::string& host,
                                 std::string& port) {
    static const std::string kPrefix = "rfc2217://";
    if (portName.size() < kPrefix.size())
        return false;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(portName[i])) != kPrefix[i])
            return false;
    }
    std::string rest = portName.substr(kPrefix.size());
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        portText = rest.substr(close + 2);
    } else {
        auto colon = rest.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return false;  // an IPv6 address needs brackets
    }
    if (host.empty() || portText.empty() || portText.size() > 5)
        return false;
    for (char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']')
            return false;
    }
    if (!std::all_of(portText.begin(), portText.end(),
                     [](unsigned char c) { return std::isdigit(c); }))
        return false;
    // The port has at most five digits, so stoul cannot overflow. The result is written back
    // without leading zeros: "02217" becomes "2217".
    unsigned long n = std::stoul(portText);
    if (n < 1 || n > 65535)
        return false;
    port = std::to_string(n);
    return true;
}

OpenOutcome Rfc2217Transport::Open(const std::string& portName) {
    return Open(portName, Timing{});
}

OpenOutcome Rfc2217Transport::Open(const std::string& portName, const Timing& timing) {
    return OpenLine(portName, timing, true);
}

bool Rfc2217Transport::Probe(const std::string& portName, const Timing& timing, std::string& why) {
    // Probe checks that a server answers as an RFC 2217 line without sending line settings, and
    // closes the connection again at once.
    OpenOutcome outcome = OpenLine(portName, timing, false);
    if (!outcome.transport) {
        why = outcome.detail;
        return false;
    }
    outcome.transport->Close();
    return true;
}

OpenOutcome Rfc2217Transport::OpenLine(const std::string& portName, const Timing& timing,
                                       bool applySettings) {
    std::string host, port;
    if (!ParseName(portName, host, port))
        return Failure(OpenError::BadName,
                       portName + ": expected rfc2217://host:port (IPv6 addresses in brackets)");
    std::string why;
    SocketHandle sock = Connect(host, port, timing.connectMs, why);
    if (sock == kNoSocket)
        return Failure(OpenError::Unreachable, portName + ": " + why);
    net::SetNoDelay(sock);

    std::unique_ptr<Rfc2217Transport> t(new Rfc2217Transport(portName, sock, timing));
    // The three wake pipes need descriptors, so a pipe that could not be made is reported as
    // running out of them.
    if (!t->wake_.Valid() || !t->kick_.Valid() || !t->rxArrived_.Valid()) {
        t->Close();
        return Failure(OpenError::Refused, portName + ": " + std::strerror(EMFILE));
    }
    std::vector<uint8_t> hello;
    {
        // options_ is also changed by Negotiator while rxMutex_ is held, so the requests are built
        // under the same lock.
        std::lock_guard lock(t->rxMutex_);
        for (uint8_t opt : {kOptBinary, kOptSuppressGoAhead}) {
            t->options_.Request(hello, kWill, opt);
            t->options_.Request(hello, kDo, opt);
        }
        t->options_.Request(hello, kWill, kOptComPort);
    }
    // QueueOutput sends what the socket takes at once, and kick_ hands any rest to the I/O thread
    // started on the line above.
    t->io_ = std::thread(&Rfc2217Transport::IoLoop, t.get());
    t->QueueOutput(hello);

    // A short wait for the server to take up the com-port option. A server that stays
    // silent is used anyway: the commands are sent and nothing waits for their answers.
    bool refused = false;
    {
        std::unique_lock lock(t->rxMutex_);
        // This waits at most negotiationMs. The condition is checked again after each notify from
        // ReceiveNow or Fail.
        t->rxChanged_.wait_for(lock, std::chrono::milliseconds(timing.negotiationMs),
                               [&] { return t->comPortAnswered_ || t->failed_.load(); });
        refused = t->comPortRefused_;
    }
    if (t->failed_.load()) {
        // A device server that takes the connection and drops it at once serves another
        // client on that port (ser2net and the simulator both do this).
        t->Close();
        return Failure(OpenError::Busy,
                       portName +
                           ": in use by another program (the server refused a second "
                           "connection)");
    }
    if (refused) {
        t->Close();
        return Failure(OpenError::Refused,
                       portName + ": the server does not offer serial port control");
    }
    // The default settings are sent only when opening for use. failed_ tells a lost connection
    // apart from a server that refused serial control.
    if (applySettings && !t->Configure(LineSettings{})) {
        bool lost = t->failed_.load();
        t->Close();
        if (lost)
            return Failure(OpenError::Unreachable, portName + ": connection lost");
        return Failure(OpenError::Refused,
                       portName + ": the server does not offer serial port control");
    }
    OpenOutcome out;
    out.transport = std::move(t);
    return out;
}

Rfc2217Transport::Rfc2217Transport(std::string name, SocketHandle sock, const Timing& timing)
    : name_(std::move(name)), sock_(sock), timing_(timing) {}

Rfc2217Transport::~Rfc2217Transport() {
    Close();
}

// Each empty lock/unlock pair makes sure a waiter that has just checked its condition is already
// waiting, so the notify cannot be lost. The exclusive life_ then waits until no call holds it
// shared. socketClosed_ keeps the destructor's second Close from closing the socket again.
void Rfc2217Transport::Close() {
    open_.store(false);
    stop_.store(true);
    wake_.Signal();
    { std::lock_guard lock(rxMutex_); }
    rxChanged_.notify_all();
    { std::lock_guard lock(outMutex_); }
    outChanged_.notify_all();
    std::unique_lock life(life_);
    if (io_.joinable())
        io_.join();
    if (!socketClosed_) {
        socketClosed_ = true;
        net::CloseSocket(sock_);
    }
}

// Fail leaves the socket open for Close to release. It uses the same lock-then-notify pattern as
// Close, and kick_ also wakes the I/O thread's poll.
void Rfc2217Transport::Fail() {
    failed_.store(true);
    wake_.Signal();  // a caller blocked on the socket returns, and so does the I/O thread
    { std::lock_guard lock(rxMutex_); }
    rxChanged_.notify_all();
    { std::lock_guard lock(outMutex_); }
    outChanged_.notify_all();
    kick_.Signal();
}

// Each pass first chooses what to watch on the socket. Input is left out while a caller receives,
// or did so less than 100 ms ago, and then the poll returns every 100 ms to look again. Input is
// also left out while 1 MiB is queued, so TCP holds the server back. Otherwise the poll waits
// until kick_ or wake_ is signalled.
void Rfc2217Transport::IoLoop() {
    while (!stop_.load() && !failed_.load()) {
        bool wantOut, wantIn, callerReceives;
        {
            std::lock_guard lock(outMutex_);
            wantOut = outHead_ < out_.size();
        }
        {
            std::lock_guard lock(rxMutex_);
            callerReceives =
                callerReceives_ ||
                Steady::now() - callerWaitedAt_ < std::chrono::milliseconds(kCallerReceivesPollMs);
            wantIn = !callerReceives && rx_.size() - rxHead_ < kReceiveQueueLimit;
        }
        pollfd fds[3] = {
            {sock_, static_cast<short>((wantIn ? POLLIN : 0) | (wantOut ? POLLOUT : 0)), 0},
            {wake_.PollFd(), POLLIN, 0},
            {kick_.PollFd(), POLLIN, 0}};
        int r = net::Poll(fds, 3, callerReceives ? kCallerReceivesPollMs : -1);
        if (r < 0) {
            if (net::Interrupted(net::LastError()))
                continue;
            Fail();
            break;
        }
        if (stop_.load())
            break;
        // kick_ only wakes the loop. It is emptied so that the next poll can block again.
        if (fds[2].revents & POLLIN)
            kick_.Drain();
        if (fds[0].revents & POLLOUT) {
            bool broken;
            {
                std::lock_guard lock(outMutex_);
                broken = !SendSomeLocked();
            }
            if (broken) {
                Fail();
                break;
            }
        }
        // A hangup or error is passed to ReceiveNow, where recv returns 0 or an error and the
        // connection is failed.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            ReceiveNow();
    }
}

// The buffer is reused once every queued byte has been taken. It reads 4096-byte chunks until the
// socket would block, a chunk comes back short or the limit is reached. The limit is checked
// before each read, so the queue can end up to one chunk over it. Telnet commands are stripped by
// decoder_, and negotiation replies collect in replies. It returns false when the server hangs up
// or recv fails.
bool Rfc2217Transport::ReceiveLocked(std::vector<uint8_t>& replies) {
    uint8_t buf[4096];
    if (rxHead_ == rx_.size()) {
        rx_.clear();
        rxHead_ = 0;
    }
    while (rx_.size() - rxHead_ < kReceiveQueueLimit) {
        long n = net::Receive(sock_, buf, sizeof buf);
        if (n < 0 && net::Interrupted(net::LastError()))
            continue;
        if (n < 0 && net::WouldBlock(net::LastError()))
            return true;
        if (n <= 0)
            return false;  // the server hung up, or the connection failed
        decoded_.clear();
        Negotiator negotiator(*this, replies);
        decoder_.Feed(buf, static_cast<size_t>(n), decoded_, negotiator);
        rx_.insert(rx_.end(), decoded_.begin(), decoded_.end());
        // The bytes left the socket before the caller blocked on it could see them.
        if (callerReceives_)
            rxArrived_.Signal();
        if (static_cast<size_t>(n) < sizeof buf)
            break;  // the socket had no more; what comes next is for the next look
    }
    return true;
}

// The replies are queued only after rxMutex_ is released. QueueOutput may call Fail, which locks
// rxMutex_ again. Once the connection has failed, reading is skipped.
void Rfc2217Transport::ReceiveNow() {
    std::vector<uint8_t> replies;
    bool alive;
    {
        std::lock_guard lock(rxMutex_);
        alive = failed_.load() || ReceiveLocked(replies);
    }
    rxChanged_.notify_all();
    if (!replies.empty())
        QueueOutput(replies);
    if (!alive)
        Fail();
}

// It sends until the socket would block. sentTotal_ only grows, and Write compares it with its end
// mark. A send that returns 0 or a hard error gives false, and any progress wakes Write through
// outChanged_.
bool Rfc2217Transport::SendSomeLocked() {
    bool progressed = false;
    bool ok = true;
    while (outHead_ < out_.size()) {
        long n = net::Send(sock_, out_.data() + outHead_, out_.size() - outHead_);
        if (n > 0) {
            outHead_ += static_cast<size_t>(n);
            sentTotal_ += static_cast<uint64_t>(n);
            progressed = true;
            continue;
        }
        if (n < 0 && net::Interrupted(net::LastError()))
            continue;
        if (n < 0 && net::WouldBlock(net::LastError()))
            break;
        ok = false;
        break;
    }
    if (outHead_ == out_.size()) {
        out_.clear();
        outHead_ = 0;
    }
    if (progressed)
        outChanged_.notify_all();
    return ok;
}

// The returned total is the sentTotal_ value at which these bytes have all gone. For example, with
// 100 bytes queued before, 50 more give 150, and Write waits until sentTotal_ is at least 150.
uint64_t Rfc2217Transport::QueueOutput(const std::vector<uint8_t>& bytes) {
    bool leftover, broken;
    uint64_t end;
    {
        std::lock_guard lock(outMutex_);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        queuedTotal_ += bytes.size();
        end = queuedTotal_;
        broken = !SendSomeLocked();
        leftover = outHead_ < out_.size();
    }
    if (broken)
        Fail();
    else if (leftover)
        kick_.Signal();  // the I/O thread sends the rest as the socket takes it
    return end;
}

bool Rfc2217Transport::SendComPortCommand(uint8_t code, const std::vector<uint8_t>& payload) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    // The body is the command code followed by its payload, sent as one com-port subnegotiation.
    std::vector<uint8_t> body(1 + payload.size());
    body[0] = code;
    std::copy(payload.begin(), payload.end(), body.begin() + 1);
    std::vector<uint8_t> bytes;
    AppendSubnegotiation(bytes, kOptComPort, body);
    QueueOutput(bytes);
    return !failed_.load();
}

// Bad data bits or a zero rate are refused before anything is sent. The four commands go out in
// one queue, and the server's answers are not awaited. settings_ is updated only when the
// connection is still up afterwards.
bool Rfc2217Transport::Configure(const LineSettings& s) {
    if (s.dataBits < 5 || s.dataBits > 8 || s.baudRate == 0)
        return false;
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    {
        std::lock_guard lock(rxMutex_);
        if (comPortRefused_)
            return false;
    }
    // Holding settingsMutex_ while sending keeps concurrent calls in order, so settings_ matches
    // the last set that was queued.
    std::lock_guard settingsLock(settingsMutex_);
    const uint32_t b = s.baudRate;
    std::vector<uint8_t> bytes;
    // The rate is sent most significant byte first. For example, 115200 = 0x0001C200 goes out as
    // 00 01 C2 00.
    AppendSubnegotiation(
        bytes, kOptComPort,
        {kSetBaudRate, static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
         static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)});
    AppendSubnegotiation(bytes, kOptComPort, {kSetDataSize, s.dataBits});
    AppendSubnegotiation(bytes, kOptComPort, {kSetParity, ParityCode(s.parity)});
    AppendSubnegotiation(bytes, kOptComPort,
                         {kSetStopSize, static_cast<uint8_t>(s.stopBits == StopBits::Two ? 2 : 1)});
    QueueOutput(bytes);
    if (failed_.load())
        return false;
    settings_ = s;
    return true;
}

LineSettings Rfc2217Transport::Settings() const {
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

bool Rfc2217Transport::Write(const uint8_t* data, size_t count) {
    std::shared_lock life(life_);
    if (!Usable())
        return false;
    if (count == 0)
        return true;
    std::vector<uint8_t> bytes;
    AppendEscaped(bytes, data, count);
    const uint64_t end = QueueOutput(bytes);

    // Wait until the socket has taken every byte; give up when it takes nothing for too long.
    std::unique_lock lock(outMutex_);
    uint64_t lastSent = sentTotal_;
    auto stallEnd = Steady::now() + std::chrono::milliseconds(timing_.writeStallMs);
    while (sentTotal_ < end) {
        if (failed_.load() || !open_.load())
            return false;
        if (outChanged_.wait_until(lock, stallEnd) == std::cv_status::timeout &&
            sentTotal_ == lastSent) {
            lock.unlock();
            Fail();
            return false;
        }
        if (sentTotal_ != lastSent) {
            lastSent = sentTotal_;
            stallEnd = Steady::now() + std::chrono::milliseconds(timing_.writeStallMs);
        }
    }
    return true;
}

// Read never blocks. It pulls in what the socket holds, then copies up to capacity. With nothing
// there it returns true and count 0 while the connection lives, and false once the connection has
// failed.
bool Rfc2217Transport::Read(uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    std::shared_lock life(life_);
    if (!open_.load())
        return false;
    ReceiveNow();
    bool wasFull;
    {
        std::lock_guard lock(rxMutex_);
        size_t queued = rx_.size() - rxHead_;
        wasFull = queued >= kReceiveQueueLimit;
        count = std::min(capacity, queued);
        if (count > 0)
            std::memcpy(buffer, rx_.data() + rxHead_, count);
        rxHead_ += count;
    }
    // The I/O thread stops reading at the queue limit, so taking bytes from a full queue kicks it
    // to go on.
    if (wasFull && count > 0)
        kick_.Signal();  // the I/O thread had stopped reading; let it go on
    return count > 0 || !failed_.load();
}

size_t Rfc2217Transport::QueuedInput() {
    std::shared_lock life(life_);
    if (!open_.load())
        return 0;
    ReceiveNow();
    std::lock_guard lock(rxMutex_);
    return rx_.size() - rxHead_;
}

// Only one caller at a time polls the socket itself, and any others wait on rxChanged_ for its
// notice. At the deadline it returns however many bytes are queued, even short of count, and 0
// once closed. Polls last at most 50 ms so that a failure is noticed. For example, a 120 ms wait
// polls in slices of 50, 50 and 20 ms.
size_t Rfc2217Transport::WaitForInput(size_t count, uint32_t timeoutMs) {
    std::shared_lock life(life_);
    const Deadline deadline(timeoutMs);
    auto queued = [this] { return rx_.size() - rxHead_; };
    for (;;) {
        ReceiveNow();
        std::unique_lock lock(rxMutex_);
        if (!open_.load() || failed_.load() || queued() >= count || deadline.Passed())
            return open_.load() ? queued() : 0;
        if (callerReceives_ || queued() >= kReceiveQueueLimit) {
            // Another caller receives (or the queue is full): its notice wakes this one.
            rxChanged_.wait_until(lock, deadline.End());
            continue;
        }
        // Blocks on the socket itself: the bytes wake this thread as they arrive.
        callerReceives_ = true;
        // This stamp keeps the I/O thread off input for 100 ms after this poll, so the two do not
        // race for the same bytes.
        callerWaitedAt_ = Steady::now();
        lock.unlock();
        pollfd fds[3] = {
            {sock_, POLLIN, 0}, {wake_.PollFd(), POLLIN, 0}, {rxArrived_.PollFd(), POLLIN, 0}};
        net::Poll(fds, 3, std::min(deadline.RemainingMs(), kCallerPollSliceMs));
        lock.lock();
        callerReceives_ = false;
        if (fds[2].revents & POLLIN)
            rxArrived_.Drain();
        rxChanged_.notify_all();  // a caller waiting behind this one may receive now
    }
}

void Rfc2217Transport::Purge(bool transmit, bool receive) {
    if (!transmit && !receive)
        return;
    // It asks the server to purge. A local receive purge first pulls in what the socket holds, so
    // those bytes are discarded too.
    uint8_t which = transmit && receive ? kPurgeBoth : (receive ? kPurgeReceive : kPurgeTransmit);
    SendComPortCommand(kPurgeData, {which});
    if (receive && open_.load()) {
        ReceiveNow();  // what has arrived goes too, also what is still in the socket
        std::lock_guard lock(rxMutex_);
        rx_.clear();
        rxHead_ = 0;
    }
    // The queue may have been full and the I/O thread stopped reading, so a receive purge kicks it
    // to go on.
    if (receive)
        kick_.Signal();
}

// Break, DTR and RTS all go through SET-CONTROL. True means the command was queued on a live
// connection, not that the server confirmed it.
bool Rfc2217Transport::SetBreak(bool on) {
    return SendComPortCommand(kSetControl, {on ? kControlBreakOn : kControlBreakOff});
}

bool Rfc2217Transport::SetDtr(bool on) {
    return SendComPortCommand(kSetControl, {on ? kControlDtrOn : kControlDtrOff});
}

bool Rfc2217Transport::SetRts(bool on) {
    return SendComPortCommand(kSetControl, {on ? kControlRtsOn : kControlRtsOff});
}

}  // namespace kestrune
