#pragma once
// The engine's own dialogs: the preparation move before a held or run-from-here program
// goes on, the recent-file chooser and the torch-voltage window.
// Engine code never shows them itself: it calls these hooks, which the application
// fills with its Qt dialogs. Without a handler nobody can answer: the dialog counts as
// cancelled (nothing moves, nothing loads, nothing opens). Tests install handlers that
// answer as an operator would.

#include <functional>
#include <string>
#include <vector>

namespace platform
{

// "Preperation Positioning:": the target X..C in program coordinates (X on a lathe as its
// DROs show it, a radius or a diameter, and named so), the safe Z height and the
// start-spindle box, edited in place.
struct PreparationMoveChoice
{
    double Target[6] = {};
    std::string XName = "X";
    double SafeZ = 0.0;
    bool StartSpindle = false;
};
// 1 (OK) when the operator confirmed the move; anything else cancels it.
int ShowPreparationMove(PreparationMoveChoice& choice);
using PreparationMoveHandler = std::function<int(PreparationMoveChoice& choice)>;
PreparationMoveHandler SetPreparationMoveHandler(PreparationMoveHandler handler);
// Closes the preparation panel that stands as cancelled (Stop, Rewind, Reset or the
// emergency came while it stood); nothing when none stands.
void ClosePreparationMove();
using PreparationCloser = std::function<void()>;
PreparationCloser SetPreparationMoveCloser(PreparationCloser closer);

// "Select File to Load": the ten entries, newest first; the chosen path and its row
// (0 for the newest). False when cancelled.
struct RecentFileChoice
{
    std::vector<std::string> Entries;
    std::string Path;
    int Row = -1;
};
bool ShowRecentFiles(RecentFileChoice& choice);
using RecentFilesHandler = std::function<bool(RecentFileChoice& choice)>;
RecentFilesHandler SetRecentFilesHandler(RecentFilesHandler handler);

// A save-file dialog asking before it overwrites: the filter ("Triplet File
// (*.txt)|*.txt||"), the folder it starts in and the chosen path. False when cancelled.
struct SaveFileChoice
{
    std::string Filter;
    std::string Folder;
    std::string Path;
};
bool ShowSaveFile(SaveFileChoice& choice);
using SaveFileHandler = std::function<bool(SaveFileChoice& choice)>;
SaveFileHandler SetSaveFileHandler(SaveFileHandler handler);

// An open-file dialog: the filter (as for the save dialog, several pairs allowed), the
// folder it starts in and the chosen path. With CreatePrompt a name that does not exist
// yet may be chosen once the operator agrees to create it (the caller creates it).
// False when cancelled.
struct OpenFileChoice
{
    std::string Filter;
    std::string Folder;
    std::string Path;
    bool CreatePrompt = false;
};
bool ShowOpenFile(OpenFileChoice& choice);
using OpenFileHandler = std::function<bool(OpenFileChoice& choice)>;
OpenFileHandler SetOpenFileHandler(OpenFileHandler handler);

// The torch-voltage window, modeless: shown and left open. False when there is none.
bool ShowTorchVoltageWindow();
using TorchVoltageHandler = std::function<bool()>;
TorchVoltageHandler SetTorchVoltageHandler(TorchVoltageHandler handler);

} // namespace platform
