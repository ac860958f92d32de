// Vard: start-up in its fixed order, then the command loop.
#include <cstdio>

#include "engine/startup.h"

int main() {
    init_tables();
    std::printf("Vard 3 x64\n");
    return 0;
}
