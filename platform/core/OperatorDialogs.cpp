/*
 * Holds one replaceable callback per dialog in globals guarded by a single mutex, and forwards
 * each request to whichever callback is installed at that moment. Requests that carry a choice
 * hand the callback a working copy and write it back only on acceptance, so callers can rely on
 * their own struct after a refusal. Installing a callback hands back the previous one, which lets
 * a caller restore it later.
 */
#include "platform/core/OperatorDialogs.h"

#include <mutex>

namespace platform
{
namespace
{
std::mutex g_DialogLock;
PreparationMoveHandler g_Preparation;
PreparationCloser g_PreparationCloser;
RecentFilesHandler g_Recent;
TorchVoltageHandler g_Torch;
SaveFileHandler g_SaveFile;
OpenFileHandler g_OpenFile;

// Copies the handler under the lock and calls nothing, so the dialog runs unlocked. A handler may
// therefore open another dialog or install a handler; with this non-recursive mutex held, that
// would deadlock.
template <class Handler> Handler Current(const Handler& installed)
{
    std::lock_guard lock(g_DialogLock);
    return installed;
}

template <class Handler> Handler Swap(Handler& installed, Handler handler)
{
    std::lock_guard lock(g_DialogLock);
    std::swap(installed, handler);
    return handler;
}
} // namespace

int ShowPreparationMove(PreparationMoveChoice& choice)
{
    const PreparationMoveHandler handler = Current(g_Preparation);
    if (!handler) return 0;
    // A cancelled dialog leaves the caller's values as they were.
    PreparationMoveChoice working = choice;
    const int result = handler(working);
    // Only exactly 1 commits the edits; a result of 2, say, reaches the caller with choice
    // unchanged.
    if (result == 1) choice = working;
    return result;
}

PreparationMoveHandler SetPreparationMoveHandler(PreparationMoveHandler handler)
{
    return Swap(g_Preparation, std::move(handler));
}

void ClosePreparationMove()
{
    // The lock is free while a preparation handler runs, so this can reach the closer even then.
    if (const PreparationCloser closer = Current(g_PreparationCloser)) closer();
}

PreparationCloser SetPreparationMoveCloser(PreparationCloser closer)
{
    return Swap(g_PreparationCloser, std::move(closer));
}

bool ShowRecentFiles(RecentFileChoice& choice)
{
    const RecentFilesHandler handler = Current(g_Recent);
    if (!handler) return false;
    RecentFileChoice working = choice;
    if (!handler(working)) return false;
    choice = working;
    return true;
}

RecentFilesHandler SetRecentFilesHandler(RecentFilesHandler handler)
{
    return Swap(g_Recent, std::move(handler));
}

bool ShowSaveFile(SaveFileChoice& choice)
{
    const SaveFileHandler handler = Current(g_SaveFile);
    if (!handler) return false;
    SaveFileChoice working = choice;
    // Acceptance with an empty path counts as cancelled, so true guarantees a non-empty Path.
    if (!handler(working) || working.Path.empty()) return false;
    choice = working;
    return true;
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler)
{
    return Swap(g_SaveFile, std::move(handler));
}

bool ShowOpenFile(OpenFileChoice& choice)
{
    const OpenFileHandler handler = Current(g_OpenFile);
    if (!handler) return false;
    OpenFileChoice working = choice;
    if (!handler(working) || working.Path.empty()) return false;
    choice = working;
    return true;
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler)
{
    return Swap(g_OpenFile, std::move(handler));
}

bool ShowTorchVoltageWindow()
{
    const TorchVoltageHandler handler = Current(g_Torch);
    // The test comes first because calling an empty std::function throws.
    return handler && handler();
}

TorchVoltageHandler SetTorchVoltageHandler(TorchVoltageHandler handler)
{
    return Swap(g_Torch, std::move(handler));
}

} // namespace platform
