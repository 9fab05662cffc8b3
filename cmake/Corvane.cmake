# Helpers every folder uses to declare its layers, tests, benchmarks and fuzz targets.

# corvane_layer(TARGET FOLDERS dir... [BELOW lower...])
# The core without Qt is built in layers that include only downwards:
# platform_core <- interpreter, motion <- engine. Each layer's sources see the headers
# of its own folders and of the layers below it, and nothing else: the layer gets an
# include root of its own in the build tree (layers/TARGET) that holds links to its
# folders alone, so an include that runs up the layers does not compile, and a call
# that does cannot link. platform_core is linked below a layer for its code only:
# its usage requirements hand the whole source tree to the rest of the program.
function(corvane_layer target)
  cmake_parse_arguments(L "" "" "FOLDERS;BELOW" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder ${L_FOLDERS})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  foreach(lower ${L_BELOW})
    if(lower STREQUAL "platform_core")
      target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/layers/platform_core>)
      target_link_libraries(${target} PUBLIC $<LINK_ONLY:platform_core>)
    else()
      target_link_libraries(${target} PUBLIC ${lower})
    endif()
  endforeach()
endfunction()

# corvane_runtime_folder(SCRATCH OUT_VAR)
# The run-time folder (XDG_RUNTIME_DIR) of the tests whose scratch folder is SCRATCH. Sockets
# live there, and a socket's path has at most 107 bytes: however deep the checkout, the folder
# is a short one of its own under /tmp, named after the scratch folder.
function(corvane_runtime_folder scratch out)
  string(MD5 hash "${scratch}")
  string(SUBSTRING "${hash}" 0 12 hash)
  set(${out} "/tmp/corvane-run-${hash}" PARENT_SCOPE)
endfunction()

