#include "app/ToolPathDialogs.h"

#include "app/MenuCommands.h"
#include "dialogs/FormulaSet.h"
#include "dialogs/ToolPathConfig.h"

#include <QPointer>
#include <QWidget>

namespace corvane
{

void InstallToolPathDialogs(MotionEngine& engine, QWidget* parent)
{
    // The window may go before the registry does: a dialog then stands on its own.
    QPointer<QWidget> owner(parent);
    RegisterDialog("ToolPathConfig",
                   [&engine, owner](std::string&) { return ShowToolPathConfig(engine, owner.data()); });
    RegisterDialog("Formulas", [&engine, owner](std::string&) { return ShowFormulas(engine, owner.data()); });
}

void RemoveToolPathDialogs()
{
    RegisterDialog("ToolPathConfig", nullptr);
    RegisterDialog("Formulas", nullptr);
}

} // namespace corvane
