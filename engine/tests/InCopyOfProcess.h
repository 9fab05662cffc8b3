#pragma once
// A machine run up to a moment once, and each way to go on from there tried on a copy of it:
// the function runs in a forked copy of this process as it stands, and what it returns comes
// back through a pipe. The copy ends without tearing anything down, so nothing of the test's
// own (its folder, its device) is undone twice. Only a process with no other thread at the
// moment of the copy may use it.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace testing_support
{

// What `judge` returns when run in a copy of this process; a copy that could not be made or
// that ended abnormally is said so instead.
inline std::string InCopyOfProcess(const std::function<std::string()>& judge)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return "no fork";
    }
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        const std::string text = judge();
        for (size_t done = 0; done < text.size();)
        {
            const ssize_t n = ::write(pipeEnds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(1);
            done += size_t(n);
        }
        ::_exit(0); // nothing of the test's own is torn down twice
    }
    ::close(pipeEnds[1]);
    std::string text;
    char chunk[512];
    for (;;)
    {
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, size_t(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the copy of the process ended abnormally";
    return text;
}

} // namespace testing_support
