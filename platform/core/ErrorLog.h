#pragma once
// The error log, "LastErrors.txt" in the working folder: one line per event,
// "Sat - 14:05:09 ---" followed by the text. The day and time are local time; the
// day names are English whatever the user's locale.

#include <ctime>
#include <string>
#include <string_view>

namespace platform
{

inline constexpr const char* ErrorLogName = "LastErrors.txt";

// The line as it is written, without the line end.
std::string FormatErrorLogLine(std::time_t when, std::string_view text);

// Appends one line for now. Safe from any thread; a log that cannot be written is
// reported on stderr, since there is nowhere else to put it.
void AppendErrorLog(std::string_view text);

// The log's path: the working folder's "LastErrors.txt".
std::string ErrorLogPath();

} // namespace platform
