// Vard: start-up in its fixed order, then the command loop forever.
#include <cstdio>

#include "engine/startup.h"
#include "engine/uci.h"
#include "parallel/shared_block.h"
#include "platform/platform.h"
#include "search/tt.h"

int main() {
    init_process_count();
    init_tables();
    stdin_is_console = platform::stdin_is_terminal();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Vard 3 x64\n");
    std::fflush(stdout);
    shared->hash_entries = i64(hash_entries);
    shared->process_count = threads;
    new_game(false);
    for (;;) command_step();
}
