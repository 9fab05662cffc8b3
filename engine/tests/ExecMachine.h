#pragma once
// A machine for the command-execution tests: an engine over its own records in a
// temporary program folder, fast axes, an empty ring and helpers to build command
// lists by hand and read the error log.

#include "engine/tests/TableMachine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support
{
// The codes waiting in the queue, oldest first.
inline std::vector<int> Codes(const ActionQueue& q)
{
    std::vector<int> codes;
    for (int i = q.Read; i != q.Write; i = (i + 1) & ActionQueue::Mask)
        codes.push_back(q.Code[i]);
    return codes;
}

struct ExecMachine
{
    explicit ExecMachine(const std::map<std::string, std::string>& prefs = {}) : table(dir.Path(), prefs)
    {
        MotionEngine& e = *table.engine;
        for (int i = 0; i < 6; ++i)
        {
            e.AxisMaxVelocity[i] = 1000.0;
            e.AxisAcceleration[i] = 1000.0;
        }
        e.KernelFrequency = 25000.0;
    }

    MotionEngine& E() { return *table.engine; }
    DriverBlock& B() { return *table.block; }
    InterpSetup& S() { return *table.setup; }

    // Appends one op with its values to the engine's command list.
    void Op(int op, std::initializer_list<double> values = {})
    {
        CommandList& list = E().Commands;
        list.Ops[list.OpCount++] = op;
        for (double v : values)
            list.Values[list.ValueCount++] = v;
    }

    // Runs the queue dry as a path-generation pass does.
    void DispatchAll()
    {
        for (int guard = 0; guard < 2000 && !E().Actions.Empty(); ++guard)
            E().DispatchAction(E().Actions.HeadCode());
    }

    std::string ErrorLog() const
    {
        std::string log;
        platform::ReadFileWhole(platform::ErrorLogPath(), log);
        return log;
    }

    // A display-list generation pass: the engine records every move.
    void StartGeneration()
    {
        E().ToolPathRegenerating = 1;
        E().DisplayListRestart = 1;
        for (int i = 0; i < 6; ++i)
        {
            E().Job.ExtentsMax[i] = E().ProgramExtentsMax[i] = -9999.0;
            E().Job.ExtentsMin[i] = E().ProgramExtentsMin[i] = 9999.0;
        }
    }
    void EndGeneration()
    {
        E().Display.CloseWriter();
        E().ToolPathRegenerating = 0;
    }
    DisplayRecord Record(int index)
    {
        DisplayRecord r;
        E().Display.GetRecord(&r, index);
        return r;
    }

    TempFolder dir;
    TableMachine table;
};
} // namespace testing_support
