#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrune::test {

// Starts program with args; its standard output is read by the test, its standard error shows
// in the test's log.
inline bool LaunchProgram(const std::string& program, ChildProcess& process,
                          std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return process.Start(args, ChildProcess::Stream::Pipe, ChildProcess::Stream::Inherit);
}

// The address of the "listening on" line the program prints next, which must be a loopback
// RFC 2217 address with a port; empty otherwise.
inline std::string ListeningUrl(ChildProcess& process) {
    const std::string url = process.ReadAfter("listening on ");
    const std::string prefix = "rfc2217://127.0.0.1:";
    const bool ok = url.rfind(prefix, 0) == 0 && url.size() > prefix.size() &&
                    url.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    EXPECT_TRUE(ok) << url;
    return ok ? url : std::string();
}

}  // namespace kestrune::test
