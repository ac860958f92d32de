// Drives the real engine binary interactively, the way a GUI does: lines are
// written to its standard input while it runs and its output is read line by
// line, so a test can look at the engine's state between commands, signal
// it, or end it in any way it likes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class EnginePipe {
  public:
    explicit EnginePipe(const std::vector<std::string>& args = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        // A write to an engine that has ended must not end the test.
        signal(SIGPIPE, SIG_IGN);
        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(VARD_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VARD_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~EnginePipe() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    EnginePipe(const EnginePipe&) = delete;
    EnginePipe& operator=(const EnginePipe&) = delete;

    int pid() const { return pid_; }
    const std::string& output() const { return output_; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (to_ >= 0) {
            ssize_t ignored = write(to_, text.data(), text.size());
            (void)ignored;
        }
    }
    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }
    // Reads until a line beginning with `prefix` arrives; false when the
    // output ends or the time runs out first.
    bool wait_for(const std::string& prefix, int timeout_ms = 20000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(int(left.count()))) return false;
        }
    }
    // Waits for the engine to end; its wait status, or -1 on a timeout.
    int wait_exit(int timeout_ms = 20000) {
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return status;
            }
            read_some(10);
        }
        return -1;
    }

  private:
    bool read_some(int timeout_ms) {
        if (from_ < 0) {
            usleep(useconds_t(timeout_ms) * 1000);
            return false;
        }
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = read(from_, buf, sizeof(buf));
        if (n <= 0) {
            close(from_);
            from_ = -1;
            return false;
        }
        pending_.append(buf, std::size_t(n));
        output_.append(buf, std::size_t(n));
        return true;
    }

    int pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool reaped_ = false;
    std::string pending_;
    std::string output_;
};
