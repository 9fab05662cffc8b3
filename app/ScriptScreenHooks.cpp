/*
 * Connects the script functions to the operator screens through one table of callbacks.
 * InstallScriptScreens fills the table with lambdas and hands it over in a single step at its end;
 * RemoveScriptScreens puts an empty one in its place. The lambdas hold the view and the dialogs'
 * owner through QPointer, which turns null when the object is destroyed, and each use of the view
 * checks for that first. The engine is held by plain reference, so it has to outlive the installed
 * table.
 */
#include "app/ScriptScreenHooks.h"

#include "app/ButtonCodes.h"
#include "app/LedCodes.h"
#include "app/MenuCommands.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "app/ViewKeys.h"
#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/NumberText.h"
#include "scripting/ScriptScreens.h"
#include "scripting/ui/ScriptDialogs.h"

#include <QPointer>

#include <sstream>

namespace corvane
{
namespace
{
// The operator prompts' dialogs, by the names they are registered under: the prompt
// goes in through the text, the answer comes back through it.
constexpr const char* NumberDialog = "QuestionDialog";
constexpr const char* CoordinatesDialog = "GetCoords";

} // namespace

void InstallScriptScreens(CVexa4View& view, MotionEngine& engine, QWidget* owner)
{
    QPointer<CVexa4View> v(&view);
    QPointer<QWidget> parent(owner);
    scripting::ScriptScreenHooks h;
    h.RunButtonCode = [v](int code)
    {
        if (v) v->PostButtonCode(code);
    };
    h.RunOemCode = [v](int code)
    {
        if (v) v->PostButtonCode(CodeOem, code);
    };
    h.GetLed = [v, &engine](int code)
    { return LEDConditions(engine, v ? v->Keys() : nullptr).GetLedState(code); };
    // The button is looked for among the screen's live controls: one that has gone is
    // not found, and the text goes nowhere.
    h.SetButtonText = [v](const std::string& text)
    {
        if (!v) return;
        // This pointer is only compared with the address of each live button's Command and is not
        // followed, so it may outlast its button.
        const ButtonCommand* current = v->Context().Buttons.CurrentButton;
        if (!current) return;
        for (auto& c : v->Controls)
            if (auto* b = c->As<Vexa1Button>(); b && &b->Command == current)
            {
                b->SetCaption(QString::fromStdString(text));
            }
    };
    h.CurrentPage = [v] { return v ? v->Machine().CurrentPage : 0; };
    h.SetRememberedPage = [v](int page)
    {
        if (v) v->Machine().PreviousPage = page;
    };
    h.Addons = [v]
    {
        // Keeps the order of Entries, because ShowAddon takes a position in that list.
        std::vector<scripting::AddonFolder> out;
        if (v)
            for (const AddonEntry& e : v->Addons.Entries)
                out.push_back({e.Name, e.Folder});
        return out;
    };
    h.ShowAddon = [v](int index, const std::string& screen, const std::string& script)
    {
        if (!v || index < 0 || index >= int(v->Addons.Entries.size())) return;
        AddonEntry& e = v->Addons.Entries[size_t(index)];
        // The view reads the screen file relative to the program folder.
        const std::string folder = v->ProgramFolder().toStdString() + "/";
        // Only a leading, exactly matching folder is cut off: with "C:/Mill/" the path
        // "C:/Mill/Addons/a.set" becomes "Addons/a.set", while a path elsewhere stays whole.
        e.ScreenFile = screen.rfind(folder, 0) == 0 ? screen.substr(folder.size()) : screen;
        e.InitScript = script;
        // Chosen counts from 1: index 0 is stored as 1.
        v->Addons.Chosen = index + 1;
        v->AddonScreenRequest = true;
    };
    h.AddonShown = [v] { return v && v->Addon.Active; };
    h.RequestStandardLayout = [&engine] { engine.RequestStandardLayout(); };
    h.AskNumber = [](const std::string& prompt)
    {
        std::string io = prompt;
        // A cancelled prompt gives 0.0, which the script cannot tell from an entered zero.
        return RunRegisteredDialog(NumberDialog, nullptr, &io) ? platform::LeadingDouble(io) : 0.0;
    };
    h.AskText = [parent](const std::string& prompt) -> std::optional<std::string>
    {
        scripting::TextQuestion dialog(parent.data());
        dialog.Prompt = prompt;
        // The empty optional keeps a cancelled question apart from an empty answer.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Answer;
    };
    h.AskCoordinates = [](const std::string& title)
    {
        std::string io = title;
        std::array<double, 4> held{};
        if (!RunRegisteredDialog(CoordinatesDialog, nullptr, &io)) return held;
        std::istringstream in(io);
        std::string word;
        // Words are split at white space, and missing ones leave their zero: "1.5 2" gives 1.5, 2,
        // 0, 0.
        for (double& value : held)
            if (in >> word) value = platform::LeadingDouble(word);
        return held;
    };
    scripting::SetScriptScreens(std::move(h));
}

void RemoveScriptScreens()
{
    scripting::SetScriptScreens({});
}

} // namespace corvane
