# saopt_component(<name> SOURCES <files...> [DEPS <components...>])
# One static library per subsystem folder, linked into the shared library.
function(saopt_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(saopt_${name} STATIC ${ARG_SOURCES})
    set(scope PUBLIC)
  else()
    add_library(saopt_${name} INTERFACE)  # headers only, so far
    set(scope INTERFACE)
  endif()
  target_link_libraries(saopt_${name} ${scope} saopt_base)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(saopt_${name} ${scope} saopt_${dep})
  endforeach()
endfunction()

# saopt_test(<name> SOURCES <files...> DEPS <components...>)
# A GoogleTest executable registered with CTest. Tests that end the process run
# their child cases through tests/support/child.h.
function(saopt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${name} PRIVATE saopt_${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE saopt_test_support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
