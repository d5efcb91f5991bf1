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

# saopt_export_table(<target> DEF <file.def> MAP <version script>)
# A delivered shared library whose export table is exactly the names of its
# .def file (Windows) or version script (ELF). The DLL has no lib prefix and
# carries libgcc, libstdc++ and winpthread inside, so that it needs nothing
# but Windows system DLLs (and the project's own DLLs) at run time.
function(saopt_export_table target)
  cmake_parse_arguments(ARG "" "DEF;MAP" "" ${ARGN})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_sources(${target} PRIVATE ${ARG_DEF})
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
      -Wl,--exclude-all-symbols)
  else()
    # Every reference is resolved inside the library or by the runtime.
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${ARG_MAP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_MAP})
    if(NOT SAOPT_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# saopt_skipped_test(<name> <reason>)
# Stands for a suite that cannot be built in this tree (a dependency is
# missing): a test that CTest reports as skipped, with the reason, so that the
# suite is never silently absent.
function(saopt_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"$0\" && exit 77" "SKIPPED: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  message(STATUS "${name}: skipped: ${reason}")
endfunction()
