/*
 * Gives tests throwaway folders, child processes with captured output, and in-process script runs.
 * RunProcess is the base for both interpreters: RunBasic and RunGambas write their text into a
 * ScratchFolder, run a program there and hand back its ProcessResult. RunGambas also uses the
 * returned Pid to find what the runtime left behind. RunScript takes the other path, compiling and
 * running the text in a module of its own without starting a process.
 */
#include "ScriptingTestSupport.h"

#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptPrelude.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scripting::test
{

ScratchFolder::ScratchFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/scripting-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern then holds the real path; on failure m_Path
    // stays empty, which the destructor checks before it removes anything.
    if (mkdtemp(pattern.data())) m_Path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ec);
}

std::string ScratchFolder::Write(const std::string& name, std::string_view text) const
{
    const std::string path = m_Path + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    return path;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    // Empty PATH entries are skipped, so the current folder is not searched through them.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& folder,
                         const std::vector<std::string>& environment)
{
    ProcessResult r;
    const std::string outPath = folder + "/.stdout", errPath = folder + "/.stderr";
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The files are opened before chdir so that a relative folder still resolves from the
        // parent's working directory. Files rather than pipes mean a child with much output can't
        // block while the parent waits for it.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit leaves the parent's copied stdio buffers unflushed
        // and its exit handlers unrun.
        _exit(127);
    }
    r.Pid = pid;
    int status = 0;
    // Exit keeps its -1 when fork fails or a signal ends the child; 126 means the setup before
    // exec failed, 127 that the program could not be started.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.Exit = WEXITSTATUS(status);
    r.Out = ReadText(outPath);
    r.Err = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

ProcessResult RunBasic(const ScratchFolder& scratch, std::string_view text,
                       const std::vector<std::string>& options)
{
    scratch.Write("script.bas", text);
    std::vector<std::string> argv{BASIC_RUN};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("script.bas"); // basic-run runs in the scratch folder
    return RunProcess(argv, scratch.Path());
}

ProcessResult RunGambas(const ScratchFolder& scratch, std::string_view text)
{
    const std::string script = scratch.Write("gambas.bas", text);
    // gbs3 keeps its run and its compiled script under /tmp/gambas.<uid> whatever the
    // environment says. Our runs take turns, under a lock on /tmp itself (no file is made
    // for it), so that each clears away all it left, the folders too once they are empty,
    // and never a folder another of our runs is using.
    const int tmp = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Waits until any other holder lets go. The lock lasts until the close below, so the cleanup
    // is covered too; if /tmp can't be opened the run goes on without it.
    if (tmp >= 0) ::flock(tmp, LOCK_EX);
    // gbs3 writes numbers in the user's locale; ours never does.
    ProcessResult r = RunProcess({"gbs3", "-c", script}, scratch.Path(), {"LC_ALL=C.UTF-8"});
    namespace fs = std::filesystem;
    const fs::path runtime = "/tmp/gambas." + std::to_string(getuid());
    std::error_code ec;
    fs::remove_all(runtime / std::to_string(r.Pid), ec);
    // With no script-cache folder, ec is set and the loop has nothing to visit.
    for (const auto& entry : fs::directory_iterator(runtime / "script-cache", ec))
    {
        if (entry.path().extension() != ".info") continue;
        const std::string info = ReadText(entry.path().string());
        // The newline is part of the match, so a longer path that merely starts with this script's
        // path is not taken for it.
        if (info.compare(0, script.size() + 1, script + "\n") != 0) continue;
        fs::path compiled = entry.path();
        // Without an argument this strips the extension: "abc.info" gives "abc", the compiled copy
        // beside it.
        compiled.replace_extension();
        fs::remove_all(compiled, ec);
        fs::remove(entry.path(), ec);
    }
    // Removing a folder removes only an empty one: what others keep there stays.
    fs::remove(runtime / "script-cache", ec);
    fs::remove(runtime, ec);
    if (tmp >= 0) ::close(tmp);
    return r;
}

ScriptRun RunScript(std::string_view text, const ScriptOptions& options)
{
    RecordingScriptObject own;
    RecordingScriptObject& object = options.Object ? *options.Object : own;
    ScriptRun run;
    basic::Module module("test");
    module.AddObject(object);
    if (options.Prelude) module.AddCode(ScriptPrelude());
    module.AddCode(text);
    if (options.Externals) module.SetResolver(ExternalFunctionResolver());
    module.SetMessageCallback([&](std::string_view line, int) { run.Output += std::string(line) + "\n"; });
    run.CompileStatus = module.Compile();
    // A negative compile status skips the run and is repeated in Status, so a caller can check
    // Status alone.
    run.Status = run.CompileStatus < 0 ? run.CompileStatus : module.Run();
    run.Error = module.LastError();
    return run;
}

} // namespace scripting::test