# corvane_scratch_folder(NAME OUT_VAR)
# Registers the ctest fixture NAME.scratch that makes an empty scratch folder for the tests of
# NAME (home, config, data, cache, tmp; the run-time folder of corvane_runtime_folder) just
# before they run and removes it after them; OUT_VAR receives the folder.
function(corvane_scratch_folder name out)
  set(scratch "${CMAKE_BINARY_DIR}/test-scratch/${name}")
  corvane_runtime_folder("${scratch}" runtime)
  set(make_script "${CMAKE_BINARY_DIR}/test-scratch/${name}-make.cmake")
  set(remove_script "${CMAKE_BINARY_DIR}/test-scratch/${name}-remove.cmake")
  file(WRITE "${make_script}" "file(REMOVE_RECURSE \"${scratch}\" \"${runtime}\")
foreach(sub home config data cache tmp)
  file(MAKE_DIRECTORY \"${scratch}/\${sub}\")
endforeach()
file(MAKE_DIRECTORY \"${runtime}\")
# The run-time folder is the user's alone, as the XDG rules ask.
file(CHMOD \"${runtime}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
")
  file(WRITE "${remove_script}" "file(REMOVE_RECURSE \"${scratch}\" \"${runtime}\")\n")
  add_test(NAME ${name}.scratch.make COMMAND ${CMAKE_COMMAND} -P "${make_script}")
  add_test(NAME ${name}.scratch.remove COMMAND ${CMAKE_COMMAND} -P "${remove_script}")
  set_tests_properties(${name}.scratch.make PROPERTIES FIXTURES_SETUP ${name}.scratch)
  set_tests_properties(${name}.scratch.remove PROPERTIES FIXTURES_CLEANUP ${name}.scratch)
  set(${out} "${scratch}" PARENT_SCOPE)
endfunction()

# corvane_test_environment(SCRATCH OUT_VAR)
# The environment every test runs with: home, config, data, cache and temporary folders inside
# its scratch folder SCRATCH, the short run-time folder of corvane_runtime_folder, and only the
# fonts of cmake/test-fonts.conf (the ones the project's packages install), so that no test
# reaches the user's own files or depends on the fonts a machine happens to carry.
function(corvane_test_environment scratch out)
  corvane_runtime_folder("${scratch}" runtime)
  set(${out}
    CORVANE_TEST_SCRATCH=${scratch}
    HOME=${scratch}/home
    XDG_CONFIG_HOME=${scratch}/config
    XDG_DATA_HOME=${scratch}/data
    XDG_CACHE_HOME=${scratch}/cache
    XDG_RUNTIME_DIR=${runtime}
    TMPDIR=${scratch}/tmp
    FONTCONFIG_FILE=${PROJECT_SOURCE_DIR}/cmake/test-fonts.conf
    ${CORVANE_SANITIZER_ENV}
    PARENT_SCOPE)
endfunction()

# corvane_add_test(NAME [LOCALE] SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value...]
#                  [DISCOVER gtest-filter])
# One GoogleTest executable per subsystem; each test case is registered with ctest.
# LOCALE marks an executable whose tests read or write number text: scripts/test.sh
# runs those once more under a German locale. Every case is labelled with NAME too.
# Every test of the executable runs with the environment of corvane_test_environment:
# HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR inside one scratch folder
# of its own under the build tree (CORVANE_TEST_SCRATCH names it), XDG_RUNTIME_DIR in a short
# folder of its own, made empty by a fixture just before the tests run and removed after
# them: no test reaches the user's own files.
# CORVANE_TEST_ENV_<NAME> and CORVANE_TEST_FIXTURE_<NAME> carry the same environment
# and fixture to tests the folder registers by hand.
# DISCOVER limits the cases registered one by one (cases that need a peer started
# around the whole executable, such as a session bus, are registered by the folder itself).
function(corvane_add_test name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "LOCALE" "DISCOVER" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # In an optimised build and in a sanitizer tree the tests' own code is compiled unoptimised:
  # it builds in a third less time, and the libraries under test keep the tree's optimisation.
  if(CMAKE_BUILD_TYPE STREQUAL "Release" OR CORVANE_WITH_ASAN OR CORVANE_TSAN)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}")

  corvane_scratch_folder(${name} scratch)
  corvane_test_environment(${scratch} env)
  list(APPEND env ${T_ENV})
  set(CORVANE_TEST_ENV_${name} "${env}" PARENT_SCOPE)
  set(CORVANE_TEST_FIXTURE_${name} ${name}.scratch PARENT_SCOPE)
  # Each case carries its executable's name as a label, so that one executable's cases can be
  # run alone (ctest -L '^engine_tests$').
  set(labels ${name})
  if(T_LOCALE)
    list(APPEND labels locale)
  endif()
  set(props FIXTURES_REQUIRED ${name}.scratch LABELS "${labels}")
  set_tests_properties(${name}.scratch.make ${name}.scratch.remove PROPERTIES LABELS "${labels}")
  set(filter)
  if(T_DISCOVER)
    set(filter TEST_FILTER ${T_DISCOVER})
  endif()
  # Every parameterised case names itself: its value stays out of the test's name.
  gtest_discover_tests(${name}
    ${filter}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The discovery cannot carry a list through to the tests it finds, so the
  # environment and the labels (the folder's name and "locale") are set by a file ctest reads after it, over the test list the
  # discovery leaves in ${name}_TESTS.
  set(env_script "${CMAKE_BINARY_DIR}/test-scratch/${name}-environment.cmake")
  file(WRITE "${env_script}" "if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${env}\" LABELS \"${labels}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# corvane_test_cost(NAME REGEX SECONDS)
# The cases of the test executable NAME whose names match REGEX take about SECONDS each on an
# unloaded core. ctest starts the costliest cases of a parallel run first (the COST property),
# so that no long case begins near the end and holds the run up alone; where ctest has its own
# record of the cases' times (Testing/Temporary/CTestCostData.txt, from an earlier run in the
# same tree), that record counts instead. A fresh clone, as in CI, has none.
function(corvane_test_cost name regex seconds)
  if(NOT CORVANE_BUILD_TESTS OR NOT TARGET ${name})
    return()
  endif()
  file(APPEND "${CMAKE_BINARY_DIR}/test-scratch/${name}-environment.cmake" "foreach(_case IN LISTS ${name}_TESTS)
  if(_case MATCHES [=[${regex}]=])
    set_tests_properties(\${_case} PROPERTIES COST ${seconds})
  endif()
endforeach()
")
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
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_PROGRAM_DIR="${CORVANE_PROGRAM_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
endfunction()

# corvane_add_fuzzer(NAME SOURCES a.cpp LIBS lib1 [RUNS n])
# libFuzzer targets, built only with -DCORVANE_FUZZ=ON and clang (scripts/fuzz.sh runs them long).
# Every target is a file tests/fuzz/<Thing>Fuzz.cpp of the folder it tests, named <thing>_fuzz,
# with its seed corpus in tests/fuzz/corpus/<thing>_fuzz/. With the tests built, ctest runs each
# target as the case NAME.seeds (label "fuzz"): the seeds, then RUNS inputs (default 20000) from a
# fixed seed, new finds kept in its scratch folder only; what it finds lands in fuzz/NAME/findings/
# of the build tree, as with scripts/fuzz.sh. The code under test is instrumented for
# coverage by the top-level fuzz option, so the fuzzer steers by the code it tests.
function(corvane_add_fuzzer name)
  if(NOT CORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "_fuzz$")
    message(FATAL_ERROR "fuzz target ${name}: the name must end in _fuzz")
  endif()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    message(FATAL_ERROR "fuzz target ${name}: its seed corpus ${seeds} is missing")
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${name} PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY CORVANE_FUZZERS "${name}=${seeds}")
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  corvane_scratch_folder(${name} scratch)
  corvane_test_environment(${scratch} env)
  add_test(NAME ${name}.seeds
    COMMAND sh -c "mkdir -p \"$1\" \"$4\" && exec \"$0\" -seed=1 -runs=$2 -rss_limit_mb=2048 -timeout=60 -print_final_stats=1 -artifact_prefix=\"$4/\" \"$1\" \"$3\""
            $<TARGET_FILE:${name}> ${scratch}/finds ${F_RUNS} ${seeds} ${CMAKE_BINARY_DIR}/fuzz/${name}/findings)
  set_tests_properties(${name}.seeds PROPERTIES
    LABELS fuzz
    FIXTURES_REQUIRED ${name}.scratch
    ENVIRONMENT "${env}")
  set_tests_properties(${name}.scratch.make ${name}.scratch.remove PROPERTIES LABELS fuzz)
endfunction()
