# Windows: beside each DLL and its MinGW import library (lib<name>.dll.a), the
# export table as a .def file and an import library for Microsoft's linker
# (<name>.lib), made from the .def by llvm-dlltool. In a 32-bit DLL the cdecl
# names are exported undecorated; llvm-dlltool -m i386 gives the .lib the
# decorated symbols (_SV_init_routine) that an MSVC-compiled caller references,
# each importing the undecorated name.

find_program(SAOPT_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
  DOC "llvm-dlltool, which makes the import libraries for Microsoft's linker")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SAOPT_DLLTOOL_MACHINE i386)
else()
  set(SAOPT_DLLTOOL_MACHINE i386:x86-64)
endif()
set(SAOPT_IMPORT_DIR ${PROJECT_BINARY_DIR}/lib)

# saopt_import_libraries(<target> DEF <file>): DEF is the DLL's whole export
# table, the .def file it is linked with.
function(saopt_import_libraries target)
  cmake_parse_arguments(ARG "" "DEF" "" ${ARGN})
  set(def ${SAOPT_IMPORT_DIR}/${target}.def)
  set(lib ${SAOPT_IMPORT_DIR}/${target}.lib)
  configure_file(${ARG_DEF} ${def} COPYONLY)
  set_property(GLOBAL APPEND PROPERTY SAOPT_DEF_FILES ${def})
  if(NOT SAOPT_DLLTOOL)
    message(WARNING "llvm-dlltool not found: no ${target}.lib for Microsoft's linker")
    return()
  endif()
  add_custom_command(OUTPUT ${lib}
    COMMAND ${SAOPT_DLLTOOL} -m ${SAOPT_DLLTOOL_MACHINE} -d ${def}
            -D $<TARGET_FILE_NAME:${target}> -l ${lib}
    DEPENDS ${target} ${def}
    COMMENT "Import library of ${target} for Microsoft's linker"
    VERBATIM)
  add_custom_target(${target}_import_libraries ALL DEPENDS ${lib})
  set_property(GLOBAL APPEND PROPERTY SAOPT_MSVC_IMPORT_LIBRARIES ${lib})
endfunction()

if(WIN32)
  file(MAKE_DIRECTORY ${SAOPT_IMPORT_DIR})
  saopt_import_libraries(saopt DEF ${PROJECT_SOURCE_DIR}/src/api/saopt.def)
  if(TARGET saopt_solver)
    saopt_import_libraries(saopt_solver DEF ${PROJECT_SOURCE_DIR}/src/solver/saopt_solver.def)
  endif()
endif()
