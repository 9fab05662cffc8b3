#pragma once
// The script functions that talk to the operator (status line, message box, question
// dialogs, sounds, speech), the number helpers, the script timers and Sleep.

#include "scripting/ScriptMethods.h"

#include <string>

namespace scripting
{
void HelpAboutMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void MessageMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void QuestionMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void AskTextQuestionMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetCoordMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetXCoorMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetYCoorMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetZCoorMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetACoorMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void PlayWaveMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SpeakMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void RandomMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void RoundMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void rounMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void nFmtMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SetTimerMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void GetTimerMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);
void SleepMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&);

// The text C's printf writes for "%.<places>f" ("%+.<places>f" with plus), in the C
// locale whatever the user's.
std::string FormatLikePrintf(double value, int places, bool plus = false);

// The about text scripts show.
inline constexpr const char* ScriptAboutText = "Vexa1 Script Engine Implementation 1.0";
} // namespace scripting
