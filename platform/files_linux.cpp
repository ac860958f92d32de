// Linux provision of the read-only files: mmap of a whole file, stat, and
// the entries of a folder through opendir.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

const char FolderListSeparator = ':';

int map_file(const char* path, MappedFile& out) {
    out = MappedFile{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        return S_ISREG(st.st_mode) ? EINVAL : EISDIR;
    }
    void* p = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    const int e = errno;
    // The mapping keeps the file; the descriptor is no longer needed.
    close(fd);
    if (p == MAP_FAILED) return e;
    out.data = static_cast<const unsigned char*>(p);
    out.bytes = std::size_t(st.st_size);
    return 0;
}

void unmap_file(MappedFile& m) {
    if (m.data) munmap(const_cast<unsigned char*>(m.data), m.bytes);
    m = MappedFile{};
}

int file_size(const char* path, std::uint64_t& bytes) {
    struct stat st;
    if (stat(path, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    bytes = std::uint64_t(st.st_size);
    return 0;
}

int read_file_start(const char* path, void* buf, std::size_t bytes) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::size_t got = 0;
    int e = 0;
    while (got < bytes) {
        const ssize_t n = read(fd, static_cast<char*>(buf) + got, bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(fd);
    if (e) return e;
    return got == bytes ? 0 : EINVAL;
}

int list_folder(const char* path, void (*visit)(void* context, const char* name), void* context) {
    DIR* dir = opendir(path);
    if (!dir) return errno;
    while (const dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        visit(context, entry->d_name);
    }
    closedir(dir);
    return 0;
}

}  // namespace platform
