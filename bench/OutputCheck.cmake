# Fails when a benchmark program's output is not what `make bench` shows:
# runs one short program (the childbirth tick: about a second) with its
# records sent to a file, then checks that no record stands between the
# results or on standard error, that the records are in the file, and that
# every counter is written out in full (no SI suffix such as "1.5m" or
# "8.1k"), a share with a "%".
#   cmake [-DEMULATOR=<runner>] -DPROGRAM=<bench program> -DRECORDS=<file> -P OutputCheck.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE ${RECORDS})
execute_process(COMMAND ${CMAKE_COMMAND} -E env PELORIN_BENCH_RECORDS=${RECORDS} ${EMULATOR} ${PROGRAM}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc}): ${err}")
endif()
if(out MATCHES "\\|INFO +\\|" OR err MATCHES "\\|(ERROR|WARNING) *\\|")
  message(FATAL_ERROR "records stand between the results")
endif()
if(NOT EXISTS ${RECORDS})
  message(FATAL_ERROR "no records file ${RECORDS}")
endif()
file(READ ${RECORDS} records)
if(NOT records MATCHES "\\|INFO +\\|")
  message(FATAL_ERROR "the records file holds no INFO record")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+=[^ \n]+( %)?" counters "${out}")
list(LENGTH counters count)
if(count LESS 8)
  message(FATAL_ERROR "only ${count} counters in the output")
endif()
foreach(c IN LISTS counters)
  if(NOT c MATCHES "^[A-Za-z0-9_]+=-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?( %)?$")
    message(FATAL_ERROR "counter not written out in full: ${c}")
  endif()
  if(c MATCHES "_percent=" AND NOT c MATCHES " %$")
    message(FATAL_ERROR "share without its %: ${c}")
  endif()
endforeach()
