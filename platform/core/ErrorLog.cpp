#include "platform/core/ErrorLog.h"

#include "platform/core/Files.h"

#include <cstdio>
#include <mutex>

namespace platform
{
namespace
{
std::mutex g_LogLock;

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
    std::FILE* f = std::fopen(path.c_str(), "a");
    bool written = f && std::fputs(line.c_str(), f) >= 0;
    if (f && std::fclose(f) != 0) written = false;
    if (!written) std::fprintf(stderr, "cannot write %s: %s", path.c_str(), line.c_str());
}

} // namespace platform
