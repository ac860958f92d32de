// Named shared memory on Windows: file mappings backed by the page file.
//
// A mapping object lives as long as some process holds a handle to it or a
// view of it, and the system frees it with the last one; nothing outlives the
// engine, so there are no names to remove and nothing stale to clean up. The
// names live in the session's own namespace, and an object made without
// security attributes gets the default access list of its creator's account,
// so other users' processes cannot open it.
//
// SharedMemory keeps the mapping's handle in its descriptor field: the
// handles of kernel objects are 32-bit values even in 64-bit processes, by
// the system's own rule, so they convert to an int and back without loss.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {

const int ErrorNoRoom = ERROR_COMMITMENT_LIMIT;

namespace {

constexpr std::size_t SmallPage = 4096;
constexpr DWORD LargeView = FILE_MAP_LARGE_PAGES;

int handle_to_int(HANDLE h) {
    return int(HandleToLong(h));
}
HANDLE int_to_handle(int fd) {
    return LongToHandle(long(fd));
}

// The large-page granule, 0 when the system has no large pages. The function
// is looked up at run time, so that the binary starts on systems without it.
std::size_t large_page_minimum() {
    using Query = SIZE_T(WINAPI*)();
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel) return 0;
    const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetLargePageMinimum")));
    return query ? std::size_t(query()) : 0;
}

// Large pages need the lock-memory privilege, which an account holds only
// when an administrator granted it and which even then must be enabled in
// the process's token first. Asked for once per process; when it is missing,
// the large-page mapping fails and ordinary pages are used.
void enable_lock_memory_privilege() {
    static bool asked = false;
    if (asked) return;
    asked = true;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

// Creates the object with the given section flags and maps all of it.
// Returns 0 or the system's error code, leaving nothing behind.
int create_mapping(const char* name, std::size_t bytes, DWORD flags, SharedMemory& out) {
    const unsigned long long size = bytes;
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | flags,
                                  DWORD(size >> 32), DWORD(size & 0xffffffffu), name);
    if (!h) return int(GetLastError());
    // An object of this name already exists: ours must be new.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return ERROR_ALREADY_EXISTS;
    }
    const bool large = (flags & SEC_LARGE_PAGES) != 0;
    // Newer systems map a large-page object with large pages only when the
    // view asks for them; older ones do it anyway and reject the request.
    void* p = large ? MapViewOfFile(h, FILE_MAP_ALL_ACCESS | LargeView, 0, 0, bytes) : nullptr;
    if (!p) p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (!p) {
        const int error = int(GetLastError());
        CloseHandle(h);
        return error;
    }
    out = SharedMemory{p, bytes, handle_to_int(h), large};
    return 0;
}

}  // namespace

int create_shared(const char* name, std::size_t bytes, bool huge_pages, SharedMemory& out) {
    if (huge_pages) {
        if (const std::size_t page = large_page_minimum()) {
            enable_lock_memory_privilege();
            // A large-page object is committed whole, in whole large pages.
            const std::size_t length = (bytes + page - 1) / page * page;
            // Newer systems map such an object with large pages only when the
            // view asks for them; older ones do it anyway and reject the flag.
            if (create_mapping(name, length, SEC_COMMIT | SEC_LARGE_PAGES, out) == 0) return 0;
        }
    }
    return create_mapping(name, bytes, 0, out);
}

int open_shared(const char* name, std::size_t bytes, bool at_least, SharedMemory& out) {
    HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!h) return int(GetLastError());
    // A view of the whole object tells its size, in whole pages. A large-page
    // object may need its view to ask for large pages.
    void* p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!p) p = MapViewOfFile(h, FILE_MAP_ALL_ACCESS | LargeView, 0, 0, 0);
    if (!p) {
        const int error = int(GetLastError());
        CloseHandle(h);
        return error;
    }
    MEMORY_BASIC_INFORMATION info;
    const std::size_t length =
        VirtualQuery(p, &info, sizeof(info)) == sizeof(info) ? std::size_t(info.RegionSize) : 0;
    const std::size_t wanted = (bytes + SmallPage - 1) / SmallPage * SmallPage;
    if (at_least ? length < wanted : length != wanted) {
        UnmapViewOfFile(p);
        CloseHandle(h);
        return ERROR_BAD_LENGTH;
    }
    out = SharedMemory{p, at_least ? length : bytes, handle_to_int(h), false};
    return 0;
}

// A page-file-backed mapping made without SEC_RESERVE is committed whole
// when it is created: the system has charged all of its pages against the
// page file already, so no later touch can fail and there is nothing to do.
int reserve_shared(const SharedMemory&) {
    return 0;
}

// Windows has no service that turns the pages of a mapping into large pages
// after the fact: a view gets large pages at creation or never.
void back_by_huge_pages(const SharedMemory&, bool) {}

void hold_huge_page_work() {}

void resume_huge_page_work() {}

void wait_for_huge_pages() {}

void close_shared(SharedMemory& m) {
    if (m.address) UnmapViewOfFile(m.address);
    if (m.fd != -1) CloseHandle(int_to_handle(m.fd));
    m = SharedMemory{};
}

// The object goes with the last handle and view: there is no name to remove.
void remove_shared(const char*) {}

// New committed memory is limited by what the page file and physical memory
// can still take, and the mapping would page heavily beyond physical memory.
std::size_t shared_capacity() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return ~std::size_t(0);
    const unsigned long long room = status.ullAvailPageFile < status.ullAvailPhys
                                        ? status.ullAvailPageFile
                                        : status.ullAvailPhys;
    return std::size_t(room);
}

// A page-file-backed object offers no way to drop its pages while it stays
// mapped, so clearing writes zeros.
void zero_memory(void* p, std::size_t bytes) {
    std::memset(p, 0, bytes);
}

int remove_stale_shared(const char*) {
    return 0;
}

void remove_shared_at_exit() {}

// Committed pages of a fresh allocation read as zero; the system gives them
// physical memory only when they are first touched.
void* map_private_zeroed(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap(void* p, std::size_t) {
    VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace platform
