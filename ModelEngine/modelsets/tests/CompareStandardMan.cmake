# Regenerates the standard adult's table into OUT and compares it with the
# table of the sources, TABLE. A cross-built generator runs under EMULATOR.
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generate_standard_man failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${TABLE} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "ModelEngine/modelsets/StandardMan.cpp is not what the models give now; regenerate it with "
                      "generate_standard_man ModelEngine/modelsets/StandardMan.cpp")
endif()
