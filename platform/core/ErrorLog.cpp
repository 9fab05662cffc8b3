/*
 * Turns events into single timestamped lines and appends them to a size-limited log, opening and
 * closing the file for each entry. One mutex covers both the file and the full flag, so threads of
 * this process cannot interleave an append with a reset. Once the flag is set, lines go to stderr
 * until a reset clears it. The reset hands back the old text, in which the crash lines can then be
 * looked up.
 */
#include "platform/core/ErrorLog.h"

#include "platform/core/CrashHandler.h"
#include "platform/core/Files.h"

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

namespace platform
{
namespace
{
std::mutex g_LogLock;
bool g_LogFull = false; // this run has filled the log; guarded by g_LogLock

// A trailing line end would split the entry; embedded ones are folded into blanks.
std::string OneLine(std::string_view text)
{
    std::string out(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}
} // namespace

std::string FormatErrorLogLine(std::time_t when, std::string_view text)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::tm t{};
    ::localtime_r(&when, &t);
    // "Sat - 14:05:09 ---" is 18 characters, so it fits with its terminator; the text follows
    // without a blank.
    char head[32];
    std::snprintf(head, sizeof head, "%s - %02d:%02d:%02d ---", days[t.tm_wday % 7], t.tm_hour, t.tm_min,
                  t.tm_sec);
    return head + OneLine(text);
}

std::string ErrorLogPath()
{
    return JoinPath(WorkingFolder(), ErrorLogName);
}

void AppendErrorLog(std::string_view text)
{
    std::string line = FormatErrorLogLine(std::time(nullptr), text) + "\n";
    std::string path = ErrorLogPath();
    std::lock_guard lock(g_LogLock);
    if (g_LogFull)
    {
        std::fputs(line.c_str(), stderr);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "a");
    // The size on disk counts, whoever wrote it: another run, the crash handler.
    struct stat st
    {
    };
    // The line end counts too: at 1048500 bytes a line of 76 still fits, one of 77 does not. If
    // the size cannot be read, the line is written unchecked.
    if (f && ::fstat(::fileno(f), &st) == 0 && size_t(st.st_size) + line.size() > ErrorLogLimit)
    {
        g_LogFull = true;
        std::fputs(line.c_str(), stderr);
        line = FormatErrorLogLine(std::time(nullptr), ErrorLogFullText) + "\n";
    }
    bool written = f && std::fputs(line.c_str(), f) >= 0;
    // Buffered text may reach the disk only here, so a full disk can first show as a failed close.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) std::fprintf(stderr, "cannot write %s: %s", path.c_str(), line.c_str());
}

std::string ResetErrorLog()
{
    const std::string path = ErrorLogPath();
    std::lock_guard lock(g_LogLock);
    std::string previous;
    // Read before the emptying, which would destroy the text to be returned.
    ReadFileWhole(path, previous);
    RemoveStaleTemporaries(path); // an emptying killed in an earlier run
    if (!WriteFileWhole(path, "")) std::fprintf(stderr, "cannot empty %s\n", path.c_str());
    g_LogFull = false;
    return previous;
}

std::vector<std::string> FatalSignalLines(std::string_view log)
{
    // The handler's text for progress code 0, without the code.
    static const std::string head = []
    {
        std::string text = CrashText(0);
        text.pop_back();
        return text;
    }();
    std::vector<std::string> lines;
    while (!log.empty())
    {
        const size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        // A last line without '\n' is still examined: npos takes the whole rest and ends the loop.
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, head.size()) == head) lines.emplace_back(line);
    }
    return lines;
}

} // namespace platform
