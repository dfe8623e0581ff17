# The folder of the tests' device roots. A 32-bit build without 64-bit file offsets, run under
# qemu-arm, puts it on a tmpfs (scripts/arm32.sh): on ext4, whose directory offsets have 64 bits,
# its readdir fails there with EOVERFLOW.
set(TEST_ROOTS_DIR "${CMAKE_BINARY_DIR}/test-roots" CACHE PATH "Folder of the tests' device roots")

# add_device_test(<name> [SERIAL] SOURCES <files...> LIBS <libraries...>)
# Builds one GoogleTest program and registers each of its tests with CTest. SERIAL tests run
# alone (for tests whose timing should not compete with the rest of the suite). Each test is
# labelled with its folder below tests/ (ctest -L shareddata).
function(add_device_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testfixtures testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TEST_ROOTS=${TEST_ROOTS_DIR}" RUN_SERIAL ${serial} LABELS ${folder}
    DISCOVERY_TIMEOUT 60)
endfunction()

# A test that starts this build's programs the way a person would, without the emulator in front
# of them: a cross build cannot run it, so there the test says why (REASON) and is skipped. The
# caller sets further properties (a time-out, the environment) on either.
#   add_host_run_test(NAME n REASON "..." COMMAND ...)
function(add_host_run_test)
  cmake_parse_arguments(TEST "" "NAME;REASON" "COMMAND" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${TEST_NAME} COMMAND bash -c "echo 'skipped: ${TEST_REASON}'; exit 77")
    set_tests_properties(${TEST_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${TEST_NAME} COMMAND ${TEST_COMMAND})
  endif()
endfunction()
