// Windows provision of the engine's operating-system services.
#include <cpuid.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdlib>

#include "platform/input_buffer.h"
#include "platform/platform.h"

namespace platform {

// GetTickCount is the system's millisecond tick; it wraps after 49.7 days,
// which the engine's 32-bit differences of tick values already allow for.
std::uint32_t tick_ms() {
    return std::uint32_t(GetTickCount());
}

// The performance counter, steady and far finer than the tick (which moves
// in steps of 10 to 16 ms), for the exact judging of a short time limit. The
// whole seconds and the rest are converted apart, so that the product cannot
// overflow however long the system has run.
std::uint64_t tick_us() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? std::uint64_t(f.QuadPart)
                                                               : std::uint64_t(1000000);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const std::uint64_t c = std::uint64_t(count.QuadPart);
    return c / frequency * 1000000 + c % frequency * 1000000 / frequency;
}

void sleep_ms(int ms) {
    Sleep(DWORD(ms < 0 ? 0 : ms));
}

namespace {

// Leaf 1 of the processor identification: ECX bit 23 is the population-count
// instruction, EDX bit 28 says the package has more logical processors than
// cores may suggest (a necessary, not a sufficient, sign of hyper-threading).
bool cpuid_leaf1(unsigned& ecx, unsigned& edx) {
    unsigned eax = 0, ebx = 0;
    ecx = edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
}

}  // namespace

bool cpu_has_popcnt() {
    unsigned ecx, edx;
    return cpuid_leaf1(ecx, edx) && (ecx >> 23 & 1);
}

// The processors of the system (of its processor group), or fewer when this
// process may run on only some of them: a process started with a smaller
// affinity mask (start /affinity, a job with a processor limit) would
// otherwise start more engine processes than it has processors, each one
// then waiting for the others' time slices. The Linux build counts its
// allowed processors the same way.
int logical_cpus() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const int system = info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return system;
    const int allowed = __builtin_popcountll((unsigned long long)process_mask);
    return allowed > 0 && allowed < system ? allowed : system;
}

// The cores share their units when any processor-core record of the system
// has more than one logical processor (its flags say so). The function is
// looked up at run time, so that the binary still starts on a system that
// lacks it; then hyper-threading is not assumed.
bool cpu_shares_cores() {
    unsigned ecx, edx;
    if (!cpuid_leaf1(ecx, edx) || !(edx >> 28 & 1)) return false;
    using Query = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel) return false;
    const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetLogicalProcessorInformation")));
    if (!query) return false;
    DWORD bytes = 0;
    query(nullptr, &bytes);
    if (bytes == 0) return false;
    auto* records = static_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(std::malloc(bytes));
    if (!records) return false;
    bool shared = false;
    if (query(records, &bytes)) {
        const DWORD count = bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
        for (DWORD i = 0; i < count && !shared; ++i)
            shared = records[i].Relationship == RelationProcessorCore &&
                     records[i].ProcessorCore.Flags == 1;
    }
    std::free(records);
    return shared;
}

int process_id() {
    return int(GetProcessId(GetCurrentProcess()));
}

namespace {

bool process_running(int pid) {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    // A process we may not open still exists.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

}  // namespace

// The parent put itself into a job object that kills every process in it
// when the parent ends, and a child is born into its parent's job, so the
// child only has to check who its parent is: the process that created it,
// and still running (a process id is reused once its process has ended).
bool tie_to_parent(int parent_pid) {
    const DWORD own = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof(entry);
    DWORD creator = 0;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == own) {
            creator = entry.th32ParentProcessID;
            break;
        }
    CloseHandle(snapshot);
    return parent_pid > 0 && creator == DWORD(parent_pid) && process_running(parent_pid);
}

// The system's text for an error code, without its closing line break.
const char* error_text(int error) {
    static char text[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             DWORD(error), 0, text, sizeof(text), nullptr);
    while (n > 0 &&
           (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    if (n == 0) return "unknown error";
    text[n] = 0;
    return text;
}

// Shared objects and files are handles here, never the numbers of the
// standard streams, so a process started without them cannot read its own
// tables as input: a missing input reads as its end. Nothing to open.
void open_missing_standard_streams() {}

namespace {

// Standard input is read with ReadFile into the shared buffer, so that
// polling can tell whether a line is waiting: PeekNamedPipe sees what the
// pipe still holds and the buffer what has already left it.
HANDLE in_handle = nullptr;
bool in_console = false;

// Finds standard input and, for a console, keeps only the key events: window
// and mouse events would otherwise fill the console's queue. Run once, before
// the first use of standard input.
void open_input() {
    if (in_handle) return;
    in_handle = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    in_console = in_handle && in_handle != INVALID_HANDLE_VALUE && GetConsoleMode(in_handle, &mode);
    if (in_console) {
        SetConsoleMode(in_handle, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
        FlushConsoleInputBuffer(in_handle);
    }
}

// A console delivers a line to ReadFile only once its Enter key was pressed,
// so a line is waiting when the console's queue holds that key.
bool console_line_waiting() {
    DWORD events = 0;
    if (!GetNumberOfConsoleInputEvents(in_handle, &events) || events == 0) return false;
    static INPUT_RECORD records[1024];
    DWORD got = 0;
    if (!PeekConsoleInputA(in_handle, records, 1024, &got)) return false;
    for (DWORD i = 0; i < got; ++i)
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown &&
            records[i].Event.KeyEvent.uChar.AsciiChar == '\r')
            return true;
    return false;
}

}  // namespace

// Zero at the end of input: a closed pipe, the end of a file, or no standard
// input at all.
std::size_t read_standard_input(char* buf, std::size_t capacity) {
    open_input();
    DWORD n = 0;
    if (in_handle && in_handle != INVALID_HANDLE_VALUE &&
        ReadFile(in_handle, buf, DWORD(capacity), &n, nullptr))
        return n;
    return 0;
}

bool input_ready() {
    open_input();
    if (input_buffered()) return true;
    if (in_console) return console_line_waiting();
    // A file (or the null device) never makes a read wait.
    if (GetFileType(in_handle) != FILE_TYPE_PIPE) return true;
    DWORD available = 0;
    if (PeekNamedPipe(in_handle, nullptr, 0, nullptr, &available, nullptr)) return available > 0;
    // A pipe whose writer has gone: the next read meets the end of input.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
        return true;
    // A pipe that cannot be peeked at (wine's view of a Unix pipe) is read
    // like a console: a read could wait until the next line, which a GUI
    // sends only after the best move, so nothing is read during a search.
    return false;
}

bool stdin_is_terminal() {
    open_input();
    return in_console;
}

}  // namespace platform
