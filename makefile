# For test farms and for people who type make. The build itself is CMake's;
# this file only calls it.
#
#   make               build/vard, a Release build for this machine's processor
#   make EXE=path      the same, and the engine copied to path (test farms such
#                      as OpenBench run `make EXE=<name>` here, then `<name> bench`)
#   make test          the README's test command: build and run every test
#   make package       the Debian package and the Windows zip, from portable
#                      builds in build-package/ and build-windows/
#
# JOBS=n limits the compile jobs (default: as many as CMake's -j gives). CXX,
# on the command line or in the environment, picks the compiler when build/
# is first configured. Other variables that test farms pass (CC, EVALFILE)
# are ignored: Vard is C++ only and reads no network file.

JOBS ?=
EXE ?=

# The make that runs here passes its flags and variables on to the make
# that CMake's build runs; that one gets its own -j instead.
CMAKE := MAKEFLAGS= MFLAGS= MAKELEVEL= cmake

.PHONY: all test package

all:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS) --target vard
ifneq ($(strip $(EXE)),)
	mkdir -p "$(dir $(EXE))"
	cp build/vard "$(EXE)"
endif

test:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release && $(CMAKE) --build build -j $(JOBS) && ctest --test-dir build --output-on-failure

package:
	$(CMAKE) -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVARD_NATIVE=OFF -DVARD_TESTS=OFF
	$(CMAKE) --build build-package -j $(JOBS) --target package
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF
	$(CMAKE) --build build-windows -j $(JOBS) --target package
