# GoogleTest is compiled from Debian's sources with the same flags (sanitizers included)
# as the code under test.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# tql_test_target(<var> <File>): the program of tests/<folder>/<File>.cpp, <File> in snake case
# (UpgradeSequenceTest -> upgrade_sequence_test, XModemReceiverTest -> xmodem_receiver_test).
function(tql_test_target var file)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake "${file}")
  string(TOLOWER "${snake}" snake)
  set(${var} ${snake} PARENT_SCOPE)
endfunction()

# tql_test(<File> LABELS a;b [SOURCES helpers...] LIBS ...)
# One test program per test file, <File>.cpp, named by tql_test_target. Its tests are named
# "<File>.<suite>.<test>", parameterised and typed ones too, so `ctest -R <File>` selects every
# test of the file and nothing else. A parameterised test keeps GoogleTest's own name, ending in
# the parameter's name or index (".../upgraded", ".../0"): CMake's printed values would put the
# bytes of a structure, pointers included, into the name, which then changes from build to build.
function(tql_test file)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  tql_test_target(name ${file})
  add_executable(${name} ${file}.cpp ${T_SOURCES})
  tql_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${file}." NO_PRETTY_VALUES
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
