// Start-up: maps the shared block and builds every table in the engine's
// fixed order.
#pragma once

void init_tables();
