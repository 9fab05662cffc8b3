#include "app/AddonChooser.h"

#include "app/AddonScreens.h"
#include "app/ScreenSetFile.h"
#include "app/MachineLink.h"
#include "app/Vexa4View.h"
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "scripting/ui/AddonDlg.h"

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
    for (const ScreenControlRecord& r : file.Records) codeTexts.push_back(r.CodeText);
    return true;
}

} // namespace

int ShowAddonChooser(CVexa4View& view, MotionEngine& engine, QWidget* owner)
{
    // The folders as they are now: an add-on copied in since the start is listed too.
    view.RefreshAddonList();
    std::vector<::AddonEntry> entries;
    for (const AddonEntry& e : view.Addons.Entries)
    {
        ::AddonEntry shown;
        shown.FolderPath = e.Folder;
        shown.FolderName = e.Name;
        entries.push_back(std::move(shown));
    }
    AddonChoice choice;
    choice.Index = view.Addons.Chosen;
    const uint8_t dialogOpenBefore = engine.Block.DialogOpen;
    AddonDlg dialog(entries, choice, engine.Block, ReadScreenCodeTexts,
                    [&view, &choice]
                    {
                        view.Addons.Chosen = choice.Index;
                        view.LoadAddonScreen();
                    },
                    owner);
    const bool ran = dialog.exec() == QDialog::Accepted && choice.Chosen;
    // An add-on without a screen returns before its loading clears the dialog flag.
    engine.Block.DialogOpen = dialogOpenBefore;
    return ran ? 1 : 2;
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
        if (entries[i].ScreenFile != "None")
            view.LoadAddonScreen();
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
