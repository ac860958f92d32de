# The engine built with make and a C++20 compiler alone, for test farms
# (OpenBench runs `make EXE=<name>` here, then `<name> bench`) and for people
# who type make. It compiles the same sources with the same flags as the
# CMake release build in CMakeLists.txt; the CTest test build_parity compares
# the two builds' compile and link commands, so that neither drifts.
#
#   make                 ./vard, for this machine's processor (-march=native)
#   make NATIVE=0        the same for any x86-64 processor (the evaluation still
#                        uses the population-count instruction where there is one)
#   make EXE=path        the engine at path instead of ./vard
#   make CXX=g++         another compiler: g++ 11 or newer, clang++ 14 or newer
#                        (CXX from the environment is taken too; default
#                        clang++ 14 or newer where there is one, else g++)
#   make -j [N]          parallel compile jobs
#   make clean           removes the objects (build-make/) and ./vard
#
# A change of compiler, flags or commit rebuilds every object. Variables that
# test farms pass (CC, EVALFILE) are ignored, and so are CXXFLAGS and LDFLAGS:
# every build has the CMake build's flags.
#
# Two targets run CMake, which the tests and the packages need:
#   make test            the README's test command: build/ and every test
#   make package         the Debian package and the Windows zip, from portable
#                        builds in build-package/ and build-windows/
# JOBS=n limits their compile jobs (default: as many as CMake's -j gives).

EXE ?= vard
# The compiler when neither the command line nor the environment names one:
# clang++ 14 or newer where there is one (its engine searches about 4 %
# faster than g++ 12's), g++ otherwise; the CMake build chooses the same way.
ifeq ($(origin CXX),default)
CXX := $(shell v=$$(clang++ -dumpversion 2>/dev/null) && [ "$${v%%.*}" -ge 14 ] 2>/dev/null && echo clang++ || echo g++)
endif
NATIVE ?= 1
JOBS ?=
OBJ := build-make

# The sources as CMakeLists.txt globs them: every subsystem folder, the
# Linux files of the operating-system layer, and the bit-counting part of the
# evaluation compiled twice, with and without the population-count
# instruction (the engine picks one at run time).
CORE_SRC := $(filter-out engine/main.cpp platform/%_windows.cpp,\
    $(wildcard board/*.cpp search/*.cpp engine/*.cpp parallel/*.cpp platform/*.cpp \
    tablebase/*.cpp))
EVAL_SRC := $(wildcard eval/*.cpp)
BITCOUNT_SRC := $(wildcard eval/bitcount/*.cpp)

# The version is set once, in project() in CMakeLists.txt.
VERSION_SED := s/^project(vard VERSION \([0-9.]*\).*/\1/p
VERSION := $(shell sed -n '$(VERSION_SED)' CMakeLists.txt)
ifeq ($(VERSION),)
$(error no version found in project() of CMakeLists.txt)
endif
COMMIT := $(or $(shell git rev-parse --short HEAD 2>/dev/null),unknown)

# The CMake build's link-time optimisation for the compiler at hand: the
# full one for clang, the parallel link step for g++.
ifneq ($(findstring clang,$(shell $(CXX) --version 2>/dev/null)),)
LTO := -flto
else
LTO := -flto=auto -fno-fat-lto-objects
endif

ifeq ($(NATIVE),0)
ARCH :=
else
ARCH := -march=native
endif

COMMON := -I. -O3 $(LTO) -fno-pie $(ARCH) -Wall -Wextra -Wshadow -std=c++20
VERSION_DEF := -DVARD_VERSION='"$(VERSION)"'
CORE_FLAGS := -DVARD_COMMIT='"$(COMMIT)"' -DVARD_FLAVOUR='"release"' $(VERSION_DEF) $(COMMON)
MAIN_FLAGS := $(VERSION_DEF) $(COMMON)
HW_FLAGS := -DVARD_EVAL_NS=eval_hw -DVARD_HW_POPCNT=1 $(COMMON) -mpopcnt
SW_FLAGS := -DVARD_EVAL_NS=eval_sw -DVARD_HW_POPCNT=0 $(COMMON)
LINK_FLAGS := -O3 $(LTO) -no-pie
LIBS := -lrt

CORE_OBJ := $(patsubst %.cpp,$(OBJ)/core/%.o,$(CORE_SRC) $(EVAL_SRC))
MAIN_OBJ := $(OBJ)/core/engine/main.o
HW_OBJ := $(patsubst %.cpp,$(OBJ)/eval_hw/%.o,$(BITCOUNT_SRC))
SW_OBJ := $(patsubst %.cpp,$(OBJ)/eval_sw/%.o,$(BITCOUNT_SRC))
ALL_OBJ := $(CORE_OBJ) $(MAIN_OBJ) $(HW_OBJ) $(SW_OBJ)

# Everything that decides what the objects hold, kept in a file beside them:
# when it changes, the file is rewritten and every object is out of date.
STAMP := $(OBJ)/flags
STAMP_TEXT := $(CXX) | $(CORE_FLAGS) | $(MAIN_FLAGS) | $(HW_FLAGS) | $(SW_FLAGS) | $(LINK_FLAGS) $(LIBS)
quote = '$(subst ','\'',$(1))'

.PHONY: all clean test package FORCE

all: $(EXE)

$(EXE): $(ALL_OBJ) $(STAMP)
	@mkdir -p "$(@D)"
	$(CXX) $(LINK_FLAGS) $(ALL_OBJ) -o "$@" $(LIBS)

$(STAMP): FORCE
	@mkdir -p $(@D)
	@printf '%s\n' $(call quote,$(STAMP_TEXT)) | cmp -s - $@ || \
	    printf '%s\n' $(call quote,$(STAMP_TEXT)) > $@

$(MAIN_OBJ): $(OBJ)/core/%.o: %.cpp $(STAMP)
	@mkdir -p $(@D)
	$(CXX) $(MAIN_FLAGS) -MMD -MP -c $< -o $@

$(CORE_OBJ): $(OBJ)/core/%.o: %.cpp $(STAMP)
	@mkdir -p $(@D)
	$(CXX) $(CORE_FLAGS) -MMD -MP -c $< -o $@

$(HW_OBJ): $(OBJ)/eval_hw/%.o: %.cpp $(STAMP)
	@mkdir -p $(@D)
	$(CXX) $(HW_FLAGS) -MMD -MP -c $< -o $@

$(SW_OBJ): $(OBJ)/eval_sw/%.o: %.cpp $(STAMP)
	@mkdir -p $(@D)
	$(CXX) $(SW_FLAGS) -MMD -MP -c $< -o $@

-include $(ALL_OBJ:.o=.d)

clean:
	rm -rf $(OBJ) vard

# The make that runs here passes its flags and variables on to the make
# that CMake's build runs; that one gets its own -j instead.
CMAKE := MAKEFLAGS= MFLAGS= MAKELEVEL= cmake

test:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release && $(CMAKE) --build build -j $(JOBS) && ctest --test-dir build --output-on-failure

package:
	$(CMAKE) -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVARD_NATIVE=OFF -DVARD_TESTS=OFF
	$(CMAKE) --build build-package -j $(JOBS) --target package
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF
	$(CMAKE) --build build-windows -j $(JOBS) --target package
