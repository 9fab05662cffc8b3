// gcode-trace PROGRAM [--profile FILE] [--tools FILE] [--lathe] [--keep-going] [--advanced-comp]
//             [--gouge-check]
// Prints what the interpreter makes of a G-code program, with no machine.

#include "tools/GcodeTrace.h"

#include <cstring>
#include <fstream>
#include <iostream>

// Parses the options, opens the program and hands it to TraceProgram, whose return value becomes
// the exit status. Bad usage and a program that cannot be opened both give 2.
int main(int argc, char** argv)
{
    TraceOptions options;
    // Doubles as the error flag: null after the loop means either no program was named or an
    // argument was refused.
    const char* path = nullptr;
    // An unknown option, a second program name or an option without its value reaches the last
    // branch, which clears path and ends the loop. With "--tools" as the last argument, i + 1 <
    // argc fails, the leading '-' rules it out as a program name, and the usage text follows.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--lathe") == 0)
            options.Lathe = true;
        else if (std::strcmp(argv[i], "--keep-going") == 0)
            options.KeepGoing = true;
        else if (std::strcmp(argv[i], "--advanced-comp") == 0)
            options.AdvancedComp = true;
        else if (std::strcmp(argv[i], "--gouge-check") == 0)
            options.GougeCheck = true;
        else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc)
            options.ProfilePath = argv[++i];
        else if (std::strcmp(argv[i], "--tools") == 0 && i + 1 < argc)
            options.ToolsPath = argv[++i];
        else if (path == nullptr && argv[i][0] != '-')
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (path == nullptr)
    {
        std::cerr << "usage: gcode-trace PROGRAM [--profile FILE] [--tools FILE] [--lathe] [--keep-going]\n"
                     "                   [--advanced-comp] [--gouge-check]\n"
                     "Prints each command as: <line> <canonical function> <values...>\n"
                     "--tools: one tool a line, \"T1 P1 D6 Z10 ;description\" (inches); G10 L1 rewrites it\n"
                     "--advanced-comp: a drawing run first, then look-ahead cutter compensation\n"
                     "--gouge-check: refuse concave corners and short first moves under compensation\n";
        return 2;
    }
    // Binary mode passes the line endings on exactly as they are in the file.
    std::ifstream program(path, std::ios::binary);
    if (!program)
    {
        std::cerr << "gcode-trace: cannot open " << path << '\n';
        return 2;
    }
    // Large programs: let the stream buffer the output rather than flushing per line.
    std::ios::sync_with_stdio(false);
    return TraceProgram(program, std::cout, options);
}
