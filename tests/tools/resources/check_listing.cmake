# Lists EXE's resources with wrestool and compares the listing, without the
# file offsets, to EXPECTED: types, ids, languages and sizes as another reader
# than ours sees them.
if(NOT WRESTOOL)
  message(FATAL_ERROR "wrestool not found (icoutils; `make deps` installs it)")
endif()
execute_process(COMMAND ${WRESTOOL} -l ${EXE} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wrestool -l ${EXE} failed (${rc}): ${errors}")
endif()
string(REGEX REPLACE " offset=0x[0-9a-fA-F]+" "" listing "${listing}")
file(READ ${EXPECTED} expected)
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "wrestool lists\n${listing}\ninstead of\n${expected}")
endif()
