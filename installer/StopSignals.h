#pragma once
// The signals that stop Brevond: SIGINT (Ctrl-C), SIGTERM (kill, a shutdown) and SIGHUP
// (the terminal closed). Their handler only notes the signal; an install looks between its
// steps and, when one came, takes itself back as a failure does. SIGXFSZ (a file-size
// limit) is ignored: the write it would end fails instead, as any failed write does.

namespace brevond
{

// Catches the three signals and ignores SIGXFSZ, for the rest of the process.
void CatchStopSignals();

// The signal that asked Brevond to stop, 0 while none came.
int StopSignal();

// Once an install stands: the three signals end Brevond again as they end any program,
// and one that came meanwhile ends it now.
void ReleaseStopSignals();

// The signal's name ("SIGTERM").
const char* SignalName(int signal);

} // namespace brevond
