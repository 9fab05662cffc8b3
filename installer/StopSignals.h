#pragma once
// The signals that stop Brevond: SIGINT (Ctrl-C), SIGTERM (kill, a shutdown) and SIGHUP
// (the terminal closed). Their handler only notes the signal in a pipe; an install looks
// between its steps and, when one came before the install stood, takes itself back as a
// failure does; one that came after is told with the success. A box on the screen watches
// the pipe and closes as refused, so that Brevond always ends with its word. SIGXFSZ (a
// file-size limit) is ignored: the write it would end fails instead, as any failed write
// does.

namespace brevond
{

// Catches the three signals and ignores SIGXFSZ, for the rest of the process.
void CatchStopSignals();

// The signal that asked Brevond to stop, 0 while none came.
int StopSignal();

// What becomes readable when a stop signal comes; -1 when the signals are not caught.
int StopSignalFd();

// The signal's name ("SIGTERM").
const char* SignalName(int signal);

} // namespace brevond
