# Build helpers shared by every module, test, benchmark and fuzz program.

find_program(VY_CCACHE ccache)
if(VY_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VY_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VY_CCACHE})
endif()

find_program(VY_MOLD mold)
if(VY_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# The module libraries are thin archives: they list their object files instead of copying them
# (the sanitizer builds' objects are large, and a copy of each cost about a second a library).
# The archiver writes the symbol index as it makes the archive (s) instead of a ranlib reading
# every object again afterwards: the same archive, in about 40 % less processor time.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcTs <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qTs <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "")
endforeach()

add_compile_options(-Wall -Wextra -Wno-unused-parameter $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(VY_WERROR)
  add_compile_options(-Werror)
endif()

# The debug information of the sanitizer builds. -g1 (line tables, function names and inlined
# frames, no local variables) still gives every frame of a sanitizer report its file and line,
# and compiles test files about a fifth faster than -g; scripts/test uses it.
set(VY_DEBUG_INFO "-g" CACHE STRING "Debug information option of the sanitizer builds (-g, -g1)")
# The optimisation of the test, benchmark and fuzz programs' own sources, after that of the
# build type (empty: the build type's). The modules they test keep the build type's. -Og halves
# the compile time of a large test file against -O1; scripts/test uses it.
set(VY_PROGRAM_OPTIMIZE "" CACHE STRING "Optimisation option of the test, benchmark and fuzz sources (e.g. -Og)")

if(VY_FUZZ)
  # Every sanitizer report ends the run, so that libFuzzer keeps the input that caused it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer ${VY_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined)
elseif(VY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer ${VY_DEBUG_INFO})
  add_link_options(-fsanitize=thread)
elseif(VY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer ${VY_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined)
endif()

set(VY_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

# vy_unity(<target>): with VY_UNITY the target's sources compile in batches of up to
# VY_UNITY_BATCH files, one translation unit a batch, so the headers they share are parsed and
# their inline code compiled once a batch instead of once a file. The files of one module or
# test program therefore share one namespace scope: no two of them may define the same name
# there (in an anonymous namespace or static included) or leave a macro defined at their end.
# The targets of cmake/VyUnityPending.cmake still compile file by file (scripts/unity-check
# finds what keeps a target's batches from compiling).
include(${CMAKE_CURRENT_LIST_DIR}/VyUnityPending.cmake)
function(vy_unity target)
  set(checked FALSE)
  if(VY_UNITY_CHECK AND target MATCHES "${VY_UNITY_CHECK}")
    set(checked TRUE)
  endif()
  if(VY_UNITY AND (checked OR NOT target IN_LIST VY_UNITY_PENDING))
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VY_UNITY_BATCH})
    # g++ takes every source a batch includes for a header, and a class of it with a member of a
    # type of the file's anonymous namespace for one that other files could see.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# The times of the long tests, for the order in which ctest starts them and for the test groups.
include(${CMAKE_CURRENT_LIST_DIR}/VyTestGroups.cmake)
set(VY_TEST_TIMES ${CMAKE_SOURCE_DIR}/tests/test-times.txt)
vy_read_test_times(${VY_TEST_TIMES})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VY_TEST_TIMES})

