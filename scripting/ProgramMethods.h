/*
 * Declares the handlers with one shared signature, so that they can all be called through a single
 * function pointer type. The object leads to the engine, the method entry says which function was
 * called, and the call carries the arguments in and the result out. Because nothing is returned in
 * C++, a handler that meets no engine or a bad argument reports it through the call or does
 * nothing.
 */
#pragma once
// The script functions of G-code, the program and its files: lines and loads, run
// control, the interpreter's state and parameters, the G-code wait mask, macro words,
// teach, subroutine and digitising files, extents and the formula axes.

#include "scripting/ScriptMethods.h"

namespace scripting
{
void CodeMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void LoadFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void LoadRunMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void RunFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void RunProgramMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void FileNameMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void IsStoppedMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
// Waits about a millisecond on the calling thread before it answers, so it should not be called
// from code that must not block.
void IsMovingMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void IsLoadingMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void QueueDepthMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
// Takes a bit number from 0 to 63, not a ready-made mask.
void SystemWaitForMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void Param1Method(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void Param2Method(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void Param3Method(ScriptObject&, const ScriptMethod&, basic::HostCall&);
// Shares its upper limit, LastScriptVariable below, with SetVarMethod, so changing that constant
// moves both.
void GetVarMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetVarMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void IsFirstMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetTriggerMacroMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void OpenTeachFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void AppendTeachFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void OpenSubroutineFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
// Opens the file as OpenSubroutineFileMethod does, but gives the script no result.
void OpenSubFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void CloseTeachFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void LoadTeachFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void OpenDigFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void CloseDigFileMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void MinXMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void MaxXMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void MinYMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void MaxYMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetIJModeMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetIJModeMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void RetractModeMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void IsDiameterMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
// Expects the text first and the axis number second.
void SetFormulaMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);

// The interpreter parameters scripts reach: #0-#14999.
constexpr int LastScriptVariable = 14999;
} // namespace scripting
