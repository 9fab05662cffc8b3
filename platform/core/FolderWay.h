#pragma once
// A path below a folder reached the way Brevond reaches every place it writes or takes
// back in the program folder: from the folder itself, one real folder at a time, none of
// them a symbolic link. A folder swapped for a link after it was checked then stops the
// way there, and nothing is written or removed wherever the link leads.

#include <string>
#include <sys/stat.h>

namespace platform
{

class FolderWay
{
  public:
    // root: the folder, held open by the caller for as long as this lives; path: relative
    // to it, without "." or ".." parts.
    FolderWay(int root, const std::string& path);
    ~FolderWay();
    FolderWay(const FolderWay&) = delete;
    FolderWay& operator=(const FolderWay&) = delete;

    bool Reached() const { return Dir >= 0; }
    // What stands at a name of the folder reached, not followed if a link; false when
    // nothing does (or the folder was not reached).
    bool Look(const std::string& name, struct stat& st) const;
    // Why the folder was not reached: "its way passes X, a symbolic link", "the folder X
    // cannot be found (No such file or directory)" or "the folder X cannot be opened (...)".
    std::string Why() const;
    // Flushes the folder's entries to the disk.
    void Sync() const;

    // The folder that holds the path's last part (a descriptor for the *at calls), or -1.
    int Dir = -1;
    // The path's last part.
    std::string Name;
    // 0 when the folder was reached, ENOENT when a folder on the way is missing (the path
    // then is too), the system's error otherwise.
    int Error = 0;
    // A part of the way that is a link or no folder, with what it is ("Ext, a symbolic
    // link"); empty when none is.
    std::string Blocked;
    // The part of the way where it stopped ("Bitmaps", "Addons/Probing"), relative to root;
    // empty when the folder was reached.
    std::string Stopped;

  private:
    bool m_Owned = false;
};

} // namespace platform
