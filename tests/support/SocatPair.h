#pragma once

#include <string>

#include "tests/support/ChildProcess.h"

namespace kestrune::test {

// Two connected pseudo-terminals made by socat: what is written to one end arrives at the
// other. Both ends are linked into a private directory as A() and B(); socat is killed and the
// directory removed at the end.
class SocatPair {
public:
    // Starts socat and waits up to timeoutMs for both links to appear.
    explicit SocatPair(int timeoutMs = 5000);

    // True when socat runs and both links are there.
    bool Ready() const { return ready_; }
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }
    // Ends socat at once: both ends then see their peer vanish.
    void Kill() { socat_.Kill(); }

private:
    TempDir dir_;
    ChildProcess socat_;
    std::string a_;
    std::string b_;
    bool ready_ = false;
};

}  // namespace kestrune::test
