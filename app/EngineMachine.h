#pragma once
// The machine behind the screens: the engine (MotionEngine) with the view's own
// start values and its script threads. An operation the engine does not offer yet
// answers on the status line with the name of what is missing, so a press never
// looks as if it had worked.

#include "app/CodeServices.h"
#include "app/MachineLink.h"

#include <QPointer>

#include <memory>

class EngineDevices;
class PathGenDialog;
class MotionEngine;
class ZelmBinder;
class QSocketNotifier;

namespace corvane
{

class EngineMachine : public MachineLink
{
  public:
    // programFolder: where Zelm is looked for, as the plug-ins and the message library are;
    // empty: beside the running program.
    explicit EngineMachine(const std::string& programFolder = {});
    ~EngineMachine() override;

    MotionEngine& Engine() { return *engine_; }
    EngineDevices& Devices() { return *devices_; }

    void StartUp(const std::string& gcodeFile) override;
    void Tick() override;
    void ServeDriverRestart() override;
    double GetDROValue(int number) override;
    void SetDROValue(double value, int number) override;
    bool EnterDROValue(double value, int number) override;
    std::string DroName(int number) const override;
    std::string DroShowsOnly(int number) const override;
    std::string StatusLine() const override;
    void SetStatus(const std::string& text) override;
    void LogError(const std::string& text) override;
    bool StatusLogged(const std::string& text) const override;
    bool TakeStatusChanged() override;
    bool TakeClearStatusRequest() override;
    bool TakeAddonScreenRequest() override;
    bool TakeSaveWizardRequest() override;

    int RunState() const override;
    int CurrentLine() const override;
    bool DialogOpen() const override;
    void SetDialogOpen(bool open) override;
    int RequestedPage() const override;
    void SetRequestedPage(int page) override;
    void SetAddonScreenShown(bool shown) override;
    void SetMillMode(bool mill) override;
    bool MillMode() const override;
    bool Boxed() const override;
    bool FlashSetting() const override;
    double RotationAngle() const override;
    bool MachineCoordinates() const override;
    bool BuiltInDriver() const override;
    bool RunsWithoutDriver() const override;
    int Units() const override;
    int OriginIndex() const override;
    int ToolNumber() const override;
    void SetToolNumber(int tool) override;
    int FeedMode() const override;
    bool DiameterMode() const override;
    std::string ToolDescription(int tool) const override;
    std::string FixtureName(int index) const override;
    std::string ModesText() const override;
    int64_t CycleSeconds() const override;
    int64_t SimulatedSeconds() const override;
    std::string LoadedFile() const override;
    std::string ProfileName() const override;
    std::string UserLabel(int number) const override;
    std::string TickerText(int number) const override;
    std::string Setting(const std::string& key, const std::string& def) override;
    void WriteSetting(const std::string& key, const std::string& value) override;
    void SetPlane(int plane) override;
    void LoadJogIncrements() override;
    void SetUnits(int units) override;
    std::vector<UserValueRecord> UserValues() const override;
    void SetUserValues(const std::vector<UserValueRecord>& values, int count) override;

    void CycleStart() override;
    void FeedHold() override;
    void Rewind() override;
    void Stop() override;
    void ToggleSingleStep() override;
    void Resume() override;
    void ZeroAll() override;
    void ZeroAxis(int axis) override;
    void SimulateRun() override;
    void RunFromHere(int line) override;
    void GotoZero() override;
    void BeginAxisVerify(int mode) override;
    bool RefusedInEmergency() override;
    bool RefusedWhileDrawing(const std::string& what) override;
    void Reset() override;
    void CheckJoystickCentered() override;
    void ToggleJoystick() override;
    void ToggleSoftLimits() override;
    void ToggleNoG92Display() override;
    bool ExecuteLine(const std::string& text, int line) override;
    void RunButtonScript(const std::string& text) override;
    void EditButtonScript(const std::string& text) override;
    void RunScriptFile(const std::string& path) override;
    void StartMacroPump() override;
    bool SaveChangedTables(bool mayAsk, bool mayStay = false) override;
    void QueueAction(int code, int line, double value) override;
    void SetScriptParameter(const std::string& name, double value) override;
    void ResetFeedOverride() override;
    void ShowHelp(int number) override;
    void JogOn(int axis, int direction) override;
    void JogOff(int axis) override;
    DriverBlock* JogDriver() override;
    double KernelHz() const override;
    double SlowJogFraction() const override;
    void RunOem(int code) override;
    bool GetLedState(int code) const override;
    void ReleaseOem(int code) override;
    // What the code runners reach of the view, frame and dialogs; the view sets it.
    void SetCodeServices(CodeServices* services) override { services_ = services ? services : &noServices_; }
    int ProgramLineCount() const override;
    bool ProgramLine(int index, std::string* out) override;
    bool TakeGCodeListRefresh() override;
    bool KeyboardJogging() const override;
    void SetKeyboardJogging(bool on) override;
    bool JogPersist() const override;
    bool IssueMdiLine(const std::string& text, int line) override;
    std::string MdiRefusal() const override;
    void SayMdiRefusal(const std::string& text) override;
    bool TeachMdiText(const std::string& text) override;
    MotionEngine* EngineOrNull() override { return engine_.get(); }
    CodeServices& Services() { return *services_; }
    bool LoadFile(const std::string& path) override;
    bool CloseFile() override;

    // Stops the motion from a fatal-signal handler: plain stores only.
    static void StopMotionNow();

  private:
    // Watches the engine's register-image socket from the event loop whenever it
    // is open: a readable socket is serviced at once, not at the next tick.
    void WatchEngineSocket();
    // The edited button is kept by the screens and by the engine (whose script runner
    // clears it at a script's end): a pointer either side has cleared is cleared.
    void SyncEditedButton();

    std::unique_ptr<ZelmBinder> binder_;     // Zelm of the program folder, when one was named
    std::unique_ptr<EngineDevices> devices_; // outlives the engine, which joins its threads
    std::unique_ptr<MotionEngine> engine_;
    CodeServices noServices_;
    CodeServices* services_ = &noServices_;
    std::unique_ptr<QSocketNotifier> socketNotifier_; // goes before the engine
    // A path generation's progress window, while open: it reads the engine on its timer,
    // so it goes with the engine.
    QPointer<PathGenDialog> pathGeneration_;
};

} // namespace corvane
