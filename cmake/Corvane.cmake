# Helpers every folder uses to declare its tests, benchmarks and fuzz targets.

# corvane_add_test(NAME [LOCALE] SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value...]
#                  [DISCOVER gtest-filter])
# One GoogleTest executable per subsystem; each test case is registered with ctest.
# LOCALE marks an executable whose tests read or write number text: scripts/test.sh
# runs those once more under a German locale. DISCOVER limits the cases registered
# one by one (cases that need a peer started around the whole executable, such as
# a session bus, are registered by the folder itself).
function(corvane_add_test name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "LOCALE" "DISCOVER" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}")
  set(props)
  if(T_LOCALE)
    list(APPEND props LABELS locale)
  endif()
  if(T_ENV)
    string(REPLACE ";" "\\;" env "${T_ENV}")
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  set(filter)
  if(T_DISCOVER)
    set(filter TEST_FILTER ${T_DISCOVER})
  endif()
  gtest_discover_tests(${name}
    ${filter}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# corvane_add_bench(NAME SOURCES a.cpp LIBS lib1)
# Google Benchmark programs; scripts/bench.sh runs every one of them.
function(corvane_add_bench name)
  if(NOT CORVANE_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()

# corvane_add_fuzzer(NAME SOURCES a.cpp LIBS lib1)
# libFuzzer targets, built only with -DCORVANE_FUZZ=ON and clang (scripts/fuzz.sh).
function(corvane_add_fuzzer name)
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()
