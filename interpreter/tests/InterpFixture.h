/*
 * Runs single program lines through the interpreter against an in-memory host, so tests can
 * inspect the results without a machine. SetUp wires the callbacks and buffers to the fixture; Run
 * then executes a line, copies its commands into Ops and applies their effects. Interpreter state
 * lives in the global TheSetup, so it carries over from one Run to the next until SetUp clears it.
 */
#pragma once
// A machine-less host for the interpreter: a command list, user values, a status
// line and a sync-output ring that tests can read back.

#include "interpreter/Interpreter.h"
#include "tools/GcodeTrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct EmittedOp
{
    int Code;
    std::vector<double> Values;
};

inline std::vector<int> Codes(const std::vector<EmittedOp>& ops)
{
    std::vector<int> codes;
    for (const EmittedOp& op : ops)
        codes.push_back(op.Code);
    return codes;
}

class InterpTest : public ::testing::Test
{
  protected:
    struct SyncEntry
    {
        int Line, Output, On;
    };

    // Tests also call this between table rows. It clears TheSetup but leaves Tools, Sync,
    // UserValues and the other Host fields as they were.
    void SetUp() override
    {
        std::memset(&TheSetup, 0, sizeof(TheSetup));
        TheSetup.Plane = 1;
        TheSetup.PathMode = 2;
        TheSetup.SpindleDir = 1;
        TheSetup.MillMode = 1;
        Host.Commands = &Commands;
        Host.UserValues = UserValues;
        Host.Context = this;
        Host.SetStatus = [](void* self, const char* text) { static_cast<InterpTest*>(self)->Status = text; };
        Host.QueueSyncOutput = [](void* self, int32_t line, int32_t output, int32_t on)
        {
            auto* test = static_cast<InterpTest*>(self);
            // A full queue refuses the entry: with capacity 15, the sixteenth call returns false
            // and stores nothing.
            if (static_cast<int>(test->Sync.size()) >= test->SyncCapacity) return false;
            test->Sync.push_back({line, output, on});
            return true;
        };
        Host.ToolValue = [](void* self, int32_t tool, ToolField field)
        {
            auto& tools = static_cast<InterpTest*>(self)->Tools;
            auto it = tools.find(tool);
            const size_t index = static_cast<size_t>(field);
            // An unknown tool or a field past the end of a short list reads as 0.0, so tests list
            // only the leading fields they need.
            return it == tools.end() || index >= it->second.size() ? 0.0 : it->second[index];
        };
        SetInterpreterHost(&Host);
        InitInterpreter();
        Commands.OpCount = Commands.ValueCount = 0;
    }

    // Host is a member of this fixture, so the global pointer must be dropped before the object
    // dies.
    void TearDown() override { SetInterpreterHost(nullptr); }

    // Runs one line and leaves its commands in Ops.
    int Run(const char* line)
    {
        Commands.OpCount = Commands.ValueCount = 0;
        const int status = rs274ngc_execute(line);
        Ops.clear();
        // Values are packed back to back; v is the start of the current command's share.
        int v = 0;
        for (int i = 0; i < Commands.OpCount; ++i)
        {
            const int n = CommandValueCount(Commands.Ops[i]);
            Ops.push_back(
                {Commands.Ops[i], std::vector<double>(Commands.Values + v, Commands.Values + v + n)});
            RunCommandEffects(Commands.Ops[i], Commands.Values + v);
            v += n;
        }
        return status;
    }

    // Runs lines that must all succeed.
    void RunAll(std::initializer_list<const char*> lines)
    {
        // A failed ASSERT leaves only this function; the calling test carries on.
        for (const char* line : lines)
            ASSERT_EQ(Run(line), 0) << line;
    }

    double Value(const char* word)
    {
        const std::string line = std::string("#1=") + word;
        // Overwrites parameter 1 and Ops.
        EXPECT_EQ(Run(line.c_str()), 0) << word;
        return TheSetup.Params[1];
    }

    std::vector<std::string> TraceNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < TheSetup.TraceDepth; ++i)
            names.emplace_back(TheSetup.Trace[i]);
        return names;
    }

    void SetFixture(int fixture, int axis, double value)
    {
        // Each fixture takes 20 parameters: fixture 2, axis 0 is 5221 + 20 = 5241.
        TheSetup.Params[5221 + 20 * (fixture - 1) + axis] = value;
    }

    InterpreterHost Host;
    CommandList Commands{};
    double UserValues[256] = {};
    std::vector<EmittedOp> Ops;
    std::string Status;
    std::vector<SyncEntry> Sync;
    int SyncCapacity = 15;
    // By ToolField: height, height wear, X offset, diameter wear, diameter, tip radius.
    std::map<int, std::vector<double>> Tools;
};
