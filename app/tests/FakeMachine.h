/*
 * Lets tests drive screen code with no machine behind it: the code under test sees the MachineLink
 * interface, the test sees public fields. Operations append a text with their arguments to Calls,
 * in the order they came, and queries answer from fields the test can set at any time. Setters
 * write those same fields, so a value set through the interface is what the next query returns.
 * Calls grows until the test clears it.
 */
#pragma once
// A scripted machine for the screen tests: it records the operations that codes
// run and answers DRO numbers, settings and label values from plain fields.

#include "app/MachineLink.h"
#include "platform/core/DriverBlock.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

namespace corvane
{

class FakeMachine : public MachineLink
{
  public:
    // Tests compare these texts whole, so a change to the wording or spacing of one breaks the
    // tests that expect it.
    std::vector<std::string> Calls;
    std::map<int, double> Dros;
    std::map<std::string, std::string> Settings;
    std::string Status = " ";
    // One-shot flags: the Take functions return them and lower them in the same step, so a second
    // call gives false.
    bool StatusChanged = false, ClearStatus = false;
    std::vector<std::string> Logged;
    int Run = 0, Line = 0, Requested = 0, Ticks = 0;
    bool Dialog = false, Mill = true, Flash = true;
    int Origin = 1, Tool = 0, UnitsValue = 0, Feed = 0, Plane = 0;
    std::string File = "No File Loaded.", Modes = "G0 G17 G21", Profile = "Vexa3Mill";
    std::map<int, std::string> Tickers, UserLabels;
    const void* EditedAtRun = nullptr;
    // Starts at full length, so SetUserValues can assign by index without growing it.
    std::vector<UserValueRecord> Values = std::vector<UserValueRecord>(UserValueRecords);
    double Rotation = 0.0;
    int JogIncrementLoads = 0;
    int ThrowOn = 0; // a DRO number whose reading throws
    bool MachineCoords = false, BuiltIn = true, NoDriver = false;
    bool Drawing = false; // the program is being drawn

    void Call(const std::string& what) { Calls.push_back(what); }

    void Tick() override { ++Ticks; }
    double GetDROValue(int n) override
    {
        // Checked before the lookup, so the reading throws even when Dros holds a value for that
        // number.
        if (n == ThrowOn) throw std::runtime_error("DRO " + std::to_string(n));
        // The count test keeps a read from adding an entry: an unset DRO reads 0.0 and Dros stays
        // as the test left it.
        return Dros.count(n) ? Dros[n] : 0.0;
    }
    void SetDROValue(double v, int n) override
    {
        Dros[n] = v;
        // The text names the DRO but not the value; a test reads that from Dros.
        Call("SetDRO " + std::to_string(n));
    }
    std::string StatusLine() const override { return Status; }
    void SetStatus(const std::string& t) override
    {
        Status = t;
        // Raised even when the text is the same as before. A test that assigns Status directly
        // leaves the flag alone.
        StatusChanged = true;
    }
    void LogError(const std::string& t) override { Logged.push_back(t); }
    bool TakeStatusChanged() override { return std::exchange(StatusChanged, false); }
    bool TakeClearStatusRequest() override { return std::exchange(ClearStatus, false); }
    int RunState() const override { return Run; }
    bool RefusedWhileDrawing(const std::string& what) override
    {
        // Goes through SetStatus, so a refusal also raises StatusChanged. The caller has to give
        // up its operation when this returns true.
        if (Drawing) SetStatus("drawing refuses " + what);
        return Drawing;
    }
    int CurrentLine() const override { return Line; }
    bool DialogOpen() const override { return Dialog; }
    void SetDialogOpen(bool o) override { Dialog = o; }
    int RequestedPage() const override { return Requested; }
    void SetRequestedPage(int p) override { Requested = p; }
    void SetMillMode(bool m) override { Mill = m; }
    bool MillMode() const override { return Mill; }
    bool FlashSetting() const override { return Flash; }
    int OriginIndex() const override { return Origin; }
    int ToolNumber() const override { return Tool; }
    void SetToolNumber(int t) override { Tool = t; }
    int Units() const override { return UnitsValue; }
    int FeedMode() const override { return Feed; }
    std::string ToolDescription(int t) const override { return "Tool " + std::to_string(t); }
    std::string ModesText() const override { return Modes; }
    std::string LoadedFile() const override { return File; }
    std::string ProfileName() const override { return Profile; }
    // at() is used because operator[] would insert and so cannot be called in a const method.
    std::string TickerText(int n) const override { return Tickers.count(n) ? Tickers.at(n) : ""; }
    std::string UserLabel(int n) const override { return UserLabels.count(n) ? UserLabels.at(n) : ""; }
    std::string Setting(const std::string& k, const std::string& d) override
    {
        // The default is handed back but not stored, so Settings shows only what the test or
        // WriteSetting put there.
        return Settings.count(k) ? Settings[k] : d;
    }
    void WriteSetting(const std::string& k, const std::string& v) override { Settings[k] = v; }
    void SetPlane(int p) override { Plane = p; }
    void LoadJogIncrements() override { ++JogIncrementLoads; }
    void SetUnits(int u) override
    {
        UnitsValue = u;
        Call("Units " + std::to_string(u));
    }
    std::vector<UserValueRecord> UserValues() const override { return Values; }
    void SetUserValues(const std::vector<UserValueRecord>& v, int count) override
    {
        // Copies up to the shorter of count and v, and later records keep their values: count 3
        // with two records in v writes two.
        for (int i = 0; i < count && i < int(v.size()); ++i)
            Values[size_t(i)] = v[size_t(i)];
    }
    double RotationAngle() const override { return Rotation; }
    bool MachineCoordinates() const override { return MachineCoords; }
    bool BuiltInDriver() const override { return BuiltIn; }
    bool RunsWithoutDriver() const override { return NoDriver; }
    int64_t Cycle = 0, Simulated = 0; // seconds of the cycle and of the last simulation
    int64_t CycleSeconds() const override { return Cycle; }
    int64_t SimulatedSeconds() const override { return Simulated; }

