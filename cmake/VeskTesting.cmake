# One GoogleTest executable per subsystem: every *_test.cpp under the folder,
# linked with the shared test support, discovered by CTest and run with the
# offscreen platform so widget tests need no display.
function(vesk_add_test_suite name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE suite_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${name} ${suite_sources})
  target_link_libraries(${name} PRIVATE VeskTestSupport ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VESK_LOG_CONSOLE=0" TIMEOUT 120)
endfunction()
