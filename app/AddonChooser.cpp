#include "app/AddonChooser.h"

#include "app/AddonScreens.h"
#include "app/ScreenSetFile.h"
#include "app/MachineLink.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "scripting/ui/AddonDlg.h"

#include <QPointer>

#include <cstdint>

namespace corvane
{

namespace
{

// The code texts of an add-on screen's control records, in file order. A count outside
// 0..2000 yields no texts; an unreadable or damaged file is a failure.
bool ReadScreenCodeTexts(const std::string& path, std::vector<std::string>& codeTexts)
{
    codeTexts.clear();
    std::string bytes;
    if (!platform::ReadFileWhole(path, bytes) || bytes.size() < 4) return false;
    const int32_t count = int32_t(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                                  uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24);
    if (count < 0 || count > MaxScreenControls) return true;
    ScreenSetFile file;
    bool coloursComplete = true;
    if (!ReadAddonScreen(bytes, file, coloursComplete)) return false;
    for (const ScreenControlRecord& r : file.Records)
        codeTexts.push_back(r.CodeText);
    return true;
}

} // namespace

int ShowAddonChooser(CVexa4View& view, MotionEngine& engine, QWidget* owner)
{
    // One chooser at a time: a new opening replaces the one still open.
    static QPointer<AddonDlg> open;
    delete open.data();

    // The folders as they are now: an add-on copied in since the start is listed too.
    view.RefreshAddonList();
    // The table and the choice live as long as the window, which deletes itself when
    // it closes.
    struct Held
    {
        std::vector<::AddonEntry> Entries;
        AddonChoice Choice;
    };
    auto* held = new Held;
    for (const AddonEntry& e : view.Addons.Entries)
    {
        ::AddonEntry shown;
        shown.FolderPath = e.Folder;
        shown.FolderName = e.Name;
        held->Entries.push_back(std::move(shown));
    }
    held->Choice.Index = view.Addons.Chosen;
    DriverBlock& block = engine.Block;
    auto* dialog = new AddonDlg(
        held->Entries, held->Choice, block, ReadScreenCodeTexts,
        [&view, &block, held]
        {
            view.Addons.Chosen = held->Choice.Index;
            view.LoadAddonScreen();
            // Run is pressed while no modal dialog is open; an
            // add-on without a screen returns before its loading
            // clears the dialog flag.
            block.DialogOpen = 0;
        },
        owner);
    // Modeless: the machine ticks and the screens refresh while the operator chooses.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    QObject::connect(dialog, &QObject::destroyed, [held] { delete held; });
    open = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return 1;
}

bool StartMakerWizard(CVexa4View& view)
{
    view.RefreshAddonList();
    std::vector<AddonEntry>& entries = view.Addons.Entries;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].Name.find("Marvosh") == std::string::npos) continue;
        view.Addons.Chosen = static_cast<int>(i) + 1;
        MachineLink& m = view.Machine();
        m.SetDialogOpen(true);
        // The loader clears the flag once the screen stands; without a screen nothing
        // would, and the tick would stand still before its emergency handling.
        if (entries[i].ScreenFile != "None") view.LoadAddonScreen();
        m.SetDialogOpen(false);
        return true;
    }
    return false;
}

bool ChooseWizard(CVexa4View& view, const std::string& name)
{
    if (view.Addons.Entries.empty()) view.RefreshAddonList();
    std::vector<AddonEntry>& entries = view.Addons.Entries;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].Name != name) continue;
        if (entries[i].ScreenFile == "None") return false;
        view.Addons.Chosen = static_cast<int>(i) + 1;
        view.AddonScreenRequest = true;
        return true;
    }
    return false;
}

} // namespace corvane
