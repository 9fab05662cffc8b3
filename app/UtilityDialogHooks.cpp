/*
 * Ties the utility dialogs to one engine through callbacks that hold its address. Installing fills
 * the dialog registry, the hooks in g_View and the torch-voltage handler; removal empties the same
 * places. The engine must therefore outlive the installation, so removal comes before its
 * destruction.
 */
#include "app/UtilityDialogHooks.h"

#include "app/MenuCommands.h"
#include "dialogs/ConfCheck.h"
#include "dialogs/FixtureDlg.h"
#include "dialogs/Maintenance.h"
#include "dialogs/TakeOver.h"
#include "dialogs/ToolTableDialog.h"
#include "dialogs/TorchVoltage.h"
#include "engine/MotionEngine.h"
#include "platform/core/OperatorDialogs.h"

namespace corvane
{

namespace
{
template <class Dialog> int RunModal(MotionEngine& engine)
{
    Dialog dialog(engine);
    // Closing the dialog in any way other than accepting it, such as Cancel, gives 2.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}
// Removal walks this list, so a name registered below but absent here would keep its callback and
// the engine pointer in it.
const char* const Names[] = {"FixtureDlg", "ToolTableDialog", "Maintenance", "CConfCheck",
                             "SaveCurrentAsNormal"};
} // namespace

void InstallUtilityDialogs(MotionEngine& engine)
{
    MotionEngine* e = &engine;
    RegisterDialog("FixtureDlg", [e](std::string&) { return RunModal<config::FixtureDlg>(*e); });
    RegisterDialog("ToolTableDialog", [e](std::string&) { return RunModal<config::ToolTableDialog>(*e); });
    RegisterDialog("Maintenance", [e](std::string&) { return RunModal<config::Maintenance>(*e); });
    RegisterDialog("CConfCheck",
                   [e](std::string&)
                   {
                       config::CConfCheck(*e).Run();
                       // No accept or cancel is told apart here: the answer is 1 once Run returns.
                       return 1;
                   });
    RegisterDialog("SaveCurrentAsNormal",
                   [e](std::string&)
                   {
                       e->Normalcy.SaveCurrentAsNormal();
                       return 1;
                   });
    // These hooks return nothing, so RunModal's 1 or 2 is dropped.
    g_View.RunFixtureDialog = [e] { RunModal<config::FixtureDlg>(*e); };
    g_View.RunToolTableDialog = [e] { RunModal<config::ToolTableDialog>(*e); };
    g_View.RunTakeOverDialog = [e] { RunModal<config::TakeOver>(*e); };
    platform::SetTorchVoltageHandler(
        [e]
        {
            config::ShowTorchVoltageWindow(*e);
            return true;
        });
}

void RemoveUtilityDialogs()
{
    for (const char* name : Names)
        RegisterDialog(name, nullptr);
    g_View.RunFixtureDialog = nullptr;
    g_View.RunToolTableDialog = nullptr;
    g_View.RunTakeOverDialog = nullptr;
    platform::SetTorchVoltageHandler(nullptr);
}

} // namespace corvane
