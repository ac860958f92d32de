# Cross build of vard.exe for 64-bit Windows with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF
# The runtime is linked statically, so vard.exe needs no DLL beside the
# system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARD_MINGW_PREFIX x86_64-w64-mingw32)
# The posix variant of the compiler; the win32 one would do as well, since the
# engine uses no threads, but only one of them need be installed.
find_program(CMAKE_CXX_COMPILER NAMES ${VARD_MINGW_PREFIX}-g++-posix ${VARD_MINGW_PREFIX}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VARD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The small code model. mingw-w64's compiler defaults to the medium one, which
# reaches every global variable declared in another file through a pointer
# of its own (.refptr.NAME), loaded before each use, in case the variable
# lives in a DLL; the engine's globals (the board, the state pointer, every
# attack and evaluation table) are all in vard.exe, and the runtime's data
# that lives in DLLs is declared as imported, so the extra load is waste in
# every table lookup of the search.
set(CMAKE_CXX_FLAGS_INIT "-mcmodel=small")
