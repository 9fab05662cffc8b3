#pragma once
// The error log, "LastErrors.txt" in the working folder: one line per event,
// "Sat - 14:05:09 ---" followed by the text. The day and time are local time; the
// day names are English whatever the user's locale.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

inline constexpr const char* ErrorLogName = "LastErrors.txt";

// The line as it is written, without the line end.
std::string FormatErrorLogLine(std::time_t when, std::string_view text);

// A run writes at most this many bytes into the log, so that a fault repeating every
// tick cannot fill the disk. The line that would pass the limit is replaced by
// ErrorLogFullText, written once; the lines after it go to stderr only, until the
// next start empties the log. The lines of the start itself stay at the top; a
// fatal signal's line is appended all the same.
inline constexpr size_t ErrorLogLimit = 1024 * 1024;
inline constexpr const char* ErrorLogFullText =
    "Error log full (1 MB): the further messages of this run are not written here.";

// Appends one line for now. Safe from any thread; a log that cannot be written is
// reported on stderr, since there is nowhere else to put it.
void AppendErrorLog(std::string_view text);

// The log's path: the working folder's "LastErrors.txt".
std::string ErrorLogPath();

// Empties the log for a new run and returns what it held.
std::string ResetErrorLog();

// The lines of a log that the fatal-signal handler wrote: the run that wrote the log
// ended in a crash. Without their line ends.
std::vector<std::string> FatalSignalLines(std::string_view log);

} // namespace platform
