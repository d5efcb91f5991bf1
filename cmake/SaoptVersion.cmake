# The project's one version on everything built from it: the generated header
# saopt_version.h, the shared libraries' VERSION and SONAME (libsaopt.so.0 and
# its symlinks) and, on Windows, a version resource in each DLL.

set(SAOPT_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/saopt_version.h.in
               ${SAOPT_GENERATED_INCLUDE_DIR}/saopt_version.h @ONLY)

# saopt_versioned_library(<target> <description>)
function(saopt_versioned_library target description)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${SAOPT_GENERATED_INCLUDE_DIR}>)
  if(WIN32)
    # The DLL keeps its plain name (saopt.dll); the version goes into its
    # header and its version resource.
    set_target_properties(${target} PROPERTIES VERSION
      ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
    set(SAOPT_RC_NAME ${target})
    set(SAOPT_RC_FILE ${target}.dll)
    set(SAOPT_RC_DESCRIPTION "${description}")
    set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/templates/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  else()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()

saopt_versioned_library(saopt "saopt design-optimization engine")
if(TARGET saopt_solver)
  saopt_versioned_library(saopt_solver "saopt ask/tell design-optimization solver")
  if(NOT WIN32)
    # The engine is installed beside the solver: found there, wherever the
    # tree was installed or moved, even by a host that links the solver only.
    set_target_properties(saopt_solver PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endif()
