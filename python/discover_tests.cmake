# Included by ctest when it starts (TEST_INCLUDE_FILES, from python_tests.cmake
# in the build tree, which sets cmake, python, source_dir, work_dir and env):
# collects the binding's pytest tests and registers each as a test of its own,
# "python:<file>::<test>", whose pytest skip is a CTest skip (exit 77, from the
# plugin tests/ctest_status.py). A missing pytest is a skipped suite; a
# collection that fails or finds nothing is a failing test.
set(run ${cmake} -E env ${env} ${python})

execute_process(COMMAND ${run} -c "import pytest" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  add_test(python_binding sh -c "echo \"$0\" && exit 77"
           "SKIPPED: ${python} has no pytest (Debian's python3-pytest)")
  set_tests_properties(python_binding PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

execute_process(COMMAND ${run} -m pytest --collect-only -q -p no:cacheprovider tests
                WORKING_DIRECTORY ${source_dir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCHALL "tests/[^\n]+::[^\n]+" ids "${out}")
if(NOT rc EQUAL 0 OR NOT ids)
  file(WRITE ${work_dir}/collection.log "pytest --collect-only: exit status ${rc}\n${out}${err}")
  add_test(python_collection sh -c "cat \"$0\" && exit 1" ${work_dir}/collection.log)
  return()
endif()

file(MAKE_DIRECTORY ${work_dir}/tmp)
set(index 0)
foreach(id IN LISTS ids)
  string(REGEX REPLACE "^tests/" "python:" name "${id}")
  # A long parameter (a whole file's text) is named by its place among the
  # function's cases instead: ctest pads every line to its longest name.
  if(name MATCHES "^([^[]+)\\[(.*)\\]$")
    set(function ${CMAKE_MATCH_1})
    string(LENGTH "${CMAKE_MATCH_2}" length)
    string(MD5 key "${function}")
    math(EXPR "case_${key}" "${case_${key}} + 1")
    if(length GREATER 40)
      set(name "${function}[case ${case_${key}}]")
    endif()
  endif()
  math(EXPR index "${index} + 1")
  # A base directory of its own: pytest empties it when it starts.
  add_test("${name}" ${run} -m pytest -q -rs -p no:cacheprovider -p ctest_status
           --basetemp=${work_dir}/tmp/${index} "${id}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY ${source_dir}
                       SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
