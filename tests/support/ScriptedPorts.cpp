/*
 * Registers an opener for one transport scheme that serves ScriptedTransport lines added by name,
 * and unregisters it on destruction. Each open request is logged and resolved to a line. An
 * unknown name or a line that is already open is refused; otherwise the line is reopened and
 * returned inside an owning forwarding handle.
 */
#include "link/transport/TransportFactory.h"
#include "tests/support/ScriptedTransport.h"

namespace kestrune::test {

ScriptedPorts::ScriptedPorts(VirtualClock& clock, std::string scheme)
    : clock_(clock), scheme_(std::move(scheme)) {
    RegisterTransportScheme(scheme_, [this](const std::string& portName) {
        requests_.push_back(portName);
        OpenOutcome outcome;
        // Strips "scheme:" and then one trailing colon, so "script:a:" and "script:a" both look up
        // the line "a".
        std::string key = portName.substr(scheme_.size() + 1);
        if (!key.empty() && key.back() == ':')
            key.pop_back();
        auto it = lines_.find(key);
        if (it == lines_.end()) {
            outcome.error = OpenError::NotFound;
            outcome.detail = "no scripted line " + key;
            return outcome;
        }
        if (it->second->IsOpen()) {
            outcome.error = OpenError::Busy;
            outcome.detail = "scripted line " + key + " is open";
            return outcome;
        }
        it->second->Reopen();
        outcome.transport = ScriptedTransport::Handle(it->second);
        return outcome;
    });
}

ScriptedPorts::~ScriptedPorts() {
    UnregisterTransportScheme(scheme_);
}

ScriptedTransport& ScriptedPorts::Add(const std::string& name, LineSettings settings) {
    auto line = std::make_shared<ScriptedTransport>(clock_, settings, PortName(name));
    // A line that has been added starts closed, with no records and an open count of zero, so
    // OpenCount counts only the opens made through this opener.
    line->Close();
    line->ClearRecords();
    line->opens_ = 0;
    auto& slot = lines_[name];
    slot = std::move(line);
    return *slot;
}

}  // namespace kestrune::test
