/*
 * Ties the names of the configuration dialogs to functions that build the dialog over the one
 * engine, run it modally and answer 1 or 2. A dialog is made anew at each opening and nothing of
 * it is kept here afterwards. The functions hold a plain pointer to the engine, so it must outlive
 * their registration.
 */
#include "app/ConfigDialogHooks.h"

#include "app/MenuCommands.h"
#include "dialogs/AxisDialogs.h"
#include "dialogs/ConfigSheet.h"
#include "dialogs/KeyCapture.h"
#include "dialogs/LogicControl.h"
#include "dialogs/MachineDialogs.h"
#include "dialogs/MotorTuning.h"
#include "dialogs/SpindleDialogs.h"

namespace corvane
{

namespace
{
// A dialog run modally: 1 for OK, 2 otherwise.
template <class Dialog, class... Args> int RunModal(Args&&... args)
{
    // Forwarding hands on the engine itself, not a copy of it.
    Dialog dialog(std::forward<Args>(args)...);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}
} // namespace

void InstallConfigDialogs(MotionEngine& engine)
{
    MotionEngine* e = &engine;
    RegisterDialog("PortsAndPins", [e](std::string&)
                   {
                       // Not through RunModal, since a function and not a dialog class runs this
                       // sheet; its answer is mapped the same way.
                       return config::ExecEngineConfigSheet(*e, {new config::SpindleSetup(*e)}) == QDialog::Accepted
                                  ? 1
                                  : 2;
                   });
    RegisterDialog("MotorTuning",
                   [e](std::string&) { return RunModal<config::MotorTuning>(*e, config::CpuClockHz()); });
    RegisterDialog("LogicControl", [e](std::string&) { return RunModal<config::LogicControl>(*e); });
    RegisterDialog("HotKeysDialog", [e](std::string&) { return RunModal<config::HotKeysDialog>(*e); });
    RegisterDialog("UnitsDlg", [e](std::string&) { return RunModal<config::UnitsDlg>(*e); });
    RegisterDialog("AxisMotor", [e](std::string&) { return RunModal<config::AxisMotor>(*e); });
    RegisterDialog("SlaveAxisDialog", [e](std::string&) { return RunModal<config::SlaveAxisDialog>(*e); });
    RegisterDialog("BacklashDlg", [e](std::string&) { return RunModal<config::BacklashDlg>(*e); });
    RegisterDialog("SafeZ", [e](std::string&) { return RunModal<config::SafeZ>(*e); });
}

} // namespace corvane