# Drops from the list named by `var` every file that lies below one of `subdirs` of `root`.
function(vy_drop_subdirs var root)
  set(kept)
  foreach(file ${${var}})
    set(inside FALSE)
    foreach(subdir ${ARGN})
      string(FIND "${file}" "${root}/${subdir}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# The modules' precompiled header (clang only, VY_MODULE_PCH): the standard headers that most
# module sources include directly or through our headers. Parsing them is most of a module
# file's compile with the sanitizers at -O1; clang reads the header's declarations lazily, so a
# file that needs few of them pays little for the rest. Every module is compiled with -pthread
# (BaseOs brings it to nearly all, and a header made without _REENTRANT does not fit a file
# compiled with it). Modules that compile floating point exactly as written (EXACT_FP) share a
# second header made with their options: the header's inline code is compiled with the options
# it was parsed with.
set(VY_MODULE_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <limits> <memory> <mutex> <string> <string_view> <unordered_map> <utility> <vector>)
set(VY_EXACT_FP_OPTIONS -ffp-contract=off -fno-fast-math)
function(vy_module_pch_target target)
  if(TARGET ${target})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The translation unit that builds the modules' precompiled header.\n")
  endif()
  add_library(${target} OBJECT ${source})
  target_compile_options(${target} PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp" ${ARGN})
  target_precompile_headers(${target} PRIVATE ${VY_MODULE_PCH_HEADERS})
endfunction()

# vy_module(Name DIR <folder under src> [EXACT_FP] [DEPS libs...] [SYSTEM_LIBS libs...])
# EXACT_FP: floating-point expressions compile as written (no fused multiply-adds, no fast
# math), for modules whose results must be the same to the bit on every machine.
# One static library a module folder and the platform folders below it (Base/Os holds
# Base/Os/Linux, Base/Os/Linux/Exe, ...): its sources are their .cpp files. A folder below
# it with a CMakeLists.txt of its own is another module (Base/Rtl/Exe) and is left to it.
function(vy_module name)
  cmake_parse_arguments(M "EXACT_FP" "DIR" "DEPS;SYSTEM_LIBS" ${ARGN})
  set(root ${VY_SOURCE_ROOT}/${M_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp)
  file(GLOB_RECURSE nested RELATIVE ${root} ${root}/*/CMakeLists.txt)
  list(TRANSFORM nested REPLACE "/CMakeLists.txt$" "")
  if(nested)
    vy_drop_subdirs(sources ${root} ${nested})
  endif()
  if(NOT sources)  # a module whose first sources are still to come
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VY_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_SYSTEM_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  vy_unity(${name})
  set(pch vy_module_pch)
  set(pch_options)
  if(M_EXACT_FP)
    target_compile_options(${name} PRIVATE ${VY_EXACT_FP_OPTIONS})
    set(pch vy_module_pch_exact_fp)
    set(pch_options ${VY_EXACT_FP_OPTIONS})
  endif()
  if(VY_MODULE_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    vy_module_pch_target(${pch} ${pch_options})
    target_compile_options(${name} PRIVATE -pthread "SHELL:-Xclang -fno-pch-timestamp")
    target_precompile_headers(${name} REUSE_FROM ${pch})
  endif()
  target_include_directories(${name} PUBLIC ${VY_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_SYSTEM_LIBS})
endfunction()

# vy_concurrency_sources(<var> sources...)
# The sources that define a test of a suite whose name ends in "Concurrency", the suites the
# thread-sanitizer build runs.
function(vy_concurrency_sources var)
  set(holding)
  foreach(source ${ARGN})
    file(STRINGS ${source} found REGEX "TEST(_F|_P)?\\([ ]*[A-Za-z0-9_]*Concurrency[ ]*,")
    if(found)
      list(APPEND holding ${source})
    endif()
  endforeach()
  set(${var} ${holding} PARENT_SCOPE)
endfunction()

# The test programs can share one precompiled header of GoogleTest and the standard headers most
# tests include (VY_TEST_PCH; GoogleTest alone takes about two seconds a file to parse). It is
# built once, in the object library vy_test_pch, and reused by every test program; the compile
# options are global, so they match. Some module libraries bring -pthread (it defines
# _REENTRANT, and a header made without it does not fit a file compiled with it), so the header
# and every test program use it alike. ccache caches the header and the files that use it with
# the sloppiness that scripts/lib.sh sets.
set(VY_TEST_PCH_OPTIONS -pthread)
# clang writes the build time into a precompiled header; without it the header's bytes depend
# only on its sources, so the compiler cache finds the files that use it again after a rebuild.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND VY_TEST_PCH_OPTIONS "SHELL:-Xclang -fno-pch-timestamp")
endif()
# With the thread sanitizer, g++ 12 reports array bounds and string overflows falsely in inlined
# std::string copies (operator+ on a temporary) of test files compiled with the header; the
# address-sanitizer and plain builds compile the same files with these warnings on.
if(VY_TSAN AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VY_TEST_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# vy_use_test_pch(<target>): the test, benchmark and fuzz programs' sources compile with the
# tests' precompiled header (they share its options, GoogleTest's own included: g++ refuses a
# header made with a definition the file lacks, and the benchmarks do not link GoogleTest); the
# header is made with the test programs (tests/ comes first, where GoogleTest's target is seen).
function(vy_use_test_pch target)
  if(VY_TEST_PCH AND VY_TESTS)
    vy_test_pch_target()
    target_compile_options(${target} PRIVATE ${VY_TEST_PCH_OPTIONS})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(NOT "GTest::gtest" IN_LIST libraries)
      get_property(gtest_options GLOBAL PROPERTY VY_TEST_PCH_GTEST_OPTIONS)
      target_compile_options(${target} PRIVATE ${gtest_options})
    endif()
    target_precompile_headers(${target} REUSE_FROM vy_test_pch)
  endif()
endfunction()

function(vy_test_pch_target)
  if(TARGET vy_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/vy_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The translation unit that builds the tests' precompiled header.\n")
  endif()
  add_library(vy_test_pch OBJECT ${source})
  target_link_libraries(vy_test_pch PRIVATE GTest::gtest)
  set(gtest_options)
  foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(values GTest::gtest ${property})
    if(values)
      if(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
        list(TRANSFORM values PREPEND -D)
      endif()
      list(APPEND gtest_options ${values})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VY_TEST_PCH_GTEST_OPTIONS ${gtest_options})
  target_compile_options(vy_test_pch PRIVATE ${VY_TEST_PCH_OPTIONS} ${VY_PROGRAM_OPTIMIZE})
  # GoogleTest and the three standard headers most tests include, no more: with the stream,
  # file-system, random, thread and container headers in it too (every declaration of the
  # header is seen by every file), a test file compiled no faster than without the header.
  target_precompile_headers(vy_test_pch PRIVATE <gtest/gtest.h> <vector> <string> <cstring>)
endfunction()

# vy_test_program(Name DIR <folder under tests> LABEL label [EXCLUDE subfolders...]
#                  [LIBS libs...] [TIMEOUT seconds])
# One GoogleTest program a test folder (with the folders below it, except those that are
# test programs of their own); every test case becomes a ctest test. TIMEOUT replaces the
# default limit a test for programs whose single cases do minutes of work on a busy machine.
# With VY_TESTS_CONCURRENCY_ONLY a program is made of its sources that hold a concurrency suite
# alone (the shared test helpers are headers), and not at all without one. Each program is a
# dependency of the target vy_test_programs.
function(vy_test_program name)
  cmake_parse_arguments(T "" "DIR;LABEL;TIMEOUT" "LIBS;EXCLUDE" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/tests/${T_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp)
  if(T_EXCLUDE)
    vy_drop_subdirs(sources ${root} ${T_EXCLUDE})
  endif()
  if(NOT sources)
    return()
  endif()
  if(VY_TESTS_CONCURRENCY_ONLY)
    vy_concurrency_sources(sources ${sources})
    if(NOT sources)
      return()
    endif()
  endif()
  set(target test_${name})
  # Every test process gets its own home and headless environment (tests/Support/TestEnvironment.cpp).
  add_executable(${target} ${sources} ${CMAKE_SOURCE_DIR}/tests/Support/TestEnvironment.cpp)
  add_dependencies(vy_test_programs ${target})
  vy_unity(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/tests/generated)
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${VY_PROGRAM_OPTIMIZE})
  # GCC 12 at -O2 and above reports bounds, overlaps and null arguments inside libstdc++'s own
  # string concatenation and vector copies that no run reaches (`"..." + std::string`, an insert
  # of an empty range): in the optimised build of the tests those five warnings are off, every
  # other one stays an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict -Wno-nonnull>)
  endif()
  vy_use_test_pch(${target})
  # ctest lists each program's tests before running them; a sanitized program on a busy machine
  # can take longer than the default 5 seconds to start and list them.
  set(properties LABELS ${T_LABEL})
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ${properties})
  vy_test_program_groups(${target} "${T_LABEL}" "${T_TIMEOUT}")
endfunction()

# vy_test_program_groups(<target> <label> <timeout>)
# Puts the program's file for ctest in place of the one GoogleTest's discovery just added, so
# that the tests run in groups when VY_TEST_GROUPS=1 (cmake/VyTestGroups.cmake) and one by one,
# through GoogleTest's file, otherwise. Both give the tests their times as COST.
function(vy_test_program_groups target label timeout)
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes gtest_include)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "\
set(VY_TEST_TARGET ${target})
set(VY_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(VY_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(VY_TEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt]==])
set(VY_TEST_LABELS [==[${label}]==])
set(VY_TEST_TIMEOUT [==[${timeout}]==])
set(VY_TEST_GROUP_RUNNER [==[${CMAKE_SOURCE_DIR}/cmake/VyTestGroup.sh]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/VyTestGroups.cmake]==])
vy_read_test_times([==[${VY_TEST_TIMES}]==])
if(\"\$ENV{VY_TEST_GROUPS}\" STREQUAL \"1\")
  vy_add_test_groups()
else()
  include([==[${gtest_include}]==])
  vy_set_test_costs(\${${target}_TESTS})
endif()
")
  list(APPEND includes ${file})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()

# The module that holds a folder under src/: the folder's own (Engine/Gr/Record ->
# EngineGrRecord), else that of the nearest folder above it with one (Base/Os/Linux -> BaseOs).
function(vy_module_of folder var)
  set(${var} "" PARENT_SCOPE)
  while(folder)
    string(REPLACE "/" "" module "${folder}")
    if(TARGET ${module})
      set(${var} ${module} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endfunction()

# vy_modules_of_program(<source> <top folder> <var>)
# The modules a benchmark or fuzz program links: the module of its folder below the top folder
# (bench/Base/Rtl/Exe -> BaseRtlExe) and the modules of the headers it includes, each bringing
# the modules it depends on. Called after src/ has made its modules.
function(vy_modules_of_program source top var)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(folder ${source} DIRECTORY)
  file(RELATIVE_PATH folder ${top} ${folder})
  vy_module_of("${folder}" module)
  if(NOT module)
    message(FATAL_ERROR "${source}: no module for ${name}")
  endif()
  set(modules ${module})
  file(STRINGS ${source} includes REGEX "^#include \"[A-Z][A-Za-z]*/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"(.*)/[^/]*\".*$" "\\1" header_folder "${line}")
    vy_module_of("${header_folder}" header_module)
    if(header_module)
      list(APPEND modules ${header_module})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  set(${var} ${modules} PARENT_SCOPE)
endfunction()

# vy_bench_program(Name SOURCES files... [LIBS libs...])
# A Google Benchmark program; its pairs "<case>/ours..." and "<case>/<peer>..." are
# reported as ratios by the shared main. Its test, bench_smoke_<Name>, runs every benchmark
# briefly. With VY_BENCH_GROUPS the benchmarks of one folder below bench/ share one program
# instead, bench_<Folder> (bench/Base/Rtl -> bench_BaseRtl), whose test bench_smoke_<Folder> runs
# them one after another in one process: the sanitizer build links and starts one program a
# folder instead of one a benchmark (a sanitized link takes about a second of processor time, a
# start about half a second). A folder's benchmarks share their module and test kits; benchmarks
# of different folders may rely on a process of their own (in one process with the Direct3D 9
# benchmarks before it, the GL draw batch benchmark's scene finds another's geometry). The files of a folder keep their file-scope names to
# themselves (anonymous namespace or static), as in programs of their own.
# vy_bench_target gives the target that holds a benchmark.
function(vy_bench_program name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  vy_bench_target(${name} "${B_SOURCES}" target)
  if(NOT TARGET ${target})
    add_executable(${target})
    # shared test data; the report helpers of the shared main
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
    target_link_libraries(${target} PRIVATE vy_bench_main benchmark::benchmark)
    target_compile_options(${target} PRIVATE ${VY_PROGRAM_OPTIMIZE})
    vy_use_test_pch(${target})
    string(REGEX REPLACE "^bench_" "bench_smoke_" test ${target})
    add_test(NAME ${test} COMMAND ${target} --benchmark_min_time=0.002)
    set_tests_properties(${test} PROPERTIES LABELS bench)
    vy_set_test_costs(${test})
  endif()
  target_sources(${target} PRIVATE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS})
endfunction()

# vy_bench_target(Name sources var): the target that holds benchmark Name, bench_<Name>, or with
# VY_BENCH_GROUPS bench_<folder of its first source below bench/, without the slashes>.
function(vy_bench_target name sources var)
  if(VY_BENCH_GROUPS)
    list(GET sources 0 source)
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/bench ${folder})
    string(REPLACE "/" "" folder "${folder}")
    set(${var} bench_${folder} PARENT_SCOPE)
  else()
    set(${var} bench_${name} PARENT_SCOPE)
  endif()
endfunction()

# vy_fuzz_target(Name SOURCE file [LIBS libs...])
# With VY_FUZZ a libFuzzer program fuzz_<Name>. Otherwise the object library fuzz_<Name>, its
# fuzzer entry renamed to VyFuzzReplay_<Name>, which the test build's one replay program
# fuzz_replay holds with every other target (fuzz/CMakeLists.txt), and the test
# fuzz_replay_<Name> that replays fuzz/corpus/<Name> and fuzz/crashes/<Name> through it.
function(vy_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  set(target fuzz_${name})
  if(VY_FUZZ)
    add_executable(${target} ${F_SOURCE})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_library(${target} OBJECT ${F_SOURCE})
    target_compile_definitions(${target} PRIVATE LLVMFuzzerTestOneInput=VyFuzzReplay_${name})
    set_property(GLOBAL APPEND PROPERTY VY_FUZZ_REPLAY_TARGETS ${name})
    add_test(NAME fuzz_replay_${name}
             COMMAND fuzz_replay --target ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}
                                 ${CMAKE_SOURCE_DIR}/fuzz/crashes/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz)
    vy_set_test_costs(fuzz_replay_${name})
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/tests/generated)  # shared test helpers
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_compile_options(${target} PRIVATE ${VY_PROGRAM_OPTIMIZE})
  vy_use_test_pch(${target})
endfunction()
