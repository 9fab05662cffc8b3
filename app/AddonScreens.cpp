/*
 * Lists the add-on folders of the program folder and swaps the view's controls for those of the
 * chosen add-on. The free RefreshAddonList fills the table, ChosenEntry turns the 1-based choice
 * into an entry, and LoadAddonScreen reads that entry's file through ReadAddonScreen and builds
 * the controls from its records. Around the swap, LoadAddonScreen sets the main screen's user
 * values aside in Addon.Backup and puts the add-on's own in their place. The order matters: the
 * add-on screen shown before is left first, the backup comes before any new values, and the init
 * script runs last.
 */
#include "app/AddonScreens.h"

#include "app/Vexa4View.h"
#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"
#include "platform/core/MessageLibrary.h"

#include <algorithm>
#include <filesystem>

namespace corvane
{

namespace fs = std::filesystem;

namespace
{
constexpr int MessageColoursMissing = 212;
constexpr int MessageUserValuesDamaged = 214;

// Letter case in the name is ignored, but the extensions must be given in lower case, as they are
// compared as they stand. The dot counts: "a.lset" does not match ".set", because its last four
// characters are "lset". A name that is nothing but the extension is refused.
bool HasExtension(const std::string& name, std::initializer_list<const char*> extensions)
{
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : extensions)
    {
        const std::string ext = e;
        if (lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
            return true;
    }
    return false;
}
} // namespace

AddonEntry* AddonTable::ChosenEntry()
{
    if (Entries.empty()) return nullptr;
    // The correction is written back: with 3 entries, a Chosen of 0 or 7 becomes 1 and stays 1.
    // The pointer returned goes into Entries, so it is good only until the table is next filled.
    if (Chosen < 1 || Chosen > int(Entries.size())) Chosen = 1;
    return &Entries[size_t(Chosen - 1)];
}

int RefreshAddonList(AddonTable& table, const std::string& programFolder, bool mill)
{
    // Cleared before the folder is looked for, so a program without add-ons ends with an empty
    // table and not the old one. Chosen is left alone; ChosenEntry brings it back into range when
    // it is next used.
    table.Entries.clear();
    const char* const base = mill ? "Addons" : "TurnAddons";
    const std::string folder = platform::FindFileNoCase(platform::JoinPath(programFolder, base));
    std::error_code ec;
    if (folder.empty() || FileOperation::CheckPath(folder) != FileOperation::PathFolder) return 0;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_directory(ec)) names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, and Chosen is a position in this list. Sorting
    // keeps the numbers the same from one refresh to the next while the folders stay the same. It
    // also makes the limit below keep the first names, not random ones.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        if (int(table.Entries.size()) >= AddonTable::MaxEntries) break;
        AddonEntry e;
        e.Folder = platform::JoinPath(folder, name);
        e.Name = name;
        // The add-on's screen: its first screen file by name.
        std::vector<std::string> screens;
        for (const auto& f : fs::directory_iterator(e.Folder, ec))
            if (f.is_regular_file(ec) &&
                HasExtension(f.path().filename().string(), {mill ? ".set" : ".lset", ".swf"}))
                screens.push_back(f.path().filename().string());
        std::sort(screens.begin(), screens.end());
        // Kept relative, for example "Addons/Probe/Main.set", because LoadAddonScreen joins it to
        // the program folder itself.
        e.ScreenFile = screens.empty() ? "None" : std::string(base) + "/" + name + "/" + screens.front();
        e.InitScript = platform::JoinPath(e.Folder, "Init.m1s");
        table.Entries.push_back(std::move(e));
    }
    return int(table.Entries.size());
}

bool ReadAddonScreen(std::string_view bytes, ScreenSetFile& out, bool& coloursComplete)
{
    out = ScreenSetFile{};
    coloursComplete = true;
    if (bytes.size() < 4) return false;
    // Little-endian whatever the host: bytes 2C 01 00 00 give 44 + 256 = 300. Going through
    // uint8_t keeps a byte above 7F from spreading its sign, and a set top bit makes the count
    // negative, which the next test refuses.
    const int32_t count = int32_t(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                                  uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24);
    if (count < 0 || count > MaxScreenControls) return false;
    if (count == 0)
    {
        // No controls: only the colours follow.
        size_t at = 4;
        int read = 0;
        // Stops at the last whole colour: a file of 24 bytes gives (24 - 4) / 4 = 5 colours, the
        // other five keep their defaults and coloursComplete becomes false. All ten need 44 bytes.
        for (; read < 10 && at + 4 <= bytes.size(); ++read, at += 4)
            out.Colours[size_t(read)] = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                        uint32_t(uint8_t(bytes[at + 2])) << 16 |
                                        uint32_t(uint8_t(bytes[at + 3])) << 24;
        out.ColoursRead = read;
        coloursComplete = read == 10;
        return true;
    }
    const ScreenSetStatus status = ReadScreenSet(bytes, out);
    if (status == ScreenSetStatus::BadCount || status == ScreenSetStatus::Malformed) return false;
    // Any status left here means the records are usable; short colours are reported through the
    // flag, not as a failure.
    coloursComplete = status == ScreenSetStatus::Ok;
    return true;
}

