# Runs the loader host of the native tree and of the cross tree and compares
# their outputs line by line (line ends normalised).
#   cmake -DNATIVE_LOADER=<exe> -DNATIVE_LIB=<so> -DCROSS_CMD=<emulator;exe>
#         -DCROSS_LIB=<dll> -P compare_loader.cmake
if(NOT EXISTS "${NATIVE_LOADER}" OR NOT EXISTS "${NATIVE_LIB}")
  message(FATAL_ERROR "native tree not built: no ${NATIVE_LOADER} or ${NATIVE_LIB}")
endif()
execute_process(COMMAND "${NATIVE_LOADER}" "${NATIVE_LIB}"
                OUTPUT_VARIABLE native_out RESULT_VARIABLE native_rc)
execute_process(COMMAND ${CROSS_CMD} "${CROSS_LIB}"
                OUTPUT_VARIABLE cross_out RESULT_VARIABLE cross_rc)
string(REPLACE "\r\n" "\n" cross_out "${cross_out}")
string(REPLACE "\r\n" "\n" native_out "${native_out}")
if(NOT native_rc EQUAL 0 OR NOT cross_rc EQUAL 0)
  message(FATAL_ERROR "loader failed: native ${native_rc}, cross ${cross_rc}\n"
                      "native:\n${native_out}cross:\n${cross_out}")
endif()
if(native_out STREQUAL "")
  message(FATAL_ERROR "native loader printed nothing")
endif()
if(NOT native_out STREQUAL cross_out)
  message(FATAL_ERROR "outputs differ\nnative:\n${native_out}cross:\n${cross_out}")
endif()
message(STATUS "identical outputs:\n${native_out}")
