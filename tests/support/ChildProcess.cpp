#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kestrune::test {

namespace {

using Steady = std::chrono::steady_clock;

// argv[0] as exec should see it: a name without a slash is looked up in PATH, as a shell does.
std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return name;
        start = end + 1;
    }
}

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
    // Everything the child needs is prepared here: between fork and exec it may only make
    // system calls.
    const std::string path = ResolveProgram(argv[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const bool capture = out == Stream::Pipe;
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // The child reports a failed exec through this pipe; it closes unwritten on success.
    int execFds[2] = {-1, -1};
    if (::pipe2(execFds, O_CLOEXEC) != 0) {
        if (capture) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        return false;
    }
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own, so that Kill also ends whatever the child started; and ended by
        // the system when the test process goes, even by SIGKILL (a test's time-out), so that
        // no child outlives the test. The parent may already be gone before prctl.
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        if (nullFd >= 0)
            ::dup2(nullFd, 0);
        if (capture)
            ::dup2(pipeFds[1], 1);
        else if (out == Stream::Null && nullFd >= 0)
            ::dup2(nullFd, 1);
        if (err != Stream::Inherit && nullFd >= 0)
            ::dup2(nullFd, 2);
        ::execve(path.c_str(), args.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(execFds[1], &error, sizeof error);
        ::_exit(127);
    }
    if (nullFd >= 0)
        ::close(nullFd);
    ::close(execFds[1]);
    if (capture)
        ::close(pipeFds[1]);
    bool started = pid > 0;
    if (started) {
        ::setpgid(pid, pid);  // the same as the child's own call, whichever comes first
        int error = 0;
        ssize_t n;
        while ((n = ::read(execFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n > 0) {
            ::waitpid(pid, nullptr, 0);
            started = false;
        }
    }
    ::close(execFds[0]);
    if (!started) {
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

std::string ChildProcess::ReadAfter(const std::string& prefix, int timeoutMs) {
    const std::string line = ReadLine(timeoutMs);
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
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
        ::kill(-pid_, SIGKILL);  // the child's group: whatever it started goes with it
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
