/*
 * Checks the crash handler and the instance lock with real child processes: a fatal signal would
 * end the test program itself, and a lock needs a second process to contend with. Each test forks,
 * lets the child act and judges it by what it leaves behind, such as files, the signal that ended
 * it or its exit status. Both work in a temporary folder named after the process id.
 */
#include "platform/core/CrashHandler.h"
#include "platform/core/InstanceLock.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The motion-stop hook runs inside the signal handler: it may only make
// async-signal-safe calls, so its path is ready before the fault.
char g_StoppedMark[4096];
void MarkMotionStopped()
{
    const int fd = ::open(g_StoppedMark, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}
} // namespace

TEST(CrashHandler, FaultWritesProgressCodeStopsMotionAndEnds)
{
    const fs::path dir = fs::temp_directory_path() / ("corvane-crash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "LastErrors.txt";
    const fs::path err = dir / "stderr.txt";
    const fs::path stopped = dir / "stopped";
    // snprintf would cut a longer path without a word, and the mark would then be made under
    // another name.
    ASSERT_LT(stopped.string().size(), sizeof g_StoppedMark);
    std::snprintf(g_StoppedMark, sizeof g_StoppedMark, "%s", stopped.c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Redirected in the child alone, so that the parent can read the handler's text from a
        // file.
        std::freopen(err.c_str(), "w", stderr);
        platform::InstallCrashHandler(log.string(), &MarkMotionStopped);
        platform::SetProgress(2207);
        std::raise(SIGSEGV);
        std::_Exit(0); // never reached: the fault is not retried
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The handler must let the signal end the process; an exit with a code of its own would fail
    // here.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(ReadAll(err), "Error found , Tuvo Code: 2207\n");
    EXPECT_EQ(ReadAll(log), "Error found , Tuvo Code: 2207\r\n");
    EXPECT_TRUE(fs::exists(stopped));
    EXPECT_EQ(platform::CrashText(-5), "Error found , Tuvo Code: -5");
    fs::remove_all(dir);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds)
{
    const fs::path dir = fs::temp_directory_path() / ("corvane-lock-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* registered = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string before = registered ? registered : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_EQ(platform::RuntimeFolder(), dir.string());
    const pid_t child = ::fork();
    if (child == 0)
    {
        const bool first = platform::AcquireInstanceLock("TestIsRunning");
        ::sleep(2);
        // _Exit runs no destructors or exit handlers, so the lock is freed by the end of the
        // process and not by a release call. The status tells the parent whether the child ever
        // held it.
        std::_Exit(first ? 0 : 1);
    }
    ::usleep(300000);
    // Tried about 0.3 s into the child's 2 s hold.
    EXPECT_FALSE(platform::AcquireInstanceLock("TestIsRunning"));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(platform::AcquireInstanceLock("TestIsRunning")); // the first has ended
    // An orderly end removes the file and frees the name at once, for this process too.
    platform::ReleaseInstanceLock("TestIsRunning");
    EXPECT_FALSE(fs::exists(dir / "TestIsRunning"));
    EXPECT_TRUE(platform::AcquireInstanceLock("TestIsRunning"));
    platform::ReleaseInstanceLock("TestIsRunning");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::RuntimeFolder(), "/tmp");
    if (!before.empty()) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    fs::remove_all(dir);
}
