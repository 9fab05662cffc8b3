#pragma once
// The record Brevond keeps in the program folder while it installs a package, and the
// take-back that puts the folder back as it was from it. Brevond takes a failed or stopped
// install back with it; when a run ended where nothing could catch it (kill -9, a crash,
// the power gone), the record is left and the next run of Brevond, or the next start of
// Corvane before it reads its screens, finishes the take-back from it.
//
// The record names, before the run makes any of them, every temporary, backup, new file
// and new folder the run may make. It is written whole (a temporary of its own, flushed,
// renamed) before the first file is written and again before the first file is put in
// place; the second time it also holds the inode and size of every file the run wrote and
// backup it made, and the inode of every folder it made. Once the install stands or is
// taken back, it goes. Paths in it are relative to the program folder, so that a folder
// copied elsewhere keeps a record that still holds; it ends in its line count and a
// checksum, so that a record missing a line is known as damaged.
//
// The record is read as any file is: the take-back removes only what its marks show the
// install made, and a record is no seal: one written by the folder's owner by hand, with
// marks copied from the files, is taken for a real one as far as it claims what an install
// of its package could have made. A record, a temporary of it, or a program folder, that
// another user could have written (it belongs to neither the user running now nor root, or
// its group or others may write it; the folder, unless it has the sticky bit) is refused
// unread, and nothing is removed. A record larger than any install writes is refused unread.
// A name or field holding a NUL byte is refused: the system would read a name only up to
// it. The record obeys every rule the install obeys: one that claims a file no package of its kind could
// bring (the profile, the programs, a library, another plug-in), or names what the install
// never names (temporaries are ".name.<tag>", backups "name.bak", "name.bak2" ...), is
// refused whole and nothing is touched. Every path is reached from the program folder one
// folder at a time, none of them a symbolic link. A file the record says was put in place
// goes only when it is still the file written (its inode and size); a folder, only when it
// is the one made. Before the placing the record holds no such marks: a temporary, a
// backup or a folder then goes only when it changed no earlier than the record was written
// (what the run made, it made after its record), so that the machine's own dot-files,
// ".bak" files and empty folders stay. What it cannot show is left as it stands and named,
// and the record stays.
//
// What the take-back does, file by file, is read from the folder itself: a file the
// install wrote that stands at its target was put in place, and goes (a new one) or gets
// its old bytes back from its backup (one it replaced); a temporary still there goes; a
// backup of a file not yet replaced goes. Folders the run made go when they are empty; one
// that cannot be removed is named. Running it twice does no harm.
//
// A plug-in's install keeps the old library's backup only for a take-back: once the new
// library stands the record says so ("standing") before the backup goes, and a run that
// finds such a record removes the backup and the record.

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform
{

// The record's name in the program folder; its own temporary is this + ".new".
inline constexpr const char* InstallJournalName = ".Brevond install under way";

// Where a take-back writes the whole list of what it left standing, when the message
// names only the first of them.
inline constexpr const char* TakeBackListName = "Brevond take-back.txt";

// The most a record may hold: no install writes a larger one (an install whose record
// would be is refused before anything is written), and a larger one is refused unread.
// Its files, folders and temporaries together are at most MostInstallJournalEntries.
inline constexpr int64_t MostInstallJournalBytes = 64ll << 20;
inline constexpr size_t MostInstallJournalEntries = 300000;

// What shows that a file or folder is the one the install made: its inode and, for a
// file, its size. Device numbers are not kept: a disk's can change from one start to the
// next, and the path beneath the program folder already tells where it is.
struct MadeMark
{
    uint64_t Inode = 0; // 0: not known (the run had not made it when the record was written)
    int64_t Size = -1;  // -1 for a folder
    bool Known() const { return Inode != 0; }
    bool operator==(const MadeMark&) const = default;
};

struct InstallJournal
{
    struct File
    {
        std::string Target;    // where the package's file goes
        std::string Temporary; // where it is written first
        std::string Backup;    // where the file it replaces is kept; empty for a new file
        int64_t Size = 0;      // the package's bytes for it: the most its temporary may hold
        MadeMark Replaced;     // the machine's file it replaces, as the install found it
        MadeMark Written;      // its temporary as written, which becomes the file in place
        MadeMark Kept;         // its backup as made
        bool operator==(const File&) const = default;
    };
    struct Folder
    {
        std::string Path;
        MadeMark Made; // known once the run made it itself
        bool operator==(const Folder&) const = default;
    };
    std::string Package;                  // the package's path, as the messages name it
    std::string Tag;                      // what the run's temporaries end in: six letters and digits
    bool Placing = false;                 // every backup is made; files may have been put in place
    bool Standing = false;                // (a plug-in's, placing) it stands; its backup is to go
    std::vector<Folder> Folders;          // folders the run may make, outermost first
    std::vector<File> Files;              // in the order they are put in place
    std::vector<std::string> Temporaries; // other temporaries the run may make (a backup's copy)
    bool operator==(const InstallJournal&) const = default;
};

// Writes the record whole into the folder open as root, every step through that descriptor
// (a folder renamed or swapped for a link meanwhile gets it all the same, and nothing is
// written where a link leads); false with the reason in error. A record that could grow past
// MostInstallJournalBytes once its marks are known is not written.
bool WriteInstallJournalAt(int root, const InstallJournal& journal, std::string& error);
// The same into the folder at a path.
bool WriteInstallJournal(const std::string& folder, const InstallJournal& journal, std::string& error);

// Reads the record of folder. False when there is none (missing), or, with the reason in
// error, when it cannot be read or is no whole record of this Brevond's (a record of an
// earlier Brevond, which kept no marks of what it made, is refused too). A record larger
// than any install writes, one that is no regular file, and one that another user could
// have written (or put into the folder) is refused without reading it.
bool ReadInstallJournal(const std::string& folder, InstallJournal& journal, std::string& error,
                        bool& missing);

// What ReadInstallJournal does with the record's text once it is read; shownAs is the
// record's name in the messages.
bool ParseInstallJournal(const std::string& text, const std::string& shownAs, InstallJournal& journal,
                         std::string& error);

// Why the record claims what no install of its package could have made (a file no package
// of its kind brings, a name Brevond never gives, marks no install writes), or empty.
std::string AgainstTheInstallsRules(const InstallJournal& journal);

// What the install put in the folder open as root flushed to the disk: the record may go
// after it.
void FlushInstall(int root);

// The record gone from the folder open as root (removed, and the folder's entry flushed);
// false with the reason in error when it could not be removed. This is the moment an
// install stands.
bool DropInstallJournal(int root, std::string& error);

// What a take-back did, and what it could not do.
struct TakeBackReport
{
    int PutBack = 0;      // files that got their old bytes back from a backup
    int Removed = 0;      // new files of the package removed
    int Temporaries = 0;  // temporaries and unused backups removed
    int Folders = 0;      // new folders removed
    int OldLibraries = 0; // (a standing install) backups of the libraries it replaced, removed
    // Why the record was refused as a whole; nothing was touched then.
    std::string Refused;
    // Each thing that still stands where it should not, with why (names as the operator
    // is shown them, relative to the program folder).
    std::vector<std::string> Stuck;
    // Where the whole list of Stuck is written when the message shows only its first few.
    std::string ListFile;
    // A folder a stopped run's record works in that the install never makes (the machine's
    // own, as Bitmaps or PlugIns) and that cannot be found in the program folder: moved or
    // renamed away, what the install made in it went with it. The paths the record names in
    // it, which may stand wherever it went; the take-back is not whole while one is missing.
    struct Unfound
    {
        std::string Folder;
        std::vector<std::string> Paths;
    };
    std::vector<Unfound> Missing;
    // An earlier take-back's list of what stood, which no longer holds, was removed.
    bool ListRemoved = false;
    // A folder the take-back has to change (empty: the program folder itself) that the user
    // running may not, with the system's error (EACCES, EPERM, EROFS ...).
    struct Unchangeable
    {
        std::string Folder;
        int Error = 0;
    };
    // Found by the pass that judges a stopped install's take-back before it is made, and
    // changes nothing: every folder it would change that the user running may not, each once.
    std::vector<Unchangeable> Barred;
    // "2 files put back from their backups, 3 new files and 4 temporaries removed"; when it
    // did nothing, "nothing needed putting back", or "nothing was put back or removed" where
    // something is left standing.
    std::string Summary() const;
    // "; these stand as they should not: X (why), Y (why)", or empty when nothing is stuck;
    // a long list is cut to its first few, with the count and where the whole list is. Then
    // each missing folder: "; the folder B, where the install worked, cannot be found in the
    // program folder: what it may have made there may stand wherever the folder went: B/x, B/y".
    std::string StuckText() const;
    // Nothing refused, nothing left standing and no folder missing.
    bool Whole() const { return Refused.empty() && Stuck.empty() && Missing.empty(); }
};

// Whose record a take-back works from.
enum class RecordOf
{
    // A record found in the folder, of a run that ended before its install stood or was
    // taken back: what it claims is checked, and it is refused whole where a path's way
    // passes a link.
    StoppedRun,
    // The record of the running install itself, which made what it planned and nothing
    // else: what cannot be reached is named, and the rest taken back.
    ThisRun,
};

// What the running install made so far and did not remove, by path below the program folder:
// each temporary it wrote (until it drops it), backup it kept, file it put in place and folder
// it made.
using MadeByThisRun = std::set<std::string>;

// Puts folder back as it was before the install the record describes; for a standing
// install, removes the backups it no longer needs. Given what the running install made, a
// place it cannot reach is named by what the install made there, and not at all where it
// made nothing.
TakeBackReport TakeBackInstall(const std::string& folder, const InstallJournal& journal,
                               RecordOf whose = RecordOf::StoppedRun, const MadeByThisRun* made = nullptr);

// Finishes the take-back of an install stopped in folder, if there is one. Found is false
// when the folder holds no record. Text says what was done, for the operator, and what the
// operator can do about what was not, naming the files it means. A take-back that leaves something standing
// keeps the record, so that the next run tries again. Nothing is removed, the record's temporary neither,
// unless the whole take-back may go ahead: the record and the folder trusted, the record
// read and within the install's rules, and every folder it must change one the user
// running may change.
struct StoppedInstall
{
    // What the text tells of the program folder; each has its own words.
    enum class Outcome
    {
        None,             // no record, nor its temporary: nothing is said
        Refused,          // the record (or its temporary, or the folder) is not acted on: nothing removed
        Barred,           // the user running may not change what the take-back must: nothing removed
        TemporaryRemoved, // only the record's temporary was there (a run ended as it wrote it); removed
        TakenBack,        // the folder is as it was before the install; the record is gone
        TakenBackInPart,  // what could be was taken back; what stands is named, the record stays
        Stood,            // the install stood: the old library's backup was removed, the record is gone
        StoodInPart,      // the install stood; what is left of it is named, the record stays
        RecordLeft,       // taken back (or it stood) whole, but the record could not be removed
        Count
    };
    bool Found = false;
    // The folder is as it was before the stopped install (or, for one that stood, it
    // stands whole and the record is gone).
    bool Finished = false;
    Outcome What = Outcome::None;
    std::string Text;
};
// The caller holds the folder with lock: while another process holds it, an install is under
// way there, and it is left alone (Found is false). A folder the user running cannot open
// cannot be held: what is seen of a record there is told, and nothing is removed.
class InstallLock;
StoppedInstall FinishStoppedInstall(const std::string& folder, const InstallLock& lock);

// What the running install's own take-back came to, or what a standing install left of what
// it no longer needs: What is one of the outcomes above (TakenBack, TakenBackInPart,
// RecordLeft, Refused; Stood, StoodInPart), and Text the words that end the install's message.
struct OwnTakeBack
{
    StoppedInstall::Outcome What = StoppedInstall::Outcome::TakenBack;
    std::string Text;
};

// Takes back the install of journal, which failed in the program folder open as root (shown
// as folder) having made what made holds, then removes the record's temporary, which a
// failed write of the record may leave, and, once the folder is as it was, the record. Text
// is "; " + asItWas ("nothing was installed") where the folder is as it was, followed by the
// record's path and what to do where the record could not be removed; where the take-back
// left something, it is "; the folder could not be put back as it was", what stands, and the
// record the next run works from.
OwnTakeBack TakeBackFailedInstall(int root, const std::string& folder, const InstallJournal& journal,
                                  const MadeByThisRun& made, const std::string& asItWas);

// Removes what a standing install no longer needs (the backup of the library it replaced)
// and then its record, in the program folder open as root (shown as folder). Text is empty
// when both went (Stood); else it names what is left, the record and what the operator can
// do (StoodInPart, RecordLeft).
OwnTakeBack FinishStandingInstall(int root, const std::string& folder, const InstallJournal& standing,
                                  const MadeByThisRun& made);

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
    // Another process holds the folder: an install is under way there. A folder the user
    // running cannot open is not held and not busy (Error() says why): nothing can be
    // installed into it, and a stopped install's record there is only told of.
    bool Busy() const { return m_Error == EWOULDBLOCK; }
    int Error() const { return m_Error; }

  private:
    int m_Fd = -1;
    bool m_Held = false;
    int m_Error = 0;
};

// Six letters and digits that a run's temporaries end in.
std::string NewRunTag();

// The name of a temporary beside target for the run tagged tag: "dir/.name.tag".
std::string TemporaryBeside(const std::string& target, const std::string& tag);

// The mark of what stands at path (not followed if a link); unknown when nothing does.
MadeMark MarkOf(const std::string& path);
// The same for a path below the folder open as root, reached one real folder at a time.
MadeMark MarkOf(int root, const std::string& path);

} // namespace platform
