# Packages made by CPack from the install rules:
#   Linux: Debian packages, one per component: libsaopt0 (Runtime),
#          libsaopt-dev (Development), saopt-run (Tool), python3-saopt (Python).
#   Windows: the SDK, one ZIP archive of the Runtime and Development components.
#   cpack --config <build>/CPackConfig.cmake -B <output directory>

set(CPACK_PACKAGE_NAME saopt)
set(CPACK_PACKAGE_VENDOR "The saopt developers")
set(CPACK_PACKAGE_CONTACT "saopt developers <${SAOPT_SUPPORT_ADDRESS}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Design optimization by sequential response-surface approximation")
  set(CPACK_PACKAGE_FILE_NAME saopt-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_COMPONENTS_ALL Runtime Development)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL Runtime Development Python)
if(TARGET saopt-run)
  list(APPEND CPACK_COMPONENTS_ALL Tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds the libraries that saopt-run needs in the build tree;
# the dependency on their package comes from the component dependencies.
foreach(target IN ITEMS saopt saopt_solver)
  if(TARGET ${target})
    get_target_property(dir ${target} BINARY_DIR)
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dir})
  endif()
endforeach()

# Debian descriptions: the synopsis, then paragraphs of lines that CPack
# indents; an empty line separates paragraphs.
set(saopt_deb_long
    "saopt finds the design variables that minimise or maximise one response of an"
    "analysis program while keeping other responses within bounds, or that make"
    "responses match measured targets, with few analyses: it fits quadratic"
    "response surfaces to the designs analysed so far and solves the approximate"
    "problem with a feasible-directions optimizer. The host calls the engine"
    "through six C entry points, and the engine never calls the host.")

# saopt_deb_component(<component> <package> <section> <summary> <extra lines...>)
function(saopt_deb_component component package section summary)
  string(TOUPPER ${component} c)
  list(JOIN ARGN "\n" extra)
  list(JOIN saopt_deb_long "\n" long)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${c}_DESCRIPTION "${summary}\n${long}\n\n${extra}" PARENT_SCOPE)
  saopt_deb_documents(${component} ${package})
endfunction()

# Every package carries the copyright and its changelog in
# /usr/share/doc/<package>; only packages get them, not `cmake --install`.
function(saopt_deb_documents component package)
  set(dir ${PROJECT_BINARY_DIR}/package/debian/${package})
  set(SAOPT_DEB_PACKAGE ${package})
  string(TIMESTAMP SAOPT_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/changelog.in ${dir}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${dir}/changelog COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright ${dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

saopt_deb_component(Runtime libsaopt0 libs
  "design-optimization engine (shared libraries)"
  "This package holds the shared libraries libsaopt.so.0 (the engine) and"
  "libsaopt_solver.so.0 (the ask/tell solver).")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the Runtime package holds libraries
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The libraries are registered by dpkg's ldconfig trigger alone. CPack writes
# postinst and postrm scripts calling ldconfig for a package with libraries in
# /usr/lib unless the control files name scripts of those names; the two names
# below are never created, so that CPack writes none (it says it skips them).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${PROJECT_BINARY_DIR}/package/debian/no-ldconfig-scripts/postinst
    ${PROJECT_BINARY_DIR}/package/debian/no-ldconfig-scripts/postrm)

saopt_deb_component(Development libsaopt-dev libdevel
  "design-optimization engine (development files)"
  "This package holds the C headers, the CMake package (find_package(saopt)),"
  "the pkg-config files saopt.pc and saopt-solver.pc, and example hosts in C"
  "and Fortran.")

saopt_deb_component(Tool saopt-run science
  "design-optimization engine (command-line host)"
  "This package holds saopt-run, which optimizes any analysis program described"
  "in a TOML file, running it once per design, with a journal from which an"
  "interrupted run resumes. Example problems, one of them for a Slurm cluster,"
  "are in /usr/share/doc/saopt/examples/saopt-run.")

saopt_deb_component(Python python3-saopt python
  "design-optimization engine (Python 3 binding)"
  "This package holds the Python 3 module saopt: minimize() shaped like"
  "scipy.optimize.minimize, over the solver library, convergence plots and run"
  "reports (the report page needs saopt-run).")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-numpy")
# saopt.report() writes its page through saopt-run.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "saopt-run, python3-scipy, python3-matplotlib")

include(CPack)
cpack_add_component(Runtime DISPLAY_NAME "Shared libraries")
cpack_add_component(Development DISPLAY_NAME "Development files" DEPENDS Runtime)
cpack_add_component(Tool DISPLAY_NAME "saopt-run" DEPENDS Runtime)
cpack_add_component(Python DISPLAY_NAME "Python package" DEPENDS Runtime)
