# Runs the solver host's transcript in the native tree and in the cross tree
# and compares them (line ends normalised).
#   cmake -DNATIVE=<exe> -DCROSS=<emulator;exe> -P compare_transcript.cmake
if(NOT EXISTS "${NATIVE}")
  message(FATAL_ERROR "native tree not built: no ${NATIVE}")
endif()
execute_process(COMMAND "${NATIVE}" transcript OUTPUT_VARIABLE native RESULT_VARIABLE native_rc)
execute_process(COMMAND ${CROSS} transcript OUTPUT_VARIABLE cross RESULT_VARIABLE cross_rc)
string(REPLACE "\r\n" "\n" cross "${cross}")
if(NOT native_rc EQUAL 0 OR NOT cross_rc EQUAL 0 OR native STREQUAL "")
  message(FATAL_ERROR "transcript failed: native ${native_rc}, cross ${cross_rc}\n${native}${cross}")
endif()
if(NOT native STREQUAL cross)
  message(FATAL_ERROR "transcripts differ\nnative:\n${native}cross:\n${cross}")
endif()
