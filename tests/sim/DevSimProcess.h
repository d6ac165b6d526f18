/*
 * Each DevSimProcess forks and execs a program with its standard output sent into a pipe, which
 * the test reads line by line. ReadLine buffers bytes that arrive past a newline for the next
 * call. Stop signals the child and hands off to Wait, which polls without blocking until the child
 * exits or time runs out. If the child was never reaped, the destructor kills it with SIGKILL and
 * reaps it.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::sim::testing {

// Runs a simulator program as a child process and reads its standard output line by line.
class DevSimProcess {
public:
    DevSimProcess(const std::string& binary, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        // In the child, the pipe's write end replaces standard output and both original ends are
        // closed; _exit(127) runs only if execv returns, and it skips the copied process's
        // destructors and exit handlers.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            // execv takes non-const char pointers, and the strings stay alive because execv either
            // replaces the process or returns before they go away.
            argv.push_back(const_cast<char*>(binary.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }

    ~DevSimProcess() {
        // The kill is skipped once Wait has reaped the child.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }

    // The next line of standard output without its newline; empty after timeoutMs or at EOF.
    std::string ReadLine(int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{out_, POLLIN, 0};
            // Poll waits only the time left, so the whole call stays within timeoutMs however many
            // chunks arrive.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[512];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends sig and waits up to timeoutMs; the exit status, or -1 when it did not exit.
    int Stop(int sig = SIGTERM, int timeoutMs = 3000) {
        ::kill(pid_, sig);
        return Wait(timeoutMs);
    }

    // Checks every 10 ms; an exit gives its code, and a signal gives 128 plus its number, so
    // SIGKILL (9) gives 137.
    int Wait(int timeoutMs = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    // Set once the child is reaped, so neither the destructor nor a later call acts on that
    // process id again.
    bool exited_ = false;
    // Holds bytes read past the last returned line.
    std::string buffer_;
};

}  // namespace kestrune::sim::testing
