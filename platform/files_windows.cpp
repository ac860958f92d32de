// Windows provision of the read-only files: a file mapping object and a view
// of the whole file, the file attributes, and FindFirstFile over a folder.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace platform {

const char FolderListSeparator = ';';

int map_file(const char* path, MappedFile& out) {
    out = MappedFile{};
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return int(GetLastError());
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        const int e = int(GetLastError());
        CloseHandle(file);
        return e;
    }
    if (size.QuadPart <= 0) {
        CloseHandle(file);
        return ERROR_FILE_INVALID;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const int e = int(GetLastError());
    // The mapping object keeps the file open.
    CloseHandle(file);
    if (!mapping) return e;
    void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!p) {
        const int e2 = int(GetLastError());
        CloseHandle(mapping);
        return e2;
    }
    out.data = static_cast<const unsigned char*>(p);
    out.bytes = std::size_t(size.QuadPart);
    out.handle = mapping;
    return 0;
}

void unmap_file(MappedFile& m) {
    if (m.data) UnmapViewOfFile(m.data);
    if (m.handle) CloseHandle(HANDLE(m.handle));
    m = MappedFile{};
}

int file_size(const char* path, std::uint64_t& bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return int(GetLastError());
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
    bytes = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 0;
}

int read_file_start(const char* path, void* buf, std::size_t bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return int(GetLastError());
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buf, DWORD(bytes), &got, nullptr);
    const int e = ok ? 0 : int(GetLastError());
    CloseHandle(file);
    if (e) return e;
    return got == bytes ? 0 : ERROR_HANDLE_EOF;
}

int list_folder(const char* path, void (*visit)(void* context, const char* name), void* context) {
    char pattern[MAX_PATH + 4];
    const int n = std::snprintf(pattern, sizeof(pattern), "%s\\*", path);
    if (n < 0 || n >= int(sizeof(pattern))) return ERROR_FILENAME_EXCED_RANGE;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // An empty folder has no entry at all: that is no error.
        return e == ERROR_FILE_NOT_FOUND ? 0 : int(e);
    }
    do {
        if (!std::strcmp(entry.cFileName, ".") || !std::strcmp(entry.cFileName, "..")) continue;
        visit(context, entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return 0;
}

}  // namespace platform
