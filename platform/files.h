// Files the engine reads but never writes: endgame tables, mapped read-only
// and only when first needed, and the folders that hold them. Part of the
// operating-system layer (the one place with system headers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The separator of a list of folders in one option value: ':' on Linux, ';'
// on Windows (where ':' belongs to the drive letter).
extern const char FolderListSeparator;

// A whole file mapped read-only. The bytes stay valid until unmap_file.
struct MappedFile {
    const unsigned char* data = nullptr;
    std::size_t bytes = 0;
    void* handle = nullptr;  // the system's mapping object, where it has one
};
// Maps the file at `path` whole. Returns 0 or the system's error number; an
// empty file is refused (there is nothing to map). On failure `out` is left
// empty.
int map_file(const char* path, MappedFile& out);
void unmap_file(MappedFile& m);

// The length of a file, without opening it for reading. Returns 0 or an
// error number (also for a folder or any other thing that is no file).
int file_size(const char* path, std::uint64_t& bytes);
// Reads the first `bytes` bytes of a file into buf. Returns 0 or an error
// number; a file shorter than that is an error too.
int read_file_start(const char* path, void* buf, std::size_t bytes);

// Calls visit(context, name) for every entry of the folder at `path` other
// than "." and "..", in the order the system lists them. Returns 0 or an
// error number (a folder that does not exist, or may not be read).
int list_folder(const char* path, void (*visit)(void* context, const char* name), void* context);

}  // namespace platform
