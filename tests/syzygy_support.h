// Where the tests find Syzygy tables: the folder in VARD_SYZYGY_DIR, or else
// ../shared/syzygy beside the repository. A clone without them skips the
// table tests with one line that says so.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tablebase/syzygy.h"

inline std::string syzygy_folder() {
    if (const char* env = std::getenv("VARD_SYZYGY_DIR"); env && *env) return env;
    return VARD_SOURCE_DIR "/../shared/syzygy";
}

// True when the folder holds tables (a KQvK WDL file at least).
inline bool syzygy_available() {
    return std::ifstream(syzygy_folder() + "/KQvK.rtbw").good();
}

#define SKIP_WITHOUT_SYZYGY()                                 \
    if (!syzygy_available())                                  \
    GTEST_SKIP() << "no Syzygy tables in " << syzygy_folder() \
                 << " (VARD_SYZYGY_DIR names another folder)"

// Makes the test folder the current one (each test process lists it once).
inline void use_syzygy_folder() {
    static std::string current;
    if (current == syzygy_folder() && tb::largest > 0) return;
    current = syzygy_folder();
    tb::set_folders(current.c_str());
}
