#pragma once
// The record Brevond keeps in the program folder while it installs a screen-set package,
// and the take-back that puts the folder back as it was from it. Brevond takes a failed or
// stopped install back with it; when a run ended where nothing could catch it (kill -9, a
// crash, the power gone), the record is left and the next run of Brevond, or the next
// start of Corvane before it reads its screens, finishes the take-back from it.
//
// The record names, before the run makes any of them, every temporary, backup, new file
// and new folder the run may make. It is written whole (a temporary of its own, flushed,
// renamed) before the first file is written and again before the first file is put in
// place; once the install stands or is taken back, it goes. Paths in it are relative to
// the program folder, so that a folder copied elsewhere keeps a record that still holds.
//
// What the take-back does, file by file, is read from the folder itself: a file whose
// temporary is gone after the placing began was put in place, and goes (a new one) or
// gets its old bytes back from its backup (one it replaced); a temporary still there
// goes; a backup of a file not yet replaced goes. Folders the run may have made go when
// they are empty. Running it twice does no harm.

#include <string>
#include <vector>

namespace platform
{

// The record's name in the program folder; its own temporary is this + ".new".
inline constexpr const char* InstallJournalName = ".Brevond install under way";

struct InstallJournal
{
    struct File
    {
        std::string Target;    // where the package's file goes
        std::string Temporary; // where it is written first
        std::string Backup;    // where the file it replaces is kept; empty for a new file
        bool operator==(const File&) const = default;
    };
    std::string Package;                  // the package's path, as the messages name it
    std::string Tag;                      // what the run's temporaries end in
    bool Placing = false;                 // every backup is made; files may have been put in place
    std::vector<std::string> Folders;     // folders the run may make, outermost first
    std::vector<File> Files;              // in the order they are put in place
    std::vector<std::string> Temporaries; // other temporaries the run may make (a backup's copy)
    bool operator==(const InstallJournal&) const = default;
};

// Writes the record whole into folder; false with the reason in error.
bool WriteInstallJournal(const std::string& folder, const InstallJournal& journal, std::string& error);

// Reads the record of folder. False when there is none (missing), or, with the reason in
// error, when it cannot be read or is no whole record.
bool ReadInstallJournal(const std::string& folder, InstallJournal& journal, std::string& error,
                        bool& missing);

// The record gone, once what it names is flushed to the disk.
void RemoveInstallJournal(const std::string& folder);

// What a take-back did, and what it could not do.
struct TakeBackReport
{
    int PutBack = 0;     // files that got their old bytes back from a backup
    int Removed = 0;     // new files of the package removed
    int Temporaries = 0; // temporaries and unused backups removed
    int Folders = 0;     // new folders removed
    // Each thing that still stands where it should not, with why (names as the operator
    // is shown them, relative to the program folder).
    std::vector<std::string> Stuck;
    // "2 files put back from their backups, 3 new files and 4 temporaries removed";
    // "nothing needed putting back" when it did nothing.
    std::string Summary() const;
    // "; these stand as they should not: X (why), Y (why)", or empty when nothing is stuck.
    std::string StuckText() const;
};

// Puts folder back as it was before the install the record describes.
TakeBackReport TakeBackInstall(const std::string& folder, const InstallJournal& journal);

// Finishes the take-back of an install stopped in folder, if there is one; the caller
// holds the folder (InstallLock). Found is false when the folder holds no record. Text
// says what was done, for the operator. A take-back that leaves something standing keeps
// the record, so that the next run tries again.
struct StoppedInstall
{
    bool Found = false;
    bool Finished = false; // the folder is as it was before the stopped install
    std::string Text;
};
StoppedInstall FinishStoppedInstall(const std::string& folder);

// Holds the program folder for one install: a second Brevond, or Corvane's start, finds
// it held and leaves the install under way alone. Released when the process ends, however
// it ends.
class InstallLock
{
  public:
    explicit InstallLock(const std::string& folder);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    bool Held() const { return m_Held; }

  private:
    int m_Fd = -1;
    bool m_Held = false;
};

// Six letters and digits that a run's temporaries end in.
std::string NewRunTag();

// The name of a temporary beside target for the run tagged tag: "dir/.name.tag".
std::string TemporaryBeside(const std::string& target, const std::string& tag);

} // namespace platform
