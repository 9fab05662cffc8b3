#pragma once
// The signals that ask a program to end: SIGTERM (kill, a system shutdown), SIGINT (Ctrl-C
// in the terminal it was started from) and SIGHUP (the end of the session). Their handler
// only writes the signal's number into a pipe; the program watches the pipe's read end on
// its own thread and ends the orderly way from there, with its settings saved and its
// ports released. A signal that comes while that end is under way adds nothing.

namespace platform
{

// Catches the three signals; the read end of the pipe to watch, or -1 when the pipe
// could not be made (the signals then keep their default action).
int CatchTerminationSignals();

// The signal that came since the last call, 0 when none; the pipe is emptied.
int TakeTerminationSignal();

// The default action back for the three signals, for a process that has done its orderly
// end and now ends by the signal that asked for it.
void RestoreTerminationSignals();

// Whether the program is ending by a signal: set by the program when its orderly end
// begins, so that a window about to close asks nobody a question no one will answer.
void SetEndingBySignal(bool ending);
bool EndingBySignal();

} // namespace platform
