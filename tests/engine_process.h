// Runs the real engine binary the way a GUI does: the given text on its
// standard input, everything it writes collected.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
