#include "app/EngineMachine.h"

#include "app/LedCodes.h"
#include "app/OemCodes.h"
#include "devices/EngineDevices.h"
#include "devices/ZelmBinder.h"
#include "dialogs/PathGenDialog.h"
#include "engine/DROValues.h"
#include "engine/MotionEngine.h"
#include "engine/detail/HostServices.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"
#include "scripting/ScriptParams.h"
#include "scripting/ScriptThreads.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <utility>

namespace corvane
{

EngineMachine::EngineMachine(const std::string& programFolder)
    : binder_(programFolder.empty() ? nullptr : std::make_unique<ZelmBinder>(programFolder)),
      devices_(std::make_unique<EngineDevices>(binder_ ? *binder_ : ZelmBinder::Instance())),
      engine_(std::make_unique<MotionEngine>())
{
    MotionEngine& e = *engine_;
    e.Devices = devices_.get();
    // A failed driver start must leave the slowest kernel frequency for the next
    // run: "PulseSpeed" reads 0 until the driver start writes the real value back.
    const int pulseSpeed = e.Profile.GetInt("Preferences", "PulseSpeed", 0);
    e.Profile.WriteInt("Preferences", "PulseSpeed", 0);
    e.PulseSpeed = pulseSpeed;
    e.KernelFrequency = MotionEngine::KernelFrequencyOf(pulseSpeed);
    e.Block.KernelHz = int32_t(e.KernelFrequency);
    e.Block.CurrentUnits = e.Profile.GetInt("Preferences", "Units", 0);
    if (e.Profile.GetInt("Preferences", "Port2Input", 0) == 1) e.Block.Port2Input = 1;
    // The script runner polls for scripts from now on.
    scripting::AttachScriptThreads(e);
    // A load's path generation shows its progress window; it closes itself when done.
    e.ShowPathGeneration = [this, &e]
    {
        auto* progress = new PathGenDialog(e);
        pathGeneration_ = progress;
        progress->show();
        progress->OnInitDialog();
    };
    e.Scripting.WriteBackButtonScript = [this](const void*, const std::string& text)
    {
        SyncEditedButton();
        if (EditedButton && ButtonScriptSaved) ButtonScriptSaved(EditedButton, text);
    };
}

EngineMachine::~EngineMachine()
{
    socketNotifier_.reset();
    // A progress window still open would read the engine after it is gone.
    delete pathGeneration_.data();
    // The driver's kernel stops before the engine and its driver block go away.
    if (engine_->DriverStarted == 1) engine_->StopDriverTimer();
}

void EngineMachine::WatchEngineSocket()
{
    EngineSocket& socket = engine_->Socket;
    const int fd = socket.IsOpen() ? socket.Raw().Descriptor() : -1;
    if (socketNotifier_ && socketNotifier_->socket() == fd) return;
    socketNotifier_.reset();
    if (fd < 0) return;
    socketNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(socketNotifier_.get(), &QSocketNotifier::activated,
                     [this] { engine_->Socket.ServicePending(); });
}

void EngineMachine::StopMotionNow()
{
    g_DriverBlock.RunState = 0;
    g_DriverBlock.RingWrite = g_DriverBlock.RingRead;
}

void EngineMachine::StartUp(const std::string& gcodeFile)
{
    // The engine loads the command line's file itself at the end of its start.
    g_View.CommandLineFile = gcodeFile;
    engine_->StartUp();
    WatchEngineSocket();
}

void EngineMachine::SyncEditedButton()
{
    std::atomic<const void*>& engineCopy = engine_->Scripting.EditedButton;
    if (!EditedButton || !engineCopy.load())
    {
        EditedButton = nullptr;
        engineCopy = nullptr;
    }
}

void EngineMachine::Tick()
{
    SyncEditedButton();
    engine_->Update();
    // The socket opens when the register-image exchange is switched on.
    WatchEngineSocket();
}

void EngineMachine::ServeDriverRestart()
{
    uint8_t& request = engine_->Block.DriverStartPending;
    if (!request) return;
    engine_->StartAfterPrep();
    request = 0;
}

double EngineMachine::GetDROValue(int number)
{
    return DROValues(*engine_).GetDROValue(number);
}

void EngineMachine::SetDROValue(double value, int number)
{
    DROValues(*engine_).SetDROValue(value, number);
}

bool EngineMachine::EnterDROValue(double value, int number)
{
    return DROValues(*engine_).EnterTyped(value, number);
}

std::string EngineMachine::DroName(int number) const
{
    return DROValues(*engine_).EntryOf(number).Name;
}

std::string EngineMachine::DroShowsOnly(int number) const
{
    const DROValues::Entry entry = DROValues(*engine_).EntryOf(number);
    return entry.Sets ? std::string() : entry.Why;
}

int EngineMachine::OriginIndex() const
{
    return engine_->Setup.FixtureIndex;
}
int EngineMachine::ToolNumber() const
{
    return engine_->Setup.SpindleTool;
}
void EngineMachine::SetToolNumber(int tool)
{
    engine_->Setup.SpindleTool = tool;
}
int EngineMachine::FeedMode() const
{
    return engine_->Setup.FeedKind;
}
bool EngineMachine::DiameterMode() const
{
    return engine_->Setup.DiameterMode != 0;
}
std::string EngineMachine::ToolDescription(int tool) const
{
    return engine_->Tools.Description(tool);
}
std::string EngineMachine::FixtureName(int index) const
{
    return engine_->Fixtures.Name(index);
}
std::string EngineMachine::ModesText() const
{
    return engine_->ModalLine;
}

std::string EngineMachine::StatusLine() const
{
    return engine_->StatusLine();
}

void EngineMachine::SetStatus(const std::string& text)
{
    engine_->SetStatus(text);
}

void EngineMachine::LogError(const std::string& text)
{
    platform::AppendErrorLog(text);
}

bool EngineMachine::StatusLogged(const std::string& text) const
{
    return engine_->StatusLogged(text);
}

bool EngineMachine::TakeClearStatusRequest()
{
    return std::exchange(engine_->Modes.ClearStatusRequest, uint8_t(0)) != 0;
}

bool EngineMachine::TakeAddonScreenRequest()
{
    uint8_t& request = engine_->Modes.AddonScreenRequest;
    if (!request) return false;
    request = 0;
    return true;
}

bool EngineMachine::TakeSaveWizardRequest()
{
    return engine_->ScriptKept.SaveWizardRequest.exchange(0) != 0;
}

bool EngineMachine::TakeStatusChanged()
{
    return std::atomic_ref<uint8_t>(engine_->StatusChanged).exchange(0, std::memory_order_acq_rel) != 0;
}

int EngineMachine::RunState() const
{
    return engine_->Block.RunState;
}
int EngineMachine::CurrentLine() const
{
    return engine_->Block.CurrentLine;
}
bool EngineMachine::DialogOpen() const
{
    return engine_->Block.DialogOpen != 0;
}
void EngineMachine::SetDialogOpen(bool open)
{
    engine_->Block.DialogOpen = open ? 1 : 0;
}
int EngineMachine::RequestedPage() const
{
    return engine_->Block.RequestedPage;
}
// Loads show no path dialog over an add-on screen, and the tool-path views draw their whole
// picture again when one comes or goes.
void EngineMachine::SetAddonScreenShown(bool shown)
{
    engine_->AddonScreenActive = shown ? 1 : 0;
}

void EngineMachine::SetRequestedPage(int page)
{
    if (page != 0)
        engine_->RequestScreenPage(page);
    else
        engine_->Block.RequestedPage = 0;
}
void EngineMachine::SetMillMode(bool mill)
{
    // The mill flag picks the tool-path view; the interpreter keeps its own copy.
    engine_->MillMachine = mill ? 1 : 0;
    engine_->Setup.MillMode = mill ? 1 : 0;
}
bool EngineMachine::MillMode() const
{
    return engine_->MillMachine != 0;
}
bool EngineMachine::Boxed() const
{
    return engine_->Boxed;
}
bool EngineMachine::FlashSetting() const
{
    return engine_->Flash;
}
double EngineMachine::RotationAngle() const
{
    return engine_->Setup.RotationAngle;
}
bool EngineMachine::MachineCoordinates() const
{
    return engine_->ShowMachineCoords;
}
bool EngineMachine::BuiltInDriver() const
{
    return engine_->BuiltInDriver;
}
bool EngineMachine::RunsWithoutDriver() const
{
    return engine_->NoDriver != 0;
}
int EngineMachine::Units() const
{
    return engine_->Block.CurrentUnits;
}
std::string EngineMachine::LoadedFile() const
{
    return engine_->Job.ProgramPath.empty() ? engine_->Job.LoadedFileName : engine_->Job.ProgramPath;
}
std::string EngineMachine::ProfileName() const
{
    return ::ProfileName;
}

std::string EngineMachine::Setting(const std::string& key, const std::string& def)
{
    return engine_->Profile.GetString("Preferences", key, def);
}

void EngineMachine::WriteSetting(const std::string& key, const std::string& value)
{
    engine_->Profile.WriteString("Preferences", key, value);
}

void EngineMachine::SetPlane(int plane)
{
    engine_->SetPlane(plane);
}

void EngineMachine::LoadJogIncrements()
{
    engine_->LoadJogIncrements();
}

void EngineMachine::SetUnits(int units)
{
    if (units == 1)
        engine_->SetInchUnits();
    else
        engine_->SetMetricUnits();
}

std::vector<UserValueRecord> EngineMachine::UserValues() const
{
    std::vector<UserValueRecord> out(UserValueRecords);
    for (int i = 0; i < UserValueRecords; ++i)
        out[size_t(i)] = {engine_->UserValues[i], uint8_t(engine_->UserLeds[i] ? 1 : 0),
                          engine_->ScriptKept.UserLabel(i)};
    return out;
}

void EngineMachine::SetUserValues(const std::vector<UserValueRecord>& values, int count)
{
    const int n = std::min({count, int(values.size()), UserValueRecords});
    for (int i = 0; i < n; ++i)
    {
        engine_->UserValues[i] = values[size_t(i)].Value;
        engine_->UserLeds[i] = values[size_t(i)].Led != 0;
        engine_->ScriptKept.SetUserLabel(i, values[size_t(i)].Label);
    }
}

// The user labels and tickers live with the script functions' values: the screen set
// loads the labels, scripts change both.
std::string EngineMachine::UserLabel(int number) const
{
    return number >= 0 && number < UserValueRecords ? engine_->ScriptKept.UserLabel(number) : std::string();
}

std::string EngineMachine::TickerText(int number) const
{
    const std::string text = engine_->ScriptKept.Ticker(number);
    return number == 0 && text.empty() ? engine_->TickerText : text;
}

void EngineMachine::CycleStart()
{
    engine_->CycleStart();
}
void EngineMachine::FeedHold()
{
    engine_->FeedHold();
}
void EngineMachine::Rewind()
{
    engine_->Rewind();
}

void EngineMachine::Stop()
{
    engine_->Stop();
    EditedButton = nullptr;
    engine_->Scripting.EditedButton = nullptr;
}

void EngineMachine::ToggleSingleStep()
{
    engine_->ToggleSingleStep();
}
void EngineMachine::Resume()
{
    engine_->Resume();
}
void EngineMachine::ZeroAll()
{
    engine_->ZeroAll();
}
void EngineMachine::ZeroAxis(int axis)
{
    engine_->ZeroAxis(axis);
}
void EngineMachine::SimulateRun()
{
    engine_->SimulateRun();
}
void EngineMachine::RunFromHere(int line)
{
    engine_->RunFromHere(line);
}
void EngineMachine::GotoZero()
{
    engine_->GotoZero();
}
bool EngineMachine::RefusedInEmergency()
{
    return engine_->RefusedInEmergency();
}
bool EngineMachine::RefusedWhileDrawing(const std::string& what)
{
    return engine_->RefusedWhileDrawing(what);
}
void EngineMachine::BeginAxisVerify(int mode)
{
    engine_->BeginAxisVerify(static_cast<char>(mode == 1));
}

void EngineMachine::Reset()
{
    EditedButton = nullptr;
    engine_->Scripting.EditedButton = nullptr;
    engine_->Reset();
}

void EngineMachine::CheckJoystickCentered()
{
    engine_->CheckJoystickCentered();
}
void EngineMachine::ToggleJoystick()
{
    engine_->Block.JoyOn = engine_->Block.JoyOn ? 0 : 1;
}
void EngineMachine::ToggleSoftLimits()
{
    engine_->ToggleSoftLimits();
}
// The axis DROs leave the G92 offsets out while the driver block's byte is set.
void EngineMachine::ToggleNoG92Display()
{
    uint8_t& noG92 = engine_->Block.ToolPathOffline;
    noG92 = noG92 ? 0 : 1;
}

bool EngineMachine::ExecuteLine(const std::string& text, int line)
{
    return engine_->ExecuteLine(text, line);
}

void EngineMachine::RunScriptFile(const std::string& path)
{
    engine_->RunScriptFile(path);
}

void EngineMachine::RunButtonScript(const std::string& text)
{
    engine_->Scripting.EditedButton = EditedButton;
    engine_->RunButtonScript(text);
}

void EngineMachine::EditButtonScript(const std::string& text)
{
    engine_->Scripting.EditedButton = EditedButton;
    engine_->Scripting.SetScriptFilePath(ScriptFilePath);
    engine_->EditButtonScript(text);
}

void EngineMachine::StartMacroPump()
{
    engine_->StartMacroPump();
}

bool EngineMachine::SaveChangedTables(bool mayAsk, bool mayStay)
{
    return engine_->SaveChangedTables(mayAsk, mayStay);
}

void EngineMachine::QueueAction(int code, int line, double value)
{
    engine_->QueueAction(code, line, value);
}
void EngineMachine::SetScriptParameter(const std::string& name, double value)
{
    scripting::SetScriptParameter(*engine_, name, value);
}

void EngineMachine::ResetFeedOverride()
{
    engine_->SetFeedOverride(100.0);
}

// A right click asks for help: the request, then the help for the control's number.
void EngineMachine::ShowHelp(int number)
{
    engine_->HelpRequest = 1;
    engine_->ShowHelp(number);
}
void EngineMachine::JogOn(int axis, int direction)
{
    engine_->JogOn(axis, direction);
}
DriverBlock* EngineMachine::JogDriver()
{
    return &engine_->Block;
}
double EngineMachine::KernelHz() const
{
    return engine_->KernelFrequency;
}
double EngineMachine::SlowJogFraction() const
{
    return engine_->Jog.SlowJogFraction();
}
void EngineMachine::RunOem(int code)
{
    RunEngineOemCode(*engine_, *services_, code);
}
int EngineMachine::ProgramLineCount() const
{
    return engine_->FileLoaded ? engine_->Job.LineCount : 0;
}
bool EngineMachine::ProgramLine(int index, std::string* out)
{
    return engine_->GetLine(index, out, true);
}
bool EngineMachine::TakeGCodeListRefresh()
{
    if (!engine_->GcodeListRefresh) return false;
    engine_->GcodeListRefresh = 0;
    return true;
}
bool EngineMachine::KeyboardJogging() const
{
    return engine_->Encoders.JogActive != 0;
}
void EngineMachine::SetKeyboardJogging(bool on)
{
    engine_->Encoders.JogActive = on ? 1 : 0;
}
bool EngineMachine::JogPersist() const
{
    return engine_->Jog.Persist != 0;
}
std::string EngineMachine::MdiRefusal() const
{
    MotionEngine& e = *engine_;
    const std::string again = " (Up brings the line back).";
    // The interpreter works for the drawing of the loaded program or a simulation: it would
    // take the line for its own, and the machine would neither move nor store anything.
    if (e.DisplayOnlyRunUnderWay())
        return "MDI line not run: the program is being " +
               std::string(e.ToolPathRegenerating ? "drawn" : "simulated") +
               ". Enter it again when that has ended" + again;
    // Nothing may move in the emergency.
    if (e.Block.Emergency)
        return "MDI line not run: " + e.RefusalText(MotionEngine::Refusal::Emergency) +
               " Then enter it again" + again;
    // A running program owns the interpreter: the line would wait behind everything the
    // program reads ahead, and a Stop would drop it. Held, the program lets it run.
    if (e.Block.RunState == RunRunning)
        return "MDI line not run: the program is running. Enter it again once Feed Hold has held the program "
               "(Cycle Start then goes on) or the program has ended" +
               again;
    // A macro a line started reads its lines in its own modes until it ends: the line
    // would be read in them, and come between the macro's.
    if (e.LineMacroGivingLines())
        return "MDI line not run: macro " + e.LineMacro.Name + " of line " +
               std::to_string(e.LineMacro.Line) + " is still running. Enter it again once it has ended" +
               again;
    // A plug-in or the motion device paused the run: Cycle Start goes on with it.
    if (e.Block.RunState != RunIdle)
        return "MDI line not run: the program is paused. Enter it again once it has gone on (Cycle Start) "
               "and ended, or has been stopped" +
               again;
    return {};
}

void EngineMachine::SayMdiRefusal(const std::string& text)
{
    // Once the machine can run the line (the program held, ended, the drawing done, the
    // emergency left) the refusal no longer stands, and the line no longer says it.
    engine_->SetStatusWhile(text,
                            [this, text]
                            {
                                const std::string now = MdiRefusal();
                                return !now.empty() && text.rfind(now, 0) == 0;
                            });
}

bool EngineMachine::IssueMdiLine(const std::string& text, int line)
{
    if (const std::string why = MdiRefusal(); !why.empty())
    {
        SayMdiRefusal(why + " The line: " + text);
        return false;
    }
    // A new line: what earlier lines left on the status line is about them.
    engine_->EndEarlierTexts();
    engine_->Run.MdiLineRunning = 1;
    // A line typed while a probe move runs (a probing sequence's G31, or one that does not
    // end) waits behind it in the engine's line queue, and a Stop meanwhile drops it: the
    // operator reads that it waits rather than seeing nothing happen.
    // The note lasts while the line waits in the queue: once it runs, or a Stop drops it,
    // the status line no longer says so.
    const bool probing = (engine_->WaitMask & ProbeWaitMask) != 0;
    const bool taken = engine_->ExecuteLine(text, line);
    if (taken && probing && !engine_->Lines.Empty())
    {
        const int slot = engine_->Lines.Write;
        engine_->SetStatusWhile("MDI line waits for the probe move under way (Stop drops it): " + text,
                                [e = engine_.get(), slot]
                                {
                                    const LineQueue& q = e->Lines;
                                    const int ahead = (slot - q.Read) & 0xFFF;
                                    return ahead != 0 && ahead <= ((q.Write - q.Read) & 0xFFF);
                                });
    }
    return taken;
}
bool EngineMachine::TeachMdiText(const std::string& text)
{
    return !engine_->Teach.Open || engine_->TeachLine(text);
}
bool EngineMachine::GetLedState(int code) const
{
    return LEDConditions(*engine_, services_).GetLedState(code);
}
void EngineMachine::ReleaseOem(int code)
{
    ReleaseEngineOemCode(*engine_, code);
}
void EngineMachine::JogOff(int axis)
{
    engine_->JogOff(axis);
}

bool EngineMachine::LoadFile(const std::string& path)
{
    return engine_->LoadFile(path);
}

bool EngineMachine::CloseFile()
{
    return engine_->CloseFile();
}

int64_t EngineMachine::CycleSeconds() const
{
    return int64_t(engine_->Run.RunLast - engine_->Run.RunStart);
}

int64_t EngineMachine::SimulatedSeconds() const
{
    return int64_t(engine_->Fill.SimulatedTime);
}

} // namespace corvane
