# Installation and packages.
#
#   cmake --install <build> [--prefix P]
#       Linux:   P/bin/vard and P/share/doc/vard/README.md (P is /usr/local
#                unless given)
#       Windows: P/vard.exe and P/README.md
#   cmake --build <build> --target package      (or cpack in <build>)
#       Linux:   vard_<version>_amd64.deb, which installs /usr/bin/vard
#       Windows: vard-<version>-windows-x64.zip (the mingw-w64 cross build),
#                holding vard-<version>-windows-x64/vard.exe and README.md
#
# A package runs on machines other than the one that built it, so it is made
# only from a portable release build without sanitizers (VARD_NATIVE=OFF,
# which a cross build has anyway); cpack refuses any other build, see
# cmake/package_check.cmake. The root makefile's `make package` makes both.
include(GNUInstallDirs)
if(WIN32)
  install(TARGETS vard RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
else()
  install(TARGETS vard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME vard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quenlar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UCI chess engine")
# One line per line of the package's long description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vard is a chess engine that speaks the UCI protocol: a chess GUI or a match"
  "runner such as fastchess or cutechess-cli drives it over standard input and"
  "output. It is a bitboard alpha-beta engine with a hand-tuned evaluation and a"
  "king-and-pawn bitbase solved at start-up, and it searches on several"
  "processes that share one hash table.")
set(CPACK_STRIP_FILES ON)
# The settings the refusal in package_check.cmake reads.
set(CPACK_VARD_NATIVE ${VARD_NATIVE})
set(CPACK_VARD_SANITIZE ${VARD_SANITIZE})
set(CPACK_VARD_BUILD_TYPE ${CMAKE_BUILD_TYPE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_check.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vard-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_GENERATOR DEB)
  # There is no licence file yet, so the package carries no copyright file;
  # the owner adds one (share/doc/vard/copyright) with the licence.
  set(VARD_PACKAGE_MAINTAINER "Quenlar" CACHE STRING
    "Maintainer field of the Debian package, \"Name <address>\"")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARD_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_FILE_NAME vard_${PROJECT_VERSION}_amd64.deb)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies (the C and C++ runtimes) as dpkg-shlibdeps computes
  # them from the executable; it needs the dpkg-dev and file packages.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
