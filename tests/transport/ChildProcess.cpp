/*
 * Starts a helper program with posix_spawnp and reads its standard output, when captured through a
 * close-on-exec pipe, line by line through a buffer of bytes not yet handed out. Start first calls
 * Kill, so one object drives at most one child at a time. Kill sends SIGKILL, reaps the child and
 * closes the pipe, and the destructor calls it too. WaitForLine builds on ReadLine and gives each
 * call what is left of one shared deadline. TempDir makes a directory with mkdtemp and removes it,
 * with its contents, when destroyed.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace kestrune::test {

bool ChildProcess::Start(const std::vector<std::string>& argv, bool captureStdout) {
    // Stopping any earlier child first means a second Start leaks neither a process nor a pipe.
    Kill();
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on descriptor 1 survives
    // the exec, because dup2 does not carry the flag over.
    if (captureStdout && ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (captureStdout)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read returns 0 once the child's output closes, ending
    // ReadLine.
    if (captureStdout)
        ::close(out[1]);
    if (rc != 0) {
        if (captureStdout)
            ::close(out[0]);
        return false;
    }
    pid_ = pid;
    outFd_ = captureStdout ? out[0] : -1;
    pending_.clear();
    return true;
}

// A complete buffered line is returned before the pipe is touched again: with pending_ "PORT
// 41\r\nX" the result is "PORT 41" and "X" stays buffered.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pending_.erase(0, nl + 1);
            return true;
        }
        if (outFd_ < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        pollfd p{outFd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::read(outFd_, buf, sizeof buf);
        // End of output or a read error ends the call; a partial line without '\n' stays in
        // pending_ and is never returned.
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

bool ChildProcess::WaitForLine(const std::string& expected, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        // A line that does not match is thrown away.
        if (left <= 0 || !ReadLine(line, static_cast<int>(left)))
            return false;
        if (line == expected)
            return true;
    }
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (outFd_ >= 0) {
        ::close(outFd_);
        outFd_ = -1;
    }
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrune-transport-XXXXXX");
    // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(tmpl.data()) != nullptr)
        path_ = tmpl;
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
}

}  // namespace kestrune::test
