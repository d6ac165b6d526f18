#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kestrune::test {

namespace {

using Steady = std::chrono::steady_clock;

int MsLeft(Steady::time_point end) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, Stream out, Stream err) {
    Kill();
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const bool capture = out == Stream::Pipe;
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else if (out == Stream::Null)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err != Stream::Inherit)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture)
        ::close(pipeFds[1]);
    if (rc != 0) {
        if (capture)
            ::close(pipeFds[0]);
        return false;
    }
    pid_ = pid;
    outFd_ = capture ? pipeFds[0] : -1;
    pending_.clear();
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending_.erase(0, nl + 1);
            return true;
        }
        const int left = MsLeft(end);
        if (outFd_ < 0 || left <= 0)
            return false;
        pollfd p{outFd_, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(outFd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string ChildProcess::ReadLine(int timeoutMs) {
    std::string line;
    return ReadLine(line, timeoutMs) ? line : std::string();
}

bool ChildProcess::WaitForLine(const std::string& expected, int timeoutMs) {
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const int left = MsLeft(end);
        if (left <= 0 || !ReadLine(line, left))
            return false;
        if (line == expected)
            return true;
    }
}

int ChildProcess::Wait(int timeoutMs) {
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // reaped: Kill must not signal a number the system may hand out again
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (MsLeft(end) <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int ChildProcess::Stop(int sig, int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, sig);
    return Wait(timeoutMs);
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (outFd_ >= 0) {
        ::close(outFd_);
        outFd_ = -1;
    }
    pending_.clear();
}

}  // namespace kestrune::test
