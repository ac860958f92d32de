/*
 * Holds the single instance of each search record, initialised from its member defaults.
 */
#include "engine/search_state.h"

SearchRequest search_request;
TimePlan time_plan;
SearchRun search_run;
RootMemory root_memory;
SearchOptions search_options;
