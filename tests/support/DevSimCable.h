#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace kestrune::test {

// The real kestrune-devsim --cable (its path given): two network ports joined like a null-modem
// cable, paced at the line's rate. Started for the life of the object.
class DevSimCable {
public:
    DevSimCable(const std::string& devsim, const std::vector<std::string>& options) {
        std::vector<std::string> argv = {devsim, "--cable"};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_TRUE(process_.Start(argv));
        const std::string prefix = "listening on ";
        for (std::string* url : {&a_, &b_}) {
            const std::string line = process_.ReadLine(5000);
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
            if (line.rfind(prefix, 0) == 0)
                *url = line.substr(prefix.size());
        }
        EXPECT_EQ(process_.ReadLine(5000), "cable " + a_ + " <-> " + b_);
    }
    ~DevSimCable() { EXPECT_EQ(process_.Stop(), 0); }
    DevSimCable(const DevSimCable&) = delete;
    DevSimCable& operator=(const DevSimCable&) = delete;
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

private:
    ChildProcess process_;
    std::string a_, b_;
};

}  // namespace kestrune::test
