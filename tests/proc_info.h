// An interactive session with the real engine binary over pipes, the way a
// GUI holds one: lines are sent while the engine runs and its answers are
// read with a deadline, so a hang shows up as a timeout instead of a stuck
// test. Also reads the engine's child processes from /proc.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class UciPipe {
  public:
    explicit UciPipe(const char* binary) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execl(binary, binary, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~UciPipe() {
        close_input();
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    UciPipe(const UciPipe&) = delete;
    UciPipe& operator=(const UciPipe&) = delete;

    int pid() const { return pid_; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (to_ >= 0 && write(to_, text.data(), text.size()) < 0) {
        }
    }
    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }

    // The next line, or false when none came before the deadline or the
    // engine closed its output.
    bool read_line(std::string& line, int timeout_ms) {
        const long long deadline = now_ms() + timeout_ms;
        for (;;) {
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return true;
            }
            const long long left = deadline - now_ms();
            if (left <= 0) return false;
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(from_, chunk, sizeof(chunk));
            if (n <= 0) return false;
            buf_.append(chunk, std::size_t(n));
        }
    }

    // Reads until a line starting with prefix; collects every line read in
    // `seen` when given. False on timeout.
    bool wait_for(const std::string& prefix, int timeout_ms, std::string* found = nullptr,
                  std::vector<std::string>* seen = nullptr) {
        const long long deadline = now_ms() + timeout_ms;
        std::string line;
        while (read_line(line, int(deadline - now_ms()))) {
            if (seen) seen->push_back(line);
            if (line.rfind(prefix, 0) == 0) {
                if (found) *found = line;
                return true;
            }
        }
        return false;
    }

    // Waits for the engine to exit; its exit status, or -1 on timeout.
    int wait_exit(int timeout_ms) {
        const long long deadline = now_ms() + timeout_ms;
        while (now_ms() < deadline) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int pid_ = -1, to_ = -1, from_ = -1;
    std::string buf_;
};

// A process as /proc shows it: its arguments, state and processor time.
struct ProcInfo {
    int pid;
    std::vector<std::string> args;
    char state;
    long long cpu_ticks;  // user + system
};

inline bool read_proc(int pid, ProcInfo& info) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream cmd(dir + "/cmdline", std::ios::binary);
    std::ifstream stat(dir + "/stat");
    if (!cmd || !stat) return false;
    info.pid = pid;
    info.args.clear();
    std::string arg;
    while (std::getline(cmd, arg, '\0')) info.args.push_back(arg);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 2));
    std::string field[13];
    rest >> info.state;
    for (std::string& f : field) rest >> f;  // ppid .. cstime: fields 4 to 16
    info.cpu_ticks = std::atoll(field[10].c_str()) + std::atoll(field[11].c_str());
    return true;
}

// The live (not yet ended) processes started as children of parent_pid:
// their arguments are "child <parent_pid> <index>".
inline std::vector<ProcInfo> engine_children(int parent_pid) {
    std::vector<ProcInfo> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    const std::string id = std::to_string(parent_pid);
    while (dirent* e = readdir(d)) {
        const int pid = std::atoi(e->d_name);
        ProcInfo info;
        if (pid <= 0 || !read_proc(pid, info)) continue;
        if (info.state == 'Z' || info.state == 'X') continue;
        if (info.args.size() == 4 && info.args[1] == "child" && info.args[2] == id)
            out.push_back(info);
    }
    closedir(d);
    return out;
}
