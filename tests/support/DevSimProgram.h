#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrune::test {

// The simulator program (kestrune-devsim, its path in binary) started by a test with the given
// options, on its own loopback port unless they name one; its standard error shows in the
// test's log. Ended with the test.
struct DevSimProgram {
    DevSimProgram(const std::string& binary, std::vector<std::string> options) {
        options.insert(options.begin(), binary);
        if (process.Start(options, ChildProcess::Stream::Pipe, ChildProcess::Stream::Inherit))
            url = process.ReadAfter("listening on ");
    }

    ChildProcess process;
    std::string url;  // of its first device; empty when it did not start
};

}  // namespace kestrune::test
