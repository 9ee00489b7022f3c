# How ctest runs the tests of a GoogleTest program. Included at configure time (for the test
# times) and by ctest itself, from each test program's file in TEST_INCLUDE_FILES.
#
# A test program's tests are ctest tests of their own, each run in its own process (GoogleTest's
# discovery). Starting a sanitized test program costs about half a second of processor time, more
# than most tests take, so scripts/test sets VY_TEST_GROUPS=1 when it runs every test: then a
# ctest test runs a group of a program's tests in one process, about VY_TEST_GROUP_SECONDS of
# them by tests/test-times.txt, through cmake/VyTestGroup.sh (which names each failed test).
# A test that takes VY_TEST_ALONE_SECONDS or more runs alone, under its own name. Every entry
# gets its time as its COST, so that ctest starts the long ones first even in a fresh build
# folder, which has no times of an earlier run.

set(VY_TEST_GROUP_SECONDS 10)
set(VY_TEST_ALONE_SECONDS 10)
# The time of a test that tests/test-times.txt does not list.
set(VY_TEST_DEFAULT_TENTHS 1)

# vy_read_test_times(<file>): VY_TEST_TENTHS_<name> for each line "<name> <seconds>" of the
# file, in tenths of a second. A macro, so that the values land in the caller's scope.
macro(vy_read_test_times file)
  file(STRINGS "${file}" _vy_lines REGEX "^[^# ]+ +[0-9]+(\\.[0-9])?$")
  foreach(_vy_line IN LISTS _vy_lines)
    string(REGEX MATCH "^([^ ]+) +([0-9]+)\\.?([0-9]?)$" _vy_line "${_vy_line}")
    if(CMAKE_MATCH_3 STREQUAL "")
      set(CMAKE_MATCH_3 0)
    endif()
    math(EXPR "VY_TEST_TENTHS_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2} * 10 + ${CMAKE_MATCH_3}")
  endforeach()
endmacro()

# vy_tenths_text(<tenths> <var>): "12.3" for 123.
function(vy_tenths_text tenths var)
  math(EXPR whole "${tenths} / 10")
  math(EXPR part "${tenths} % 10")
  set(${var} "${whole}.${part}" PARENT_SCOPE)
endfunction()

# vy_set_test_costs(<names>...): the COST of each named test that the times list.
function(vy_set_test_costs)
  foreach(name IN LISTS ARGN)
    if(DEFINED "VY_TEST_TENTHS_${name}")
      vy_tenths_text(${VY_TEST_TENTHS_${name}} cost)
      set_tests_properties("${name}" PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# vy_list_gtest_tests(<var>): the full names (Suite.Name) of VY_PROGRAM's tests, without the
# disabled ones; kept in VY_TEST_LIST until the program changes.
function(vy_list_gtest_tests var)
  if(NOT EXISTS "${VY_TEST_LIST}" OR NOT "${VY_TEST_LIST}" IS_NEWER_THAN "${VY_PROGRAM}")
    execute_process(COMMAND "${VY_PROGRAM}" --gtest_list_tests
                    WORKING_DIRECTORY "${VY_WORKING_DIR}" TIMEOUT 120
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${VY_PROGRAM} --gtest_list_tests failed (${result}):\n${out}")
    endif()
    # "Suite." lines, each followed by its "  Name" lines; comments after "  #".
    string(REGEX REPLACE "  #[^\n]*" "" out "${out}")
    string(REPLACE ";" "" out "${out}")
    string(REPLACE "\n" ";" lines "${out}")
    set(names)
    set(suite)
    foreach(line IN LISTS lines)
      if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
        set(suite ${CMAKE_MATCH_1})
      elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)$")
        set(name ${CMAKE_MATCH_1})
        if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT name MATCHES "^DISABLED_")
          list(APPEND names "${suite}.${name}")
        endif()
      endif()
    endforeach()
    string(REPLACE ";" "\n" text "${names}")
    file(WRITE "${VY_TEST_LIST}" "${text}\n")
  endif()
  file(STRINGS "${VY_TEST_LIST}" names)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# vy_add_group_test(<name> <tenths> <tests>...): one ctest test running the tests in one process.
function(vy_add_group_test name tenths)
  add_test("${name}" "${VY_TEST_GROUP_RUNNER}" "${VY_PROGRAM}" ${ARGN})
  vy_tenths_text(${tenths} cost)
  set(properties WORKING_DIRECTORY "${VY_WORKING_DIR}" LABELS "${VY_TEST_LABELS}" COST ${cost})
  if(VY_TEST_TIMEOUT)
    list(APPEND properties TIMEOUT ${VY_TEST_TIMEOUT})
  endif()
  list(LENGTH ARGN count)
  if(count EQUAL 1)
    # Alone, a skipped test shows as skipped; in a group it is one of several.
    list(APPEND properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  set_tests_properties("${name}" PROPERTIES ${properties})
endfunction()

# vy_add_test_groups(): the tests of VY_PROGRAM in groups, in the program's order.
function(vy_add_test_groups)
  if(NOT EXISTS "${VY_PROGRAM}")
    add_test("${VY_TEST_TARGET}_NOT_BUILT" "${VY_TEST_TARGET}_NOT_BUILT")
    return()
  endif()
  vy_list_gtest_tests(names)
  math(EXPR alone "${VY_TEST_ALONE_SECONDS} * 10")
  math(EXPR full "${VY_TEST_GROUP_SECONDS} * 10")
  set(group)
  set(group_tenths 0)
  set(index 0)
  foreach(name IN LISTS names)
    set(tenths ${VY_TEST_DEFAULT_TENTHS})
    if(DEFINED "VY_TEST_TENTHS_${name}")
      set(tenths ${VY_TEST_TENTHS_${name}})
    endif()
    if(tenths GREATER_EQUAL alone)
      vy_add_group_test("${name}" ${tenths} "${name}")
      continue()
    endif()
    list(APPEND group "${name}")
    math(EXPR group_tenths "${group_tenths} + ${tenths}")
    if(group_tenths GREATER_EQUAL full)
      math(EXPR index "${index} + 1")
      vy_add_group_test("${VY_TEST_TARGET}/${index}" ${group_tenths} ${group})
      set(group)
      set(group_tenths 0)
    endif()
  endforeach()
  if(group)
    math(EXPR index "${index} + 1")
    vy_add_group_test("${VY_TEST_TARGET}/${index}" ${group_tenths} ${group})
  endif()
endfunction()
