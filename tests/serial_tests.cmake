# Read by CTest after the discovered GoogleTest cases: the cases that judge
# how soon the engine answers, or that every child process takes part in a
# search (or shows what it learned in one), run alone, so that the suite's
# own parallel jobs (each engine starting a process per core) do not crowd
# them out.
foreach(test IN LISTS vard_tests_TESTS)
  if(test MATCHES "^(UciClient|ParallelUci|ProcessState)\\.")
    set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
