#pragma once
// The requests from outside to end the program: SIGTERM (the system, a
// service manager, kill) and SIGINT (Ctrl+C in a terminal).
//
// A signal handler can do next to nothing safely, so the one installed here
// only notes the signal in a flag and writes a byte to a pipe. A thread of
// its own, which never takes the signals itself, reads the pipe and wakes the
// host's wait; the message loop takes the note (TakeEndSignal) each time it
// looks for a message, inside modal loops too, and ends the program.
//
// A handler catches one signal and gives it back its default action until
// the note is taken: a second Ctrl+C ends a program at once that no longer
// reaches its message loop.

// Installs the handlers and starts the thread; nothing once they are in.
void CatchEndSignals();
// Puts back the handlers that were there before and stops the thread.
void ReleaseEndSignals();
// True when a signal came since the last call (signals that come together
// count once); the handlers are installed again.
bool TakeEndSignal() noexcept;
