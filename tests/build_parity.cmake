# The two builds of the engine agree: the root makefile, which test farms
# use, compiles the same sources into the same groups with the same flags,
# and links with the same flags, as this CMake build. The CMake side is read
# from its compile_commands.json and the engine's link.txt, the make side
# from `make -n -B` with this build's compiler and VARD_NATIVE setting, which
# prints every command without running one.
#
#   cmake -DSOURCE_DIR=<tree> -DBUILD_DIR=<cmake build> -DCXX=<compiler>
#         -DNATIVE=<0|1> -DMAKE=<make> -P tests/build_parity.cmake
#
# A group is the set of flags one kind of object gets: the engine's entry
# (main), the core, and the population-count (eval_hw) and software-count
# (eval_sw) builds of the evaluation. Flags are compared as sorted lists. The
# commit in VARD_COMMIT is left out of the comparison, since CMake reads it
# only when it configures; so is the number of jobs of GCC's link step
# (-flto=auto, -flto=N), which changes how fast the link runs, not what it
# makes. Dependency-file options and the -I path's spelling are not flags of
# the build either.
cmake_minimum_required(VERSION 3.22...3.25)

foreach(v SOURCE_DIR BUILD_DIR CXX NATIVE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "build parity: -D${v}= not given")
  endif()
endforeach()
if(NOT MAKE)
  message(FATAL_ERROR "build parity: no make program was found when the build was configured")
endif()

# The normalised flags of one command line (a list of words), in out_var;
# the source it compiles, relative to SOURCE_DIR, in src_var (empty for a
# link); the object or executable it writes in obj_var.
function(normalise words work_dir out_var src_var obj_var)
  set(flags "")
  set(src "")
  set(obj "")
  list(POP_FRONT words)
  set(skip_next "")
  foreach(w IN LISTS words)
    if(skip_next)
      if(skip_next STREQUAL "-o")
        set(obj "${w}")
      endif()
      set(skip_next "")
    elseif(w MATCHES "^-(o|MT|MF|MQ)$")
      set(skip_next "${w}")
    elseif(w MATCHES "^-(c|MD|MMD|MP)$")
    elseif(w MATCHES "\\.cpp$")
      get_filename_component(abs "${w}" ABSOLUTE BASE_DIR "${work_dir}")
      file(RELATIVE_PATH src "${SOURCE_DIR}" "${abs}")
    elseif(w MATCHES "\\.(o|a)$")
    elseif(w MATCHES "^-I(.+)$")
      get_filename_component(abs "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR "${work_dir}")
      list(APPEND flags "-I<${abs}>")
    elseif(w MATCHES "^-DVARD_COMMIT=")
      list(APPEND flags "-DVARD_COMMIT=<commit>")
    elseif(w MATCHES "^-flto(=auto|=[0-9]+)?$")
      list(APPEND flags "-flto")
    else()
      list(APPEND flags "${w}")
    endif()
  endforeach()
  list(SORT flags)
  string(REPLACE ";" " " flags "${flags}")
  set(${out_var} "${flags}" PARENT_SCOPE)
  set(${src_var} "${src}" PARENT_SCOPE)
  set(${obj_var} "${obj}" PARENT_SCOPE)
endfunction()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" REALPATH)

# CMake's side: the engine's targets in compile_commands.json.
set(cmake_keys "")
file(READ "${BUILD_DIR}/compile_commands.json" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${json}" ${i} command)
  string(JSON dir GET "${json}" ${i} directory)
  separate_arguments(words UNIX_COMMAND "${command}")
  normalise("${words}" "${dir}" flags src obj)
  if(obj MATCHES "CMakeFiles/vard\\.dir/")
    set(group main)
  elseif(obj MATCHES "CMakeFiles/vard_(core|eval_hw|eval_sw)\\.dir/")
    set(group ${CMAKE_MATCH_1})
    if(group STREQUAL core AND src STREQUAL "engine/main.cpp")
      set(group main)
    endif()
  else()
    continue()  # the tests and tools
  endif()
  list(APPEND cmake_keys "${group}:${src}")
  set("cm_${group}:${src}" "${flags}")
endforeach()
file(STRINGS "${BUILD_DIR}/CMakeFiles/vard.dir/link.txt" link LIMIT_COUNT 1)
separate_arguments(words UNIX_COMMAND "${link}")
normalise("${words}" "${BUILD_DIR}" cmake_link src obj)

# The makefile's side.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
    ${MAKE} -n -B -C "${SOURCE_DIR}" "CXX=${CXX}" "NATIVE=${NATIVE}" EXE=build-parity/vard
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build parity: make -n failed (${status}): ${err}")
endif()
string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(make_keys "")
set(make_link "")
foreach(line IN LISTS lines)
  separate_arguments(words UNIX_COMMAND "${line}")
  list(LENGTH words n)
  if(n EQUAL 0)
    continue()
  endif()
  list(GET words 0 program)
  if(NOT program STREQUAL CXX)
    continue()  # mkdir and the like
  endif()
  normalise("${words}" "${SOURCE_DIR}" flags src obj)
  if(NOT "-c" IN_LIST words)
    set(make_link "${flags}")
  elseif(obj MATCHES "^build-make/(core|eval_hw|eval_sw)/")
    set(group ${CMAKE_MATCH_1})
    if(group STREQUAL core AND src STREQUAL "engine/main.cpp")
      set(group main)
    endif()
    list(APPEND make_keys "${group}:${src}")
    set("mk_${group}:${src}" "${flags}")
  else()
    message(FATAL_ERROR "build parity: a make command writes an object outside build-make/: ${line}")
  endif()
endforeach()

set(problems 0)
list(SORT cmake_keys)
list(SORT make_keys)
foreach(key IN LISTS cmake_keys)
  if(NOT key IN_LIST make_keys)
    message(SEND_ERROR "build parity: CMake compiles ${key}, the makefile does not")
    math(EXPR problems "${problems} + 1")
  elseif(NOT "${cm_${key}}" STREQUAL "${mk_${key}}")
    message(SEND_ERROR "build parity: ${key} has other flags\n  CMake: ${cm_${key}}\n  make:  ${mk_${key}}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()
foreach(key IN LISTS make_keys)
  if(NOT key IN_LIST cmake_keys)
    message(SEND_ERROR "build parity: the makefile compiles ${key}, CMake does not")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()
if(NOT cmake_link STREQUAL make_link)
  message(SEND_ERROR "build parity: the engine is linked with other flags\n  CMake: ${cmake_link}\n  make:  ${make_link}")
  math(EXPR problems "${problems} + 1")
endif()
list(LENGTH cmake_keys compiled)
if(compiled EQUAL 0)
  message(FATAL_ERROR "build parity: no engine source in ${BUILD_DIR}/compile_commands.json")
endif()
if(problems GREATER 0)
  message(FATAL_ERROR "build parity: ${problems} differences")
endif()
message(STATUS "build parity: ${compiled} compile commands and the link agree (compiler ${CXX}, NATIVE=${NATIVE})")
