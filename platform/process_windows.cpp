// Windows provision of the child processes: CreateProcessA of the engine's
// own executable, inside a job object that ends every child with the parent,
// and TerminateProcess with a wait on the process handle.
#include <windows.h>

#include <cstdio>

#include "platform/process.h"

namespace platform {

namespace {

// The children's process handles, found by process id.
struct Child {
    int pid;
    HANDLE handle;
};
Child children[64];

// The parent enters a job object that kills every process in it when its
// last handle closes. The parent holds that handle for its whole life, so
// whatever ends the parent, crash and outside kill included, ends the
// children, which are born into their parent's job. Made before the first
// child; the handle is never closed.
void enter_job() {
    static bool entered = false;
    if (entered) return;
    entered = true;
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    AssignProcessToJobObject(job, GetCurrentProcess());
}

}  // namespace

int spawn_child(int parent_pid, int index) {
    enter_job();
    char path[1024];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return -int(n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW);
    char command[1100];
    std::snprintf(command, sizeof(command), "\"%s\" child %d %d", path, parent_pid, index);

    // No standard handles: the child has no input or output at all.
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(path, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return -int(GetLastError());
    CloseHandle(info.hThread);
    for (Child& c : children)
        if (!c.handle) {
            c = Child{int(info.dwProcessId), info.hProcess};
            return c.pid;
        }
    // More children than slots cannot happen (63 at most); do not leak one.
    TerminateProcess(info.hProcess, 0);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    return -int(ERROR_TOO_MANY_TCBS);
}

namespace {

Child* child_of(int pid) {
    for (Child& c : children)
        if (c.handle && c.pid == pid) return &c;
    return nullptr;
}

}  // namespace

void kill_and_reap(int pid) {
    for (Child& c : children)
        if (c.handle && c.pid == pid) {
            TerminateProcess(c.handle, 0);
            WaitForSingleObject(c.handle, INFINITE);
            CloseHandle(c.handle);
            c = Child{};
        }
}

// A Windows process has no stopped state that another program can give it
// short of a debugger; a suspended one is found out by the lock waits of the
// parallel search instead.
ChildState check_child(int pid, ChildEnd& end) {
    // Whoever ends a Windows process chooses its exit code, so every end
    // counts as the child's own.
    end.by_itself = true;
    Child* c = child_of(pid);
    if (!c) {
        std::snprintf(end.cause, sizeof(end.cause), "no longer a child of the engine");
        return ChildState::Ended;
    }
    if (WaitForSingleObject(c->handle, 0) != WAIT_OBJECT_0) return ChildState::Running;
    DWORD code = 0;
    GetExitCodeProcess(c->handle, &code);
    // Exception codes (0xC0000005, an access violation) read best in hex.
    if (code >= 0xC0000000u)
        std::snprintf(end.cause, sizeof(end.cause), "ended with exception 0x%08lX",
                      static_cast<unsigned long>(code));
    else
        std::snprintf(end.cause, sizeof(end.cause), "exited with code %lu",
                      static_cast<unsigned long>(code));
    CloseHandle(c->handle);
    *c = Child{};
    return ChildState::Ended;
}

// A debugger holds every thread of the process while it handles one of the
// process's debug events (a breakpoint, a break-in, a step), and the
// parent learns nothing of it: the process handle is signalled only at the
// end. A child with a debugger attached is therefore taken as held for as
// long as the debugger stays, whether it runs at that moment or not.
bool child_held(int pid) {
    const Child* c = child_of(pid);
    BOOL present = FALSE;
    return c && CheckRemoteDebuggerPresent(c->handle, &present) && present;
}

void watch_children() {}

// One wait on every child's handle, without blocking: signalled when the
// process has ended.
bool child_event_pending() {
    HANDLE handles[64];
    DWORD n = 0;
    for (const Child& c : children)
        if (c.handle) handles[n++] = c.handle;
    if (n == 0) return false;
    const DWORD r = WaitForMultipleObjects(n, handles, FALSE, 0);
    return r < WAIT_OBJECT_0 + n;
}

// A pipe on standard input cannot be waited on together with processes;
// the children are looked at before and after every command instead (a
// lost one that is due later is started before the next search).
bool wait_for_input_or_child(int) {
    return true;
}

}  // namespace platform
