# Install rules, the CMake package, the pkg-config files and the packages
# (cmake/SaoptPackage.cmake), in the GNU install directories. Included after
# every subdirectory, so that each target it names exists when it does.
#
# Components: Runtime (the shared libraries), Development (headers, import
# libraries, CMake and pkg-config files, examples, docs), Tool (saopt-run and
# its man page), Python (the Python package).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/SaoptVersion.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SaoptImportLibraries.cmake)

set(SAOPT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/saopt)
set(SAOPT_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Install directory of the Python package, relative to the prefix")
if(WIN32)
  # The Windows SDK unpacks into one folder: README and licence at its top.
  set(SAOPT_INSTALL_DOCDIR .)
  set(SAOPT_INSTALL_EXAMPLEDIR examples)
else()
  set(SAOPT_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(SAOPT_INSTALL_EXAMPLEDIR ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# ---- Libraries and headers ----------------------------------------------------
set(saopt_installed_libraries saopt)
set_target_properties(saopt PROPERTIES EXPORT_NAME saopt)
set(saopt_public_headers ${PROJECT_SOURCE_DIR}/include/saopt.h
                         ${SAOPT_GENERATED_INCLUDE_DIR}/saopt_version.h)
if(TARGET saopt_solver)
  list(APPEND saopt_installed_libraries saopt_solver)
  set_target_properties(saopt_solver PROPERTIES EXPORT_NAME solver)
  list(APPEND saopt_public_headers ${PROJECT_SOURCE_DIR}/include/saopt_solver.h)
endif()

install(TARGETS ${saopt_installed_libraries} EXPORT saoptTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
          NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${saopt_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development)
if(WIN32)
  get_property(saopt_def_files GLOBAL PROPERTY SAOPT_DEF_FILES)
  get_property(saopt_msvc_libs GLOBAL PROPERTY SAOPT_MSVC_IMPORT_LIBRARIES)
  install(FILES ${saopt_def_files} ${saopt_msvc_libs} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT Development)
endif()

# ---- CMake package --------------------------------------------------------------
install(EXPORT saoptTargets NAMESPACE saopt:: DESTINATION ${SAOPT_INSTALL_CMAKEDIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/templates/saoptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/saoptConfig.cmake
  INSTALL_DESTINATION ${SAOPT_INSTALL_CMAKEDIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/saoptConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/saoptConfig.cmake
              ${PROJECT_BINARY_DIR}/package/saoptConfigVersion.cmake
        DESTINATION ${SAOPT_INSTALL_CMAKEDIR} COMPONENT Development)

# ---- pkg-config -----------------------------------------------------------------
# The files find the prefix from their own place (${pcfiledir}), so that an
# installed tree can be moved, as the Windows SDK is when unpacked.
set(saopt_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SAOPT_PC_TO_PREFIX /prefix/${saopt_pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" SAOPT_PC_TO_PREFIX "${SAOPT_PC_TO_PREFIX}")
set(saopt_pc_files ${PROJECT_BINARY_DIR}/package/saopt.pc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/saopt.pc.in ${PROJECT_BINARY_DIR}/package/saopt.pc
               @ONLY)
if(TARGET saopt_solver)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/saopt-solver.pc.in
                 ${PROJECT_BINARY_DIR}/package/saopt-solver.pc @ONLY)
  list(APPEND saopt_pc_files ${PROJECT_BINARY_DIR}/package/saopt-solver.pc)
endif()
install(FILES ${saopt_pc_files} DESTINATION ${saopt_pkgconfig_dir} COMPONENT Development)

# ---- Examples and docs ------------------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${SAOPT_INSTALL_DOCDIR} COMPONENT Development)
set(saopt_c_examples ${PROJECT_SOURCE_DIR}/examples/three_bar_truss.c)
if(TARGET saopt_solver AND EXISTS ${PROJECT_SOURCE_DIR}/examples/solver_truss.c)
  list(APPEND saopt_c_examples ${PROJECT_SOURCE_DIR}/examples/solver_truss.c)
endif()
install(FILES ${saopt_c_examples} DESTINATION ${SAOPT_INSTALL_EXAMPLEDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/fortran
        DESTINATION ${SAOPT_INSTALL_EXAMPLEDIR} COMPONENT Development
        FILES_MATCHING PATTERN "*.f90")

# ---- Installed programs ---------------------------------------------------------
# saopt_installed_program(<target> <destination> <component>): a program that
# links the libraries finds them from its own place ($ORIGIN), so that it runs
# from any prefix, or from a moved one, with no library path set; in /usr the
# path names the system's own directory.
function(saopt_installed_program target destination component)
  if(NOT WIN32)
    file(RELATIVE_PATH to_libdir /prefix/${destination} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
endfunction()

# ---- saopt-run --------------------------------------------------------------------
if(TARGET saopt-run)
  saopt_installed_program(saopt-run ${CMAKE_INSTALL_BINDIR} Tool)
  # Man pages are installed compressed, as man and Debian expect them.
  set(man ${PROJECT_BINARY_DIR}/man/saopt-run.1)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/saopt-run/saopt-run.1 ${man}
    COMMAND gzip -9nf ${man}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/saopt-run/saopt-run.1
    VERBATIM)
  add_custom_target(saopt_run_man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/saopt-run/README.md
          DESTINATION ${SAOPT_INSTALL_DOCDIR}/saopt-run COMPONENT Tool)
  # Its example problems go with it (the Slurm one runs the three-bar truss's
  # analysis from beside it).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/saopt-run/three_bar
                    ${PROJECT_SOURCE_DIR}/examples/saopt-run/rosen_suzuki
                    ${PROJECT_SOURCE_DIR}/examples/saopt-run/slurm
          DESTINATION ${SAOPT_INSTALL_EXAMPLEDIR}/saopt-run COMPONENT Tool
          USE_SOURCE_PERMISSIONS)
endif()

# ---- Python package -----------------------------------------------------------------
if(NOT WIN32)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/saopt DESTINATION ${SAOPT_INSTALL_PYTHONDIR}
          COMPONENT Python FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  # The package finds the libraries of its own prefix, wherever it is installed.
  if(IS_ABSOLUTE "${SAOPT_INSTALL_PYTHONDIR}")
    set(SAOPT_PYTHON_TO_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR})
  else()
    file(RELATIVE_PATH SAOPT_PYTHON_TO_LIBDIR /prefix/${SAOPT_INSTALL_PYTHONDIR}/saopt
         /prefix/${CMAKE_INSTALL_LIBDIR})
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/_installed.py.in
                 ${PROJECT_BINARY_DIR}/package/python/_installed.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/python/_installed.py
          DESTINATION ${SAOPT_INSTALL_PYTHONDIR}/saopt COMPONENT Python)

  # Its dist-info (importlib.metadata, pip list), written by the package's own
  # build backend from pyproject.toml, as in a wheel.
  if(EXISTS ${SAOPT_PYTHON})
    set(dir ${PROJECT_BINARY_DIR}/package/python)
    set(dist_info saopt-${PROJECT_VERSION}.dist-info)
    set(py ${PROJECT_SOURCE_DIR}/python)
    add_custom_command(OUTPUT ${dir}/${dist_info}/METADATA
      COMMAND ${SAOPT_PYTHON} -B ${py}/build_backend.py dist-info ${dir}
      DEPENDS ${py}/build_backend.py ${py}/pyproject.toml ${py}/saopt/_version.py
      COMMENT "The Python package's dist-info"
      VERBATIM)
    add_custom_target(saopt_python_dist_info ALL DEPENDS ${dir}/${dist_info}/METADATA)
    install(DIRECTORY ${dir}/${dist_info} DESTINATION ${SAOPT_INSTALL_PYTHONDIR} COMPONENT Python)
  else()
    message(WARNING "${SAOPT_PYTHON} not found: the Python package is installed without its dist-info")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SaoptPackage.cmake)
