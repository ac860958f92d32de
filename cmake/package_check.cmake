# Read by cpack before it makes a package. A package is run on other
# machines: one built for the build machine's processor (-march=native) may
# die there with an illegal instruction, and a sanitizer or debug build is
# not what a user should get. Such a build is refused.
set(vard_why "")
if(CPACK_VARD_NATIVE)
  string(APPEND vard_why " it is tuned to the build machine's processor (VARD_NATIVE=ON);")
endif()
if(CPACK_VARD_SANITIZE)
  string(APPEND vard_why " it has the sanitizers (VARD_SANITIZE=ON);")
endif()
if(NOT CPACK_VARD_BUILD_TYPE STREQUAL "Release")
  string(APPEND vard_why " it is no release build (CMAKE_BUILD_TYPE=${CPACK_VARD_BUILD_TYPE});")
endif()
if(vard_why)
  message(FATAL_ERROR "vard: no package from this build:${vard_why} make one with "
    "cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVARD_NATIVE=OFF -DVARD_TESTS=OFF "
    "&& cmake --build build-package -j --target package (or: make package)")
endif()
