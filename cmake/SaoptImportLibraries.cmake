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

# saopt_import_libraries(<target> [DEF <file>]): without DEF, the export table
# is the one the linker made.
function(saopt_import_libraries target)
  cmake_parse_arguments(ARG "" "DEF" "" ${ARGN})
  set(def ${SAOPT_IMPORT_DIR}/${target}.def)
  set(lib ${SAOPT_IMPORT_DIR}/${target}.lib)
  set(outputs)
  set(commands)
  if(ARG_DEF)
    configure_file(${ARG_DEF} ${def} COPYONLY)
  else()
    set(linker_def ${PROJECT_BINARY_DIR}/CMakeFiles/${target}.linker.def)
    target_link_options(${target} PRIVATE "LINKER:--output-def,${linker_def}")
    list(APPEND outputs ${def})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -DIN=${linker_def} -DOUT=${def}
                                 -DDLL=$<TARGET_FILE_NAME:${target}>
                                 -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_def.cmake)
  endif()
  set_property(GLOBAL APPEND PROPERTY SAOPT_DEF_FILES ${def})
  if(SAOPT_DLLTOOL)
    list(APPEND outputs ${lib})
    list(APPEND commands COMMAND ${SAOPT_DLLTOOL} -m ${SAOPT_DLLTOOL_MACHINE} -d ${def}
                                 -D $<TARGET_FILE_NAME:${target}> -l ${lib})
    set_property(GLOBAL APPEND PROPERTY SAOPT_MSVC_IMPORT_LIBRARIES ${lib})
  else()
    message(WARNING "llvm-dlltool not found: no ${target}.lib for Microsoft's linker")
  endif()
  if(outputs)
    add_custom_command(OUTPUT ${outputs} ${commands}
      DEPENDS ${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write_def.cmake
      COMMENT "Export table and import library of ${target} for Microsoft's linker"
      VERBATIM)
    add_custom_target(${target}_import_libraries ALL DEPENDS ${outputs})
  endif()
endfunction()

if(WIN32)
  file(MAKE_DIRECTORY ${SAOPT_IMPORT_DIR})
  saopt_import_libraries(saopt DEF ${PROJECT_SOURCE_DIR}/src/api/saopt.def)
  if(TARGET saopt_solver)
    saopt_import_libraries(saopt_solver)
  endif()
endif()
