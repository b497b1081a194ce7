# Run by the build (cmake -P) before the server is linked: fills
# BuildInfo.cpp.in with the build date and time, the commit and the
# compiler. configure_file rewrites the output only when its text changes.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE BUILD_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_result ERROR_QUIET)
if(NOT git_result EQUAL 0 OR NOT BUILD_COMMIT MATCHES "^[0-9a-f]+$")
  # Not built from a git checkout: no revision to name.
  string(REPEAT "0" 40 BUILD_COMMIT)
endif()
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP year "%Y")
math(EXPR day "${day}") # no leading zero
set(BUILD_DATE "${month} ${day} ${year}")
string(TIMESTAMP BUILD_TIME "%H:%M:%S")
configure_file("${IN}" "${OUT}" @ONLY)
