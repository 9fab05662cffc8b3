// basic-run: runs a Basic script against the recording script object and prints
// what it says (Print, MsgBox) and every call it makes of the script object.
//
//   basic-run [--answers FILE] [--externals] [--no-prelude] [--no-calls] SCRIPT
//
// The script gets the prelude's signal constants first, as macros do. --answers
// gives the script object's answers, one method a line ("IsMoving = 1, 1, 0").
// MsgBox answers from the "MsgBox" line, InputBox from "InputBox". Calls print as
// "call GetDRO(0) = 1.5", Beep as "Beep"; Debug.Print writes to standard error. --externals gives the module
// the resolver of the host's external functions (Factorial, LoadTable...), as the script editor's modules
// have it. Exit status: 0 done, 1 run-time error, 2 compile error, 3 a file that cannot be read or a bad
// option.

#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptObject.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/basic/BasicModule.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

int Usage()
{
    std::cerr << "usage: basic-run [--answers FILE] [--externals] [--no-prelude] [--no-calls] SCRIPT\n";
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scriptPath, answersPath;
    bool prelude = true, showCalls = true, externals = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--answers" && i + 1 < argc)
            answersPath = argv[++i];
        else if (arg == "--externals")
            externals = true;
        else if (arg == "--no-prelude")
            prelude = false;
        else if (arg == "--no-calls")
            showCalls = false;
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else if (scriptPath.empty())
            scriptPath = arg;
        else
            return Usage();
    }
    if (scriptPath.empty()) return Usage();

    std::string text;
    if (!ReadFile(scriptPath, text))
    {
        std::cerr << "basic-run: cannot read " << scriptPath << "\n";
        return 3;
    }
    scripting::RecordingScriptObject object;
    if (!answersPath.empty())
    {
        std::string answers, bad;
        if (!ReadFile(answersPath, answers))
        {
            std::cerr << "basic-run: cannot read " << answersPath << "\n";
            return 3;
        }
        if (!object.LoadAnswers(answers, &bad))
        {
            std::cerr << "basic-run: " << answersPath << ": cannot read the answer \"" << bad << "\"\n";
            return 3;
        }
    }
    object.SetKeepCalls(false);
    if (showCalls)
        object.SetListener([](const scripting::RecordedCall& c)
                           { std::cout << "call " << c.Line() << "\n"; });

    basic::Module module("basic-run");
    module.AddObject(object);
    if (prelude) module.AddCode(scripting::ScriptPrelude());
    module.AddCode(text);
    if (externals) module.SetResolver(scripting::ExternalFunctionResolver());
    // Debug.Print goes to standard error, as to a debugger's window.
    module.SetMessageCallback(
        [](std::string_view line, int kind)
        {
            if (kind == basic::MessageDebug)
                std::cerr << line << "\n";
            else
                std::cout << line << "\n";
        });
    basic::DialogHooks hooks;
    hooks.MsgBox = [&](std::string_view prompt, int, std::string_view)
    {
        std::cout << "MsgBox " << prompt << "\n";
        basic::Value v = object.NextAnswer("MsgBox");
        int32_t answer = 1;
        if (!v.IsEmpty()) basic::ToLong(v, answer);
        return int(answer);
    };
    hooks.InputBox = [&](std::string_view prompt, std::string_view, std::string_view def)
    {
        std::cout << "InputBox " << prompt << "\n";
        basic::Value v = object.NextAnswer("InputBox");
        std::string answer(def);
        if (!v.IsEmpty()) basic::ToText(v, answer);
        return answer;
    };
    hooks.Beep = [] { std::cout << "Beep\n"; };
    module.SetDialogHooks(hooks);

    auto report = [&](const char* what)
    {
        const basic::ErrorInfo& e = module.LastError();
        std::cout.flush();
        std::cerr << scriptPath << ":" << e.Line << ": " << what << " " << e.Number << ": " << e.Description;
        if (prelude && e.Piece == 0) std::cerr << " (in the prelude)";
        std::cerr << "\n";
    };
    if (module.Compile() < 0)
    {
        report("compile error");
        return 2;
    }
    int32_t status = module.Run();
    // No debugger here: a Stop statement goes on.
    while (status == basic::StatusPaused)
    {
        std::cout.flush();
        std::cerr << scriptPath << ":" << module.PausedLine() << ": paused\n";
        status = module.Continue();
    }
    std::cout.flush();
    if (status < 0)
    {
        report("error");
        return 1;
    }
    return 0;
}
