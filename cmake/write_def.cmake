# cmake -DIN=<linker .def> -DOUT=<.def> -DDLL=<name.dll> -P write_def.cmake
# The export table the linker wrote (--output-def), as a plain .def file: the
# DLL's name and the exported names, without the linker's image base and
# ordinals, which llvm-dlltool does not read and a user does not need.
file(STRINGS ${IN} lines)
set(names)
set(in_exports FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_@?$]*)")
    list(APPEND names "    ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${IN}: no exported names")
endif()
list(JOIN names "\n" body)
file(WRITE ${OUT}.new "; Export table of ${DLL}.\nLIBRARY ${DLL}\nEXPORTS\n${body}\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
