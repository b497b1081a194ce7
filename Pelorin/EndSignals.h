// The end of the server on SIGINT (Ctrl-C) and SIGTERM (what service
// managers send): one INFO record, the output flushed, exit status 0.
#pragma once

// Blocks both signals in the calling thread, whose mask every later thread
// inherits, and starts the thread that takes them; called by main before
// any other thread exists. A signal that was ignored when the server was
// started (the SIGINT of a shell's background job) stays ignored. -1 when
// the thread cannot be made: the signals then keep their default action.
int startEndOnSignals();
