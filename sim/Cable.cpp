/*
 * Relays bytes between two cable ends. Each end queues what its host sends on the other end, and
 * that end releases the bytes onto its own line once the played time reaches them. The server
 * joins the ends to its two lines after it starts.
 */
#include "sim/Cable.h"

#include <algorithm>

namespace kestrune::sim {

void CableEnd::Join(CableEnd& a, const SimLine& lineA, CableEnd& b, const SimLine& lineB) {
    a.other_ = &b;
    a.otherLine_ = &lineB;
    b.other_ = &a;
    b.otherLine_ = &lineA;
}

LineSettings CableEnd::UartSettings() const {
    // Until the ends are joined there is no far line, so the default settings are used.
    return otherLine_ ? otherLine_->HostSettings() : LineSettings{};
}

void CableEnd::OnCharacter(uint8_t c, uint64_t atUs, ByteSink&) {
    // A byte keeps its send time, and an end that is not joined drops it.
    if (other_)
        other_->pending_.push_back({c, atUs});
}

void CableEnd::AdvanceTo(uint64_t nowUs, ByteSink& out) {
    // seenUs_ never goes back, so a late call with an earlier time releases nothing new.
    seenUs_ = std::max(seenUs_, nowUs);
    while (!pending_.empty() && pending_.front().atUs <= seenUs_) {
        const Pending p = pending_.front();
        pending_.pop_front();
        out.Send(&p.byte, 1, p.atUs);
    }
}

uint64_t CableEnd::NextWakeUs() const {
    if (pending_.empty())
        return kNever;
    // A byte may arrive from the other line after this one has been played up to a later time:
    // it then leaves at once.
    return std::max(pending_.front().atUs, seenUs_ + 1);
}

ServedDevice CableServer::Served(const CablePort& port, std::shared_ptr<SerialPeer> end) {
    ServedDevice served;
    served.peer = std::move(end);
    served.listenHost = port.listenHost;
    served.listenPort = port.listenPort;
    served.latencyUs = port.latencyUs;
    served.faults = port.faults;
    served.transcriptPath = port.transcriptPath;
    return served;
}

CableServer::CableServer(const CablePort& a, const CablePort& b)
    : a_(std::make_shared<CableEnd>()),
      b_(std::make_shared<CableEnd>()),
      server_({Served(a, a_), Served(b, b_)}) {}

bool CableServer::Start(std::string& error) {
    if (!server_.Start(error))
        return false;
    // The ends are joined only after a successful start, so a failed start leaves both unjoined.
    CableEnd::Join(*a_, server_.Line(0), *b_, server_.Line(1));
    return true;
}

}  // namespace kestrune::sim
