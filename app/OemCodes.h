#pragma once
// The OEM codes 100-706: the large numbered command set that screen buttons, hot
// keys, scripts, plug-ins, OEM trigger inputs, Modbus, UDP and the MDI line end in.
// Each live code is one named row of a table and acts on the engine; what lies
// beyond the engine (view, frame, dialogs) is reached through CodeServices. No Qt.

#include "app/CodeServices.h"

class MotionEngine;

namespace corvane
{

// 100-136, 138-297, 299-362 and 700-706.
bool IsLiveOemCode(int code);
// The name of a live code's row ("FeedOverrideUp"); nullptr for a dead code.
const char* OemCodeName(int code);

// Runs a live code; any other code does nothing. Answers whether a row ran.
// hasWindow: the button that runs it has a window of its own (codes 700-704, 706).
bool RunEngineOemCode(MotionEngine& engine, CodeServices& ui, int code);
// The release of a press-and-release jog (307-314, 329-332, 352-355): the axes stop
// and a paired jog gives "JogMode" back. Other codes do nothing.
void ReleaseEngineOemCode(MotionEngine& engine, int code);

// The message numbers the runners put on the status line.
enum OemMessage : int
{
    MsgJogModeOverride = 209, // the jog-mode override holds the jog mode
    MsgBlockDeleteBusy = 210, // block delete changes only idle at the first line
};

} // namespace corvane
