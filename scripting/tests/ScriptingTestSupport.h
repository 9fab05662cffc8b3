#pragma once
// What the scripting tests share: a scratch folder of their own, running a program
// (tools/basic-run, gbs3, python3) as a process, and running a script in a module
// against the recording script object.

#include "scripting/ScriptObject.h"
#include "scripting/basic/BasicModule.h"

#include <string>
#include <string_view>
#include <vector>

namespace scripting::test
{

// A folder under the test's own scratch folder, removed with everything in it.
class ScratchFolder
{
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_Path; }
    std::string Write(const std::string& name, std::string_view text) const;

  private:
    std::string m_Path;
};

std::string ReadText(const std::string& path);

struct ProcessResult
{
    int Pid = 0;
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Runs argv[0] (looked up on PATH when it has no '/') in folder, with the
// environment's NAME=value settings added, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& folder,
                         const std::vector<std::string>& environment = {});

// gbs3 on the text, in the C locale. The Gambas runtime keeps a folder named after
// its process and a compiled copy of the script (found by the script's path in its
// ".info" file) under /tmp/gambas.<uid>; both go when the run is over.
ProcessResult RunGambas(const ScratchFolder& scratch, std::string_view text);

// True when the program is on PATH.
bool ProgramOnPath(const std::string& name);

// tools/basic-run on the text.
ProcessResult RunBasic(const ScratchFolder& scratch, std::string_view text,
                       const std::vector<std::string>& options = {});

// A script run in a module of its own, against a recording object.
struct ScriptRun
{
    int32_t CompileStatus = 0;
    int32_t Status = 0;
    std::string Output; // Print lines, each ending in "\n"
    basic::ErrorInfo Error;
};

struct ScriptOptions
{
    bool Prelude = false;
    bool Externals = false;
    RecordingScriptObject* Object = nullptr; // a fresh one when null
};

ScriptRun RunScript(std::string_view text, const ScriptOptions& options = {});

} // namespace scripting::test
