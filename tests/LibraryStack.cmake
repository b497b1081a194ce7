# Fails when the project's own libraries do not form a stack: the link
# graph that CMake draws of the build (--graphviz), configured afresh in a
# scratch directory, must have no cycle among the pelorin_ libraries.
# Prints each library with its floor and what it links, bottom of the
# stack first (docs/layers.md lists them). The
# client library must link none of the others.
#   cmake -DSOURCE_DIR=<source> -DSCRATCH=<dir> -P LibraryStack.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build -DPELORIN_TESTS=OFF -DPELORIN_BENCH=OFF
          --graphviz=${SCRATCH}/libraries.dot
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring for the link graph failed: ${err}")
endif()

file(STRINGS ${SCRATCH}/libraries.dot lines REGEX "// pelorin_[A-Za-z0-9_]+ -> pelorin_[A-Za-z0-9_]+$")
set(libraries "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "// (pelorin_[A-Za-z0-9_]+) -> (pelorin_[A-Za-z0-9_]+)$" _ "${line}")
  list(APPEND libraries ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  list(APPEND links_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
file(STRINGS ${SCRATCH}/libraries.dot nodes REGEX "label = \"pelorin_[A-Za-z0-9_]+\"")
foreach(line IN LISTS nodes)
  string(REGEX MATCH "label = \"(pelorin_[A-Za-z0-9_]+)\"" _ "${line}")
  list(APPEND libraries ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES libraries)
list(LENGTH libraries count)
if(count LESS 2)
  message(FATAL_ERROR "the link graph names fewer than two project libraries; was it drawn?")
endif()

# Libraries whose links are pinned: the client library reaches a server
# only over TCP, so it links nothing of it; the log protocol lies below the
# core service, which builds its control requests, so it may link nothing
# but the protocol framework and the runtime; the log engine's first floor
# (variable list, registration centre, patient record, generator) stands
# on the log protocol, the data tunnel and the variable map, below the
# core service.
set(pinned pelorin_clientlib pelorin_logprotocol pelorin_logengine)
set(pinned_pelorin_clientlib "")
set(pinned_pelorin_logprotocol pelorin_protocol pelorin_runtime)
set(pinned_pelorin_logengine pelorin_logprotocol pelorin_dataxbar pelorin_protocol pelorin_variablemap
    pelorin_runtime)
foreach(lib IN LISTS pinned)
  if(NOT lib IN_LIST libraries)
    message(FATAL_ERROR "${lib} is missing from the link graph")
  endif()
  foreach(dep IN LISTS links_${lib})
    if(NOT dep IN_LIST pinned_${lib})
      message(FATAL_ERROR "${lib} links ${dep}, above the floors it may stand on")
    endif()
  endforeach()
endforeach()

# Peel off, floor by floor, the libraries whose links all lie below; what
# cannot be peeled lies on a cycle.
set(remaining ${libraries})
set(placed "")
set(level 0)
while(remaining)
  set(floor "")
  foreach(lib IN LISTS remaining)
    set(ready TRUE)
    foreach(dep IN LISTS links_${lib})
      if(NOT dep IN_LIST placed)
        set(ready FALSE)
      endif()
    endforeach()
    if(ready)
      list(APPEND floor ${lib})
    endif()
  endforeach()
  if(NOT floor)
    list(JOIN remaining ", " cyclic)
    message(FATAL_ERROR "the project's libraries form a cycle among: ${cyclic}")
  endif()
  foreach(lib IN LISTS floor)
    set(deps ${links_${lib}})
    list(REMOVE_DUPLICATES deps)
    list(JOIN deps " " shown)
    message(STATUS "floor ${level}: ${lib}: ${shown}")
  endforeach()
  list(APPEND placed ${floor})
  list(REMOVE_ITEM remaining ${floor})
  math(EXPR level "${level} + 1")
endwhile()
message(STATUS "${count} libraries, no cycle")
