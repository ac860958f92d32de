# Cross build of vard.exe for 64-bit Windows with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF
# The runtime is linked statically, so vard.exe needs no DLL beside the
# system's own.
#
# The compiler is clang++ 14 or newer for the mingw-w64 target, linked by
# lld, where both are installed (Debian: clang, lld), as for the Linux build:
# its engine searches about 5 % faster than mingw-w64's g++ 12 makes it.
# The headers, the C++ library and the rest of the runtime are mingw-w64's,
# the ones g++ uses, so that package is needed either way.
# -DVARD_WINDOWS_GXX=ON takes mingw-w64's g++ instead.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARD_MINGW_PREFIX x86_64-w64-mingw32)
# The posix variant of the compiler; the win32 one would do as well, since the
# engine uses no threads, but only one of them need be installed.
find_program(VARD_MINGW_GXX NAMES ${VARD_MINGW_PREFIX}-g++-posix ${VARD_MINGW_PREFIX}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VARD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

option(VARD_WINDOWS_GXX "Build vard.exe with mingw-w64's g++ even where clang++ and lld are" OFF)
set(VARD_WINDOWS_CLANG OFF)
if(NOT VARD_WINDOWS_GXX)
  find_program(VARD_CLANGXX NAMES clang++)
  find_program(VARD_LLD NAMES ld.lld)
  if(VARD_CLANGXX AND VARD_LLD)
    execute_process(COMMAND ${VARD_CLANGXX} -dumpversion OUTPUT_VARIABLE VARD_CLANGXX_VERSION
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(VARD_CLANGXX_VERSION VERSION_GREATER_EQUAL 14)
      set(VARD_WINDOWS_CLANG ON)
    endif()
  endif()
endif()

if(VARD_WINDOWS_CLANG)
  set(CMAKE_CXX_COMPILER ${VARD_CLANGXX})
  set(CMAKE_CXX_COMPILER_TARGET ${VARD_MINGW_PREFIX})
  # g++'s own folder holds its C++ headers, libstdc++, libgcc and the
  # start-up objects; clang finds the C headers and the rest in the root
  # above. The posix variant's libstdc++ needs winpthreads.
  execute_process(COMMAND ${VARD_MINGW_GXX} -print-libgcc-file-name
    OUTPUT_VARIABLE VARD_MINGW_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(VARD_MINGW_GCC_DIR "${VARD_MINGW_LIBGCC}" DIRECTORY)
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${VARD_MINGW_GCC_DIR}/include/c++ \
-isystem ${VARD_MINGW_GCC_DIR}/include/c++/${VARD_MINGW_PREFIX}")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -L${VARD_MINGW_GCC_DIR}")
  set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread")
else()
  set(CMAKE_CXX_COMPILER ${VARD_MINGW_GXX})
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
  # The small code model. mingw-w64's g++ defaults to the medium one, which
  # reaches every global variable declared in another file through a
  # pointer of its own (.refptr.NAME), loaded before each use, in case the
  # variable lives in a DLL; the engine's globals (the board, the state
  # pointer, every attack and evaluation table) are all in vard.exe, and the
  # runtime's data that lives in DLLs is declared as imported, so the extra
  # load is waste in every table lookup of the search. (clang reaches
  # variables of the executable directly.)
  set(CMAKE_CXX_FLAGS_INIT "-mcmodel=small")
endif()
