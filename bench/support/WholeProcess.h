#pragma once
// Timing programs as whole processes, from their start to their exit: the way to
// hold one program against another (a load against `wc -l`, the interpreter against
// an outside one) when both sides must be timed the same way. Each run is started
// directly (no shell), its output goes to a file or is read back, and the system's
// own accounting of the finished child gives its CPU time and peak memory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench_support
{
struct ProcessRun
{
    bool Ok = false;        // started, and exited with status 0
    double WallSeconds = 0; // from just before the start to just after the exit
    double CpuSeconds = 0;  // user and system time of the child
    long PeakKb = 0;        // the child's largest resident set
    std::string Output;     // what it wrote on its standard output, when asked for
};

// Runs argv[0] (a path) with argv; the standard output goes to outputPath, or is read
// back into Output when outputPath is empty. The standard error goes to /dev/null.
inline ProcessRun RunProcess(const std::vector<std::string>& argv,
                             const std::string& outputPath = "/dev/null")
{
    ProcessRun run;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputPath.empty())
    {
        if (::pipe(pipeFds) != 0) return run;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    else
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (outputPath.empty())
    {
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while (spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.Output.append(buffer, static_cast<size_t>(n));
        ::close(pipeFds[0]);
    }
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage
    {
    };
    while (::wait4(pid, &status, 0, &usage) < 0)
        ;
    run.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.PeakKb = usage.ru_maxrss;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A and B started in turn, A B A B ..., after one run of each not counted: the
// medians of each side's wall and CPU seconds, and the median of the ratios A / B
// taken pair by pair, so that a machine whose speed drifts moves both sides alike.
struct Paired
{
    bool Ok = false;
    double AWall = 0, BWall = 0, ACpu = 0, BCpu = 0;
    double WallRatio = 0, CpuRatio = 0;
};

inline Paired TimePaired(const std::vector<std::string>& a, const std::vector<std::string>& b, int pairs,
                         const std::string& aOutput = "/dev/null", const std::string& bOutput = "/dev/null")
{
    Paired p;
    if (!RunProcess(a, aOutput).Ok || !RunProcess(b, bOutput).Ok) return p;
    std::vector<double> aWall, bWall, aCpu, bCpu, wallRatio, cpuRatio;
    for (int i = 0; i < pairs; ++i)
    {
        const ProcessRun ra = RunProcess(a, aOutput);
        const ProcessRun rb = RunProcess(b, bOutput);
        if (!ra.Ok || !rb.Ok) return p;
        aWall.push_back(ra.WallSeconds);
        bWall.push_back(rb.WallSeconds);
        aCpu.push_back(ra.CpuSeconds);
        bCpu.push_back(rb.CpuSeconds);
        wallRatio.push_back(ra.WallSeconds / rb.WallSeconds);
        if (rb.CpuSeconds > 0) cpuRatio.push_back(ra.CpuSeconds / rb.CpuSeconds);
    }
    p.AWall = Median(aWall), p.BWall = Median(bWall);
    p.ACpu = Median(aCpu), p.BCpu = Median(bCpu);
    p.WallRatio = Median(wallRatio), p.CpuRatio = Median(cpuRatio);
    p.Ok = true;
    return p;
}

// This program's own path, to start it again as a child in another role.
inline std::string SelfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Where a program stands on the PATH, or empty.
inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size())
    {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return {};
}
} // namespace bench_support
