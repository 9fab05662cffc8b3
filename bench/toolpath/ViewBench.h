#pragma once
// What the tool-path view benchmarks share: Qt's offscreen application, and a main that runs
// the cases with Mesa's renderer on all cores, then runs the program again with
// LP_NUM_THREADS=2, as on CI's two cores. Each case's name ends with the thread count.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace viewbench
{
inline QApplication* App()
{
    static int argc = 1;
    static char name[] = "toolpath_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = []
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// registerCases(suffix) registers every case, its name ending with suffix.
template <class Register> int RunOnAllCoresThenTwo(int argc, char** argv, Register registerCases)
{
    const std::vector<char*> original(argv, argv + argc + 1);
    const char* threads = std::getenv("LP_NUM_THREADS");
    registerCases(std::string("/llvmpipe_threads:") + (threads ? threads : "all"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (threads) return 0;
    // Once more as on CI's two cores, with the same arguments.
    setenv("LP_NUM_THREADS", "2", 1);
    execv("/proc/self/exe", original.data());
    return 1;
}
} // namespace viewbench
