#pragma once
// Add-ons: each sub-folder of the program's "Addons" folder (on a lathe,
// "TurnAddons") is one add-on, with its own screen set, user values and pictures.

#include "app/ScreenSetFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane
{

struct AddonEntry
{
    std::string Folder;     // full path of the add-on's folder
    std::string Name;       // the folder's name
    std::string ScreenFile; // its screen, relative to the program folder; "None" when it has none
    std::string InitScript; // the macro run once its screen shows: "Init.m1s" in its folder
    std::string Author;     // from a label whose text holds "Author"
};

struct AddonTable
{
    static constexpr int MaxEntries = 200;
    std::vector<AddonEntry> Entries; // entry n is Entries[n - 1]
    int Chosen = 1;                  // the chosen add-on, from 1
    // The chosen entry; an index outside the table chooses entry 1. Null when empty.
    AddonEntry* ChosenEntry();
};

// Lists the add-on folders of the program folder, by name, at most MaxEntries; files
// there are not add-ons. Returns the count.
int RefreshAddonList(AddonTable& table, const std::string& programFolder, bool mill);

// Reads an add-on's screen file: unlike a main screen set, a count of 0 is accepted
// (the screen is cleared) and no rectangle is refused. False for a count above 2000 or
// below 0 and for damaged records.
bool ReadAddonScreen(std::string_view bytes, ScreenSetFile& out, bool& coloursComplete);

} // namespace corvane
