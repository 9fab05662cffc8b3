#pragma once
// The library functions that need nothing but their arguments. The run loop serves
// the others (MsgBox, files, Err, Rnd, Timer) itself.

#include "scripting/basic/BasicLibrary.h"

#include <span>

namespace basic
{

// Answered by CallPureBuiltin for a function the run loop serves.
inline constexpr int ErrNotMine = -1;

int CallPureBuiltin(Builtin id, std::span<Value> args, Value& out);

// The bytes Put writes for a record (Len of a record): its fields one after another as a
// binary file holds them.
int RecordFileBytes(const Value& record, size_t& bytes);

} // namespace basic
