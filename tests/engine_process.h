// Runs the real engine binary the way a GUI does: the given text on its
// standard input, everything it writes collected.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct EngineRun {
    std::string output;
    int exit_code;
};

// `dir`, when given, is the working directory the engine starts in. With
// `seconds` the engine is killed after that long and the run reports exit
// code 124, so that a hung engine fails its test at once.
inline EngineRun run_engine(const std::string& input, const char* args = "",
                            const std::string& dir = "", int seconds = 0) {
    static int serial = 0;
    const std::string base =
        "/tmp/vard_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    {
        std::ofstream in(base + ".in", std::ios::binary);
        in << input;
    }
    const std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") +
                                (seconds ? "timeout " + std::to_string(seconds) + " " : "") +
                                VARD_BINARY + " " + args + " < " + base + ".in > " + base +
                                ".out 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream out(base + ".out", std::ios::binary);
    std::stringstream text;
    text << out.rdbuf();
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    return {text.str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline int count_lines_starting(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

inline std::string line_starting(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

// The closing info line of a search, written right before its bestmove (and
// alone for a stop while the engine is idle): the one info line with a score
// and no speed. It starts "info depth D seldepth S nodes N score ..." once an
// iteration has reported, "info nodes N score ..." before that.
inline bool is_closing_line(const std::string& line) {
    return line.rfind("info ", 0) == 0 && line.find(" score ") != std::string::npos &&
           line.find(" nps ") == std::string::npos;
}

// The closing lines of a transcript, in order.
inline std::vector<std::string> closing_lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (is_closing_line(line)) found.push_back(line);
    return found;
}

// The first closing line of a transcript, "" when there is none.
inline std::string closing_line(const std::string& text) {
    const std::vector<std::string> found = closing_lines(text);
    return found.empty() ? "" : found.front();
}

// The number after " nodes " in an info line, 0 when it has none.
inline unsigned long long nodes_of(const std::string& line) {
    const std::size_t at = line.find(" nodes ");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 7));
}

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <vector>

// A live engine process driven line by line, the way a GUI talks to it
// during a game: lines are sent at chosen moments and the answers are read
// as they arrive, with the time they took. The test may also signal the
// engine, end its input, or wait for it to end.
class EngineSession {
  public:
    explicit EngineSession(const std::vector<std::string>& args = {}) {
        // A write to an engine that has ended must not end the test.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGPIPE, SIG_DFL);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            std::vector<char*> argv{const_cast<char*>(VARD_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VARD_BINARY, argv.data());
            _exit(127);
        }
        close(in[0]), close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    ~EngineSession() {
        close_input();
        if (pid_ > 0) {
            // Closing its input ends the engine; a hung one is killed.
            for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) kill_hard();
        }
        if (from_ >= 0) close(from_);
    }

    int pid() const { return pid_; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (to_ >= 0 && write(to_, text.data(), text.size()) < 0) return;
    }
    void close_input() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }
    void kill_hard() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Waits for the engine to end, reading what it still writes; its wait
    // status, or -1 when it is still running after `timeout_ms`.
    int wait_exit(int timeout_ms = 20000) {
        const auto start = std::chrono::steady_clock::now();
        while (pid_ > 0 && since(start) <= timeout_ms) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (!read_some(10)) usleep(10000);
        }
        return -1;
    }

    // Reads until a line starting with `prefix` arrives (returned) or the
    // timeout passes (""). `took_ms`, when given, gets the time waited.
    std::string wait_for(const std::string& prefix, int timeout_ms = 20000,
                         double* took_ms = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            for (; next_ < lines_.size(); ++next_) {
                if (lines_[next_].rfind(prefix, 0) == 0) {
                    if (took_ms) *took_ms = since(start);
                    return lines_[next_++];
                }
            }
            const double left = timeout_ms - since(start);
            if (left <= 0 || !read_some(int(left) + 1)) {
                if (took_ms) *took_ms = since(start);
                return "";
            }
        }
    }

    // Collects whatever the engine writes during the next `ms` milliseconds.
    void listen(int ms) {
        const auto start = std::chrono::steady_clock::now();
        for (double left = ms; left > 0; left = ms - since(start))
            if (!read_some(int(left) + 1)) break;
    }

    // Every complete line read so far, and how many of them start with a prefix.
    const std::vector<std::string>& lines() const { return lines_; }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : lines_) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    // Index of the first line at or after `from` starting with prefix, -1 if none.
    int find(const std::string& prefix, std::size_t from = 0) const {
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) return int(i);
        return -1;
    }
    std::string transcript() const {
        std::string t;
        for (const std::string& l : lines_) t += l + "\n";
        return t;
    }

  private:
    static double since(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }
    // Waits up to `ms` for output and splits it into lines; false at the end
    // of the engine's output or on timeout.
    bool read_some(int ms) {
        if (from_ < 0) return false;
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(from_, buf, sizeof(buf));
        if (n <= 0) return false;
        partial_.append(buf, std::size_t(n));
        for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return true;
    }

    int pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

// The fields of one process's line of the `processes` debug command
// ("info string process <p> settings <n> game <g> ..."), by name.
using ProcessReportFields = std::map<std::string, long long>;

// One round of `processes`: the report of every process that answered, by
// its index; a process that did not answer gives no fields and is left out.
inline std::map<int, ProcessReportFields> process_reports(EngineSession& engine, int processes) {
    engine.send("processes");
    std::map<int, ProcessReportFields> out;
    for (int i = 0; i < processes; ++i) {
        const std::string line = engine.wait_for("info string process ", 5000);
        if (line.empty()) break;
        std::istringstream words(line.substr(20));
        int p = -1;
        words >> p;
        ProcessReportFields fields;
        std::string key;
        long long value;
        while (words >> key >> value) fields[key] = value;
        if (!fields.empty()) out[p] = fields;
    }
    return out;
}
