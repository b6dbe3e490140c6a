# Settings shared by every target of the project.

# Warnings are errors in all our own code, generated code included.
add_library(qtk_warnings INTERFACE)
target_compile_options(qtk_warnings INTERFACE
  -Wall -Wextra -Werror -Wformat=2 -Wno-unused-parameter $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  # Clang's -Wall also flags unused file-scope constants, which the generated layouts define for
  # every record; GCC's does not, and clang then checks what GCC checks.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-const-variable>)

if(QTK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' instrumentation makes GCC's may-be-uninitialized analysis report false
  # positives inside the standard library; the plain build keeps the warning.
  target_compile_options(qtk_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()

# The coverage build of tools/coverage.sh: gcov's counters in every unit, unoptimised so that the
# lines and branches gcov reports are the ones written in the source. The counters are updated
# atomically: the test servers run the simulated device on threads of their own.
option(QTK_COVERAGE "Build with gcov coverage instrumentation (GCC only)" OFF)
if(QTK_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "QTK_COVERAGE needs GCC (gcov reads only GCC's counters)")
  endif()
  add_compile_options(--coverage -O0 -fprofile-update=atomic)
  add_link_options(--coverage)
endif()

# The libFuzzer harnesses of tests/fuzz need clang; every library gets the fuzzer's coverage
# instrumentation so the harnesses can steer by it.
option(QTK_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(QTK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QTK_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# qtk_split_objects(SOURCES_VAR OBJECTS_VAR ITEMS...): the items that are objects of another target
# ($<TARGET_OBJECTS:...>) into OBJECTS_VAR, the rest into SOURCES_VAR.
function(qtk_split_objects sources_var objects_var)
  set(sources ${ARGN})
  set(objects ${ARGN})
  list(FILTER sources EXCLUDE REGEX "^\\$<TARGET_OBJECTS:")
  list(FILTER objects INCLUDE REGEX "^\\$<TARGET_OBJECTS:")
  set(${sources_var} ${sources} PARENT_SCOPE)
  set(${objects_var} ${objects} PARENT_SCOPE)
endfunction()

# qtk_static_form(NAME STATIC_LIBS... [FOREIGN objects...]): NAME_static, the form of library NAME
# that the programs link: the archive NAME_archive of its objects (NAME_objects and the FOREIGN
# ones), linked whole, so that a program carries every part of each library it is given, then the
# static forms STATIC_LIBS of the libraries below it.
function(qtk_static_form name)
  cmake_parse_arguments(ARG "" "" "FOREIGN" ${ARGN})
  add_library(${name}_archive STATIC ${ARG_FOREIGN})
  target_link_libraries(${name}_archive PUBLIC ${name}_objects)
  add_library(${name}_static INTERFACE)
  target_link_libraries(${name}_static INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>"
    ${ARG_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY QTK_ARCHIVES ${name})
endfunction()

# qtk_library(NAME SOURCES... [LIBS ...] [INCLUDES ...] [STATIC]): a library of our own code.
# NAME is a shared library: the tests link it, so a change inside it relinks that library alone, not
# every test. NAME_static holds the same objects (NAME_objects, compiled once) for the programs,
# which carry it whole (qtk_static_form). With STATIC, NAME is a plain static library.
function(qtk_library name)
  cmake_parse_arguments(ARG "STATIC" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(ARG_STATIC)
    add_library(${name} STATIC ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE qtk_warnings)
    return()
  endif()
  # The objects see the headers and flags of the libraries below; each form links its own kind.
  get_property(ours GLOBAL PROPERTY QTK_LIBRARIES)
  set(object_libs)
  set(shared_libs)
  set(static_libs)
  foreach(lib IN LISTS ARG_LIBS)
    if(lib IN_LIST ours)
      list(APPEND object_libs ${lib}_objects)
      list(APPEND shared_libs ${lib})
      list(APPEND static_libs ${lib}_static)
    else()
      list(APPEND object_libs ${lib})
    endif()
  endforeach()
  # Objects of other object libraries go into both forms as they are.
  qtk_split_objects(sources foreign ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  add_library(${name}_objects OBJECT ${sources})
  target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name}_objects PUBLIC ${object_libs} PRIVATE qtk_warnings)
  add_library(${name} SHARED ${foreign})
  target_link_libraries(${name} PUBLIC ${name}_objects ${shared_libs})
  qtk_static_form(${name} ${static_libs} FOREIGN ${foreign})
  set_property(GLOBAL APPEND PROPERTY QTK_LIBRARIES ${name})
endfunction()

# qtk_program(NAME): link settings of an installed program. It carries each library of ours it is
# given whole, as a static copy, so no section of them may be dropped; it loads only the shared
# libraries it calls, and packing its relative relocations keeps the loader's work at its start
# small.
function(qtk_program name)
  target_link_options(${name} PRIVATE -Wl,--as-needed -Wl,-z,pack-relative-relocs)
endfunction()

# Set it empty to debug a test with the build type's own flags. Under the sanitizers GCC's range
# analysis at -Og warns of truncations it does not see at -O2; those builds compile the test units
# at -O0, which runs no such analysis and halves the time of an instrumented build's test units.
if(QTK_SANITIZE)
  set(qtk_test_options "-O0;-g1")
else()
  set(qtk_test_options "-Og;-g1")
endif()
set(QTK_TEST_COMPILE_OPTIONS "${qtk_test_options}" CACHE STRING "Compile options of the test executables' own units")

option(QTK_TEST_PCH "Compile the test units with a precompiled GoogleTest header" ON)

# The flags of every test unit; the precompiled header is built with the same ones.
function(qtk_test_unit_flags target)
  target_link_libraries(${target} PRIVATE GTest::gtest qtk_warnings)
  target_compile_definitions(${target} PRIVATE
    QTK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QTK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Test code checks rather than runs hot, and its full debug info at -O2 was most of a clean
  # build: test units get a light optimisation and line tables, enough for backtraces.
  if(NOT QTK_COVERAGE)
    target_compile_options(${target} PRIVATE ${QTK_TEST_COMPILE_OPTIONS})
  endif()
  # ccache caches a unit built with a precompiled header only with this sloppiness.
  if(QTK_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# Parsing the GoogleTest header took a large share of each test unit; it is compiled once, by a
# target of its own, and every grouped test unit reuses it.
function(qtk_test_pch target)
  if(NOT QTK_TEST_PCH)
    return()
  endif()
  if(NOT TARGET qtk_test_pch)
    set(stub ${CMAKE_BINARY_DIR}/tests/qtk_test_pch.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled header's own unit.\n")
    add_library(qtk_test_pch OBJECT ${stub})
    qtk_test_unit_flags(qtk_test_pch)
    target_precompile_headers(qtk_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM qtk_test_pch)
endfunction()

# qtk_test(NAME SOURCES... [LIBS ...] [ALONE [WAITS]]): the tests of one test file, each registered
# with CTest under its GoogleTest name. The files of one folder of tests/ make one executable,
# <folder>_tests (one link and one listing of its tests instead of one per file); NAME is the
# file's object library, for its own settings (target_compile_definitions, target_link_libraries,
# add_dependencies). ALONE makes NAME an executable of its own, for tests a script runs by name;
# WAITS says its tests mostly wait rather than use the CPU (see QTK_TEST_WAITING).
function(qtk_test name)
  cmake_parse_arguments(ARG "ALONE;WAITS" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_WAITS AND NOT ARG_ALONE)
    message(FATAL_ERROR "qtk_test(${name}): WAITS is for an executable of its own (ALONE)")
  endif()
  # Objects of another target (shared by several files of a folder) are linked once.
  qtk_split_objects(sources foreign ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_ALONE)
    add_executable(${name} ${sources} ${foreign})
    qtk_test_unit_flags(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qtk_test_support GTest::gtest_main)
    if(ARG_WAITS)
      qtk_test_register(${name} WAITS)
    else()
      qtk_test_register(${name})
    endif()
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  qtk_test_unit_flags(${name})
  qtk_test_pch(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qtk_test_support)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(group ${folder}_tests)
  if(NOT TARGET ${group})
    add_executable(${group})
    set_target_properties(${group} PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${group} PRIVATE GTest::gtest GTest::gtest_main qtk_warnings)
    qtk_test_register(${group})
  endif()
  target_link_libraries(${group} PRIVATE ${name})
  get_property(have TARGET ${group} PROPERTY SOURCES)
  foreach(objects IN LISTS foreign)
    if(NOT objects IN_LIST have)
      target_sources(${group} PRIVATE ${objects})
    endif()
  endforeach()
endfunction()

# Each test of executable NAME becomes a CTest test, with the defaults below.
function(qtk_test_register name)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  qtk_test_defaults(${name} ${ARGN})
endfunction()

# What a test holds while it runs, of tools/run-ctest.sh's resources: a slot of "cpus", of which
# there are as many as cores, or, for a test that spends its time waiting on the programs it runs
# (the fault sweeps wait out the programs' time-outs on a stopped device), a slot of "waits", of
# which there are twice as many. The waiting ones start first, as they are the longest. A plain
# ctest run without the resource file ignores the slots.
set(QTK_TEST_CPU RESOURCE_GROUPS cpus:1)
set(QTK_TEST_WAITING RESOURCE_GROUPS waits:1 COST 1000)

# The default environment of every test of executable NAME, set once CTest has read the tests the
# executable lists: gtest_discover_tests splits a list given after PROPERTIES into words, of which
# only the first would stay in ENVIRONMENT. A test that forgets its own simulated set-up still
# never reaches the user's default state, and the run's last test checks that none did.
function(qtk_test_defaults name)
  cmake_parse_arguments(ARG "WAITS" "" "" ${ARGN})
  set(env "QTK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QTK_BINARY_DIR=${CMAKE_BINARY_DIR}"
    "NKVT_SIM_STATE_DIR=${CMAKE_BINARY_DIR}/sim-state-of-tests")
  set(cpu ${QTK_TEST_CPU})
  if(ARG_WAITS)
    set(cpu ${QTK_TEST_WAITING})
  endif()
  list(JOIN cpu " " cpu)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_defaults.cmake)
  file(WRITE ${file} "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${env}]==] FIXTURES_REQUIRED qtk_default_state ${cpu})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