    void CycleStart() override { Call("CycleStart"); }
    void FeedHold() override { Call("FeedHold"); }
    void Rewind() override { Call("Rewind"); }
    void Stop() override
    {
        Call("Stop");
        // As in Reset, this ends the button script under way; without it RunButtonCode would go on
        // refusing to start the next one.
        EditedButton = nullptr;
    }
    void ToggleSingleStep() override { Call("SingleStep"); }
    void Resume() override { Call("Resume"); }
    void ZeroAll() override { Call("ZeroAll"); }
    void ZeroAxis(int a) override { Call("ZeroAxis " + std::to_string(a)); }
    void SimulateRun() override { Call("Simulate"); }
    void RunFromHere(int l) override { Call("RunFromHere " + std::to_string(l)); }
    void GotoZero() override { Call("GotoZero"); }
    void BeginAxisVerify(int m) override { Call("Verify " + std::to_string(m)); }
    void Reset() override
    {
        Call("Reset");
        EditedButton = nullptr;
    }
    void CheckJoystickCentered() override { Call("JoyCheck"); }
    void ToggleJoystick() override { Call("JoyToggle"); }
    void ToggleSoftLimits() override { Call("SoftLimits"); }
    void ToggleNoG92Display() override { Call("NoG92"); }
    bool ExecuteLine(const std::string& t, int l) override
    {
        Call("Execute " + t + " @" + std::to_string(l));
        return true;
    }
    void RunButtonScript(const std::string& t) override { Call("Script " + t); }
    void EditButtonScript(const std::string& t) override { Call("Edit " + t); }
    void RunScriptFile(const std::string& p) override { Call("ScriptFile " + p); }
    void QueueAction(int c, int l, double v) override
    {
        // The value is cut to a whole number to keep the text short: 32.0 is recorded as "32", and
        // 0.5 would be "0".
        Call("Action " + std::to_string(c) + " " + std::to_string(l) + " " + std::to_string(int(v)));
    }
    void SetScriptParameter(const std::string& n, double v) override
    {
        // Cut to a whole number as in QueueAction, so 1.0 reads "Repeats=1" and not
        // "Repeats=1.000000".
        Call("Param " + n + "=" + std::to_string(int(v)));
    }
    void ResetFeedOverride() override { Call("Feed100"); }
    void ShowHelp(int n) override { Call("Help " + std::to_string(n)); }
    std::map<int, bool> Leds;
    std::vector<std::string> Program;
    bool ListRefresh = false;
    int ProgramLineCount() const override { return int(Program.size()); }
    bool ProgramLine(int i, std::string* out) override
    {
        // Outside the program the answer is false and *out keeps its old content; valid indexes
        // run from 0 to the line count less one.
        if (i < 0 || i >= int(Program.size())) return false;
        *out = Program[size_t(i)];
        return true;
    }
    bool TakeGCodeListRefresh() override { return std::exchange(ListRefresh, false); }
    bool GetLedState(int code) const override
    {
        // find instead of operator[] because the method is const; an LED that was never set reads
        // as off.
        auto it = Leds.find(code);
        return it != Leds.end() && it->second;
    }
    void JogOn(int a, int d) override { Call("JogOn " + std::to_string(a) + " " + std::to_string(d)); }
    void JogOff(int a) override { Call("JogOff " + std::to_string(a)); }
    // The fake keeps ownership: the pointer is valid while the fake lives and Block is not
    // replaced.
    DriverBlock* JogDriver() override { return Block.get(); }
    double KernelHz() const override { return Hz; }
    double SlowJogFraction() const override { return SlowJog; }
    // The driver the jog pad writes into; its axis records start at rest.
    std::unique_ptr<DriverBlock> Block = std::make_unique<DriverBlock>();
    double Hz = 25000.0, SlowJog = 1.0; // the slow-jog rate as the engine keeps it: 1.0 is 100 %
    bool LoadFile(const std::string& p) override
    {
        Call("Load " + p);
        // The path is taken as given, without a look at the disk, so a test may load a name that
        // does not exist.
        File = p;
        return true;
    }
    bool CloseFile() override
    {
        Call("Close");
        // The same text File starts with, so closing brings the fake back to its state before any
        // load.
        File = "No File Loaded.";
        return true;
    }
};

} // namespace corvane
