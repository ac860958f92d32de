// The engine's processes as /proc shows them (arguments, state, processor
// time), and a millisecond clock for the tests that watch them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A process as /proc shows it: its arguments, state and processor time.
struct ProcInfo {
    int pid;
    int ppid;
    std::vector<std::string> args;
    char state;
    long long cpu_ticks;  // user + system
};

// The whole of a small file under /proc; false when it cannot be read (the
// process may end while it is read: streams would throw then).
inline bool read_small_file(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, std::size_t(n));
    close(fd);
    return n == 0;
}

inline bool read_proc(int pid, ProcInfo& info) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string cmdline, text;
    if (!read_small_file(dir + "/cmdline", cmdline) || !read_small_file(dir + "/stat", text))
        return false;
    info.pid = pid;
    info.args.clear();
    std::istringstream cmd(cmdline);
    std::string arg;
    while (std::getline(cmd, arg, '\0')) info.args.push_back(arg);
    const std::size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 > text.size()) return false;
    std::istringstream rest(text.substr(close_paren + 2));
    std::string field[13];
    rest >> info.state;
    for (std::string& f : field) rest >> f;  // ppid .. cstime: fields 4 to 16
    info.ppid = std::atoi(field[0].c_str());
    info.cpu_ticks = std::atoll(field[10].c_str()) + std::atoll(field[11].c_str());
    return true;
}

// The live (not yet ended) processes started as children of parent:
// their arguments are "child <parent> <index>".
inline std::vector<ProcInfo> engine_children(int parent) {
    std::vector<ProcInfo> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    const std::string id = std::to_string(parent);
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

// The parent process id of pid from /proc/<pid>/stat; 0 when it cannot be
// read (no such process).
inline int parent_of(int pid) {
    char path[64], text[512];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    const char* close_paren = std::strrchr(text, ')');
    int ppid = 0;
    char state;
    return close_paren && std::sscanf(close_paren + 1, " %c %d", &state, &ppid) == 2 ? ppid : 0;
}

// The last process id the system handed out.
inline int last_pid() {
    std::string text;
    return read_small_file("/proc/sys/kernel/ns_last_pid", text) ? std::atoi(text.c_str()) : 0;
}

// Stops the next process that `parent` starts after process id `after`, the
// moment it shows up in /proc: new process ids are handed out in rising
// order, so a tight loop over the next few ids finds a new child within
// microseconds, often before it has run its exec. Returns its pid (0 when
// none came within timeout_ms); `before_exec` tells whether it was still a
// copy of the parent (its arguments not yet "child <parent> <index>").
inline int stop_next_child(int parent, int after, int timeout_ms, bool& before_exec) {
    const long long deadline = now_ms() + timeout_ms;
    int from = after + 1;
    while (now_ms() < deadline) {
        for (int pid = from; pid < from + 64; ++pid) {
            if (parent_of(pid) != parent) continue;
            kill(pid, SIGSTOP);
            std::string cmdline;
            before_exec = !read_small_file("/proc/" + std::to_string(pid) + "/cmdline", cmdline) ||
                          cmdline.find(std::string("child") + '\0') == std::string::npos;
            return pid;
        }
        // Other programs start processes too: keep the window ahead of the
        // ids already taken.
        const int last = last_pid();
        if (last - 48 > from) from = last - 48;
    }
    return 0;
}

// Processes of `parent` that have ended but were not reaped.
inline int zombie_children(int parent) {
    int n = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const int pid = std::atoi(e->d_name);
        ProcInfo info;
        if (pid > 0 && read_proc(pid, info) && info.ppid == parent && info.state == 'Z') ++n;
    }
    closedir(d);
    return n;
}

// Bytes of process pid's memory that are mapped as huge pages of shared
// memory ("ShmemPmdMapped" of /proc/<pid>/smaps): of the one mapping that
// holds `address`, or of all mappings when `address` is null. -1 when the
// file cannot be read or no mapping holds the address.
inline long long shmem_huge_bytes(int pid, const void* address = nullptr) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    if (!smaps) return -1;
    const unsigned long long a = (unsigned long long)(address);
    long long total = address ? -1 : 0;
    bool inside = address == nullptr;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long from, to;
        long long kb;
        char dash;
        // A mapping's first line starts with its address range.
        if (address && std::istringstream(line) >> std::hex >> from >> dash >> to && dash == '-') {
            inside = a >= from && a < to;
            if (inside) total = 0;
        } else if (inside && std::sscanf(line.c_str(), "ShmemPmdMapped: %lld kB", &kb) == 1) {
            total += kb * 1024;
        }
    }
    return total;
}

// Bytes of a named shared object that are huge pages: a fresh mapping of it,
// read in every page, maps each huge page whole. The object must be
// allocated whole already (reading a hole would allocate it). -1 when it
// cannot be opened.
inline long long object_huge_bytes(const std::string& name) {
    platform::SharedMemory m;
    if (platform::open_shared(name.c_str(), 1, true, m) != 0) return -1;
    const volatile char* p = static_cast<const char*>(m.address);
    for (std::size_t i = 0; i < m.bytes; i += 4096) (void)p[i];
    const long long huge = shmem_huge_bytes(getpid(), m.address);
    platform::close_shared(m);
    return huge;
}
