# Runs PROGRAM with the test class CLASS and passes when the run fails as it must: exit status 1 and
# SAYS on stderr. Used by the CTest entries that check the forms' test program fails a run that tests nothing.
execute_process(COMMAND "${PROGRAM}" "${CLASS}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "${PROGRAM} ${CLASS} ended with '${status}', not with status 1:\n${out}${err}")
endif()
string(FIND "${err}" "${SAYS}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} ${CLASS} did not say '${SAYS}':\n${out}${err}")
endif()
