#pragma once
// Keeping the planner fed while the ring fills. One tick's feed of "LookAhead" moves
// lasts a dense program (CAM curves of short moves) only a few milliseconds, while the
// ring fill plans up to a tick and more of motion ahead: without more moves the planner
// would run dry and stop the machine in the middle of a curve. So, between ring slots,
// the feeder tops the planner up from the program whenever a move has finished.

class MotionEngine;

// Feeds program lines while the motion planner has room below the fill limit and
// nothing else waits (queued lines, actions, commands, a wait); does nothing outside a
// running program.
void KeepPlannerFed(MotionEngine& engine);
