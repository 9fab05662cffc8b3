// Feeds arbitrary bytes to the interpreter as G-code lines. Every line must give a
// status, never a crash, a hang or a write out of bounds, and the interpreter must
// stay usable for the next line.

#include "interpreter/Interpreter.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

CommandList Commands;
double UserValues[256];
InterpreterHost TheHost;

bool QueueSyncOutput(void*, int32_t, int32_t, int32_t)
{
    return true;
}

void Prepare()
{
    static bool done = false;
    if (done) return;
    done = true;
    TheHost.Commands = &Commands;
    TheHost.UserValues = UserValues;
    TheHost.QueueSyncOutput = QueueSyncOutput;
    SetInterpreterHost(&TheHost);
    InitInterpreter();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Prepare();
    // The first byte picks the machine so that lathe paths are explored too.
    if (size > 0)
    {
        TheHost.MillMachine = (data[0] & 1) == 0;
        TheHost.RawCoordinates = (data[0] & 2) != 0;
        TheSetup.DiameterMode = (data[0] & 4) != 0;
        ++data;
        --size;
    }
    // Up to a few lines per input, split at line feeds as the engine splits a file.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        rs274ngc_execute(line.c_str());
        // The executor empties the list after every line.
        Commands.OpCount = 0;
        Commands.ValueCount = 0;
        start = end + 1;
    }
    return 0;
}
