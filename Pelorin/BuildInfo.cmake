# Run by the build (cmake -P) before the server is linked: fills
# BuildInfo.cpp.in with the build date and time, the commit and the
# compiler. configure_file rewrites the output only when its text changes,
# and nothing in it changes from one build to the next of the same tree:
# the date and time are the commit's (UTC), and the commit carries
# "-dirty" while a tracked file differs from it, so that an unchanged tree
# compiles and links nothing again, and a build of changes not yet
# committed does not pass for one of the commit. Outside a git checkout
# they are those of the build directory's configuration (FALLBACK_EPOCH).
execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%H:%ct HEAD
  OUTPUT_VARIABLE commit_and_time OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_result ERROR_QUIET)
if(git_result EQUAL 0 AND commit_and_time MATCHES "^([0-9a-f]+):([0-9]+)$")
  set(BUILD_COMMIT "${CMAKE_MATCH_1}")
  set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_2}")
  # Staged or not, against the commit; files git does not track (a build
  # directory, a scratch file) leave the tree what the commit holds.
  execute_process(COMMAND git -C "${SOURCE_DIR}" diff --quiet HEAD --
    RESULT_VARIABLE differs OUTPUT_QUIET ERROR_QUIET)
  if(NOT differs EQUAL 0)
    string(APPEND BUILD_COMMIT "-dirty")
  endif()
else()
  # Not built from a git checkout: no revision to name.
  string(REPEAT "0" 40 BUILD_COMMIT)
  set(ENV{SOURCE_DATE_EPOCH} "${FALLBACK_EPOCH}")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH in place of the present time.
string(TIMESTAMP month "%b" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
math(EXPR day "${day}") # no leading zero
set(BUILD_DATE "${month} ${day} ${year}")
string(TIMESTAMP BUILD_TIME "%H:%M:%S" UTC)
configure_file("${IN}" "${OUT}" @ONLY)
