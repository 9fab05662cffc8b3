#pragma once
// The prelude: constants every script module gets before the script's own text, the
// signal numbers of the driver block's output and input tables (OUTPUT1 is output 7,
// XHOME input 2, HOMING input 53...) that the signal methods take.

#include <string>

namespace scripting
{

// 86 lines of "Const NAME = value".
const std::string& ScriptPrelude();

} // namespace scripting
