# One GoogleTest executable per subsystem: every *_test.cpp under the folder,
# linked with the shared test support, discovered by CTest and run with the
# offscreen platform so widget tests need no display. EXCLUDE takes a regex
# of paths to leave out (sources of helper programs that live beside tests).
# Besides one CTest entry per test (each in a process of its own), the entry
# "<name>.shuffled" runs the whole binary in one process in a random order:
# a test that passes alone but not after another fails there. GoogleTest
# prints the order's seed; `<name> --gtest_shuffle --gtest_random_seed=N`
# runs that order again.
function(vesk_add_test_suite name)
  cmake_parse_arguments(ARG "" "DIR;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER suite_sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_executable(${name} ${suite_sources})
  target_link_libraries(${name} PRIVATE VeskTestSupport ${ARG_LIBS})
  vesk_unity_sources(${name} ROOT ${PROJECT_SOURCE_DIR}/tests BATCH 8)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VESK_LOG_CONSOLE=0" TIMEOUT 120)
  add_test(NAME ${name}.shuffled COMMAND ${name} --gtest_shuffle)
  # The longest entries: a high cost makes CTest start them first.
  set_tests_properties(${name}.shuffled PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VESK_LOG_CONSOLE=0" TIMEOUT 1200 COST 10000)
endfunction()