void CVexa4View::RefreshAddonList()
{
    // The qualifier is needed: inside the class the plain name finds this member, not the free
    // function.
    corvane::RefreshAddonList(Addons, folder_.toStdString(), machine_->MillMode());
}

void CVexa4View::LoadAddonScreen()
{
    // A control's command (a wizard button, the chooser it opened) is still running: its
    // control goes with the screens, so the add-on comes at a tick after it has returned.
    if (context_.Buttons.Running > 0)
    {
        AddonScreenRequest = true;
        return;
    }
    MachineLink& m = *machine_;
    const int unitsBefore = m.Units();
    // Points into Addons.Entries and is used up to the init script below, so the table must not be
    // refilled in between. It is null only for an empty table, where the name is "None" and the
    // function returns early.
    AddonEntry* entry = Addons.ChosenEntry();
    const std::string name = entry ? entry->ScreenFile : std::string("None");
    const QString qname = QString::fromStdString(name);

    // A Flash screen of the add-on; when it cannot be shown the file is read as controls.
    if (qname.contains(".swf"))
    {
        const QString movie = QString::fromStdString(platform::JoinPath(folder_.toStdString(), name));
        if (LoadFlashScreen && LoadFlashScreen(movie)) return;
    }
    else if (LeaveFlashScreen)
        LeaveFlashScreen();
    AddonScreenRequest = false;
    if (name == "None") return;

    // From here each way out has to clear the flag again, the failed read as well as the normal
    // end.
    m.SetDialogOpen(true);
    // The add-on screen shown now keeps its changed values in its own ".def" file.
    LeaveAddonScreen();
    ClearScreenControls();
    m.PreviousPage = m.CurrentPage;
    std::string bytes;
    ScreenSetFile file;
    bool coloursComplete = true;
    const std::string path = platform::JoinPath(folder_.toStdString(), name);
    if (!platform::ReadFileWhole(path, bytes) || !ReadAddonScreen(bytes, file, coloursComplete))
    {
        m.SetDialogOpen(false);
        m.SetStatus("The add-on screen " + name + " could not be read.");
        return;
    }
    CurrentScreenFile = qname;
    JogPages.fill(0);
    for (ScreenControlRecord& r : file.Records)
    {
        auto c = std::make_unique<ScreenControl>();
        // The record is moved out, so from here on only c->Record may be read, not r.
        c->Record = std::move(r);
        c->Rect = c->DesignRect = ClampScreenRect(c->Record.Rect);
        if (c->Code() == 103 && c->Page() < int(JogPages.size())) JogPages[size_t(c->Page())] = 1;
        if (entry && c->Record.LabelText.find("Author") != std::string::npos)
            entry->Author = c->Record.LabelText;
        Controls.push_back(std::move(c));
    }
    context_.Colours = file.Colours;
    if (!coloursComplete) m.SetStatus(platform::Messages().Text(MessageColoursMissing));

    // The main screen's values wait while the add-on shows its own.
    Addon.Backup = m.UserValues();
    Addon.UnitsBefore = unitsBefore;
    // Added to the whole file name, as in "Main.set.def", so the folder scan does not take it for
    // a screen.
    Addon.DefPath = path + ".def";
    std::string def;
    if (platform::ReadFileWhole(Addon.DefPath, def))
    {
        std::vector<UserValueRecord> values;
        const bool whole = ReadUserValues(def, 200, values);
        // Values read before any damage are still used; the damage is only logged.
        m.SetUserValues(values, int(values.size()));
        if (!whole) m.LogError(platform::Messages().Text(MessageUserValuesDamaged));
    }
    else
    {
        std::string error;
        // On the first showing there is no values file, so the values in force now become the
        // add-on's starting values.
        if (!SaveUserValues(Addon.DefPath, m.UserValues(), &error))
            m.SetStatus("The add-on screen's values file " + Addon.DefPath + " could not be made: " + error);
    }
    // Taken after both branches, so it holds what the add-on screen really starts with.
    Addon.Loaded = m.UserValues();
    Addon.Active = true;
    // The engine knows an add-on screen shows: loads show no path dialog over it, and the
    // tool-path views draw their whole picture again.
    m.SetAddonScreenShown(true);
    CreateScreenWidgets();
    m.SetDialogOpen(false);
    // Runs once the controls, values and widgets stand and the dialog flag is clear again.
    if (entry) m.RunScriptFile(entry->InitScript);
    m.CurrentPage = 1;
    m.SetRequestedPage(1);
}

} // namespace corvane
