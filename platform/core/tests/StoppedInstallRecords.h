#pragma once
// Records of a stopped install as the next run of Brevond, or the next start of Corvane,
// may find them in a program folder: written by hand with their checksum recomputed and
// marks copied from the files they name, claiming what no install could have made, naming
// the machine's own dot-files, backups and empty folders before the placing, leading through
// links, damaged, or too large to read. Brevond's tests run each through a real Brevond (under
// an address-space limit), the engine's through Corvane's start; both judge the program
// folder and a folder outside it, file by file, by their hashes, and what the operator is told.

#include "platform/core/Files.h"
#include "platform/core/InstallJournal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <cstring>
#include <map>
#include <optional>
#include <pwd.h>
#include <regex>
#include <set>
#include <sys/fsuid.h>
#include <tuple>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace stopped_install_records
{
namespace fs = std::filesystem;

// Every entry below folder: "d" for a folder, "l:<target>" for a link, "special" for what is
// neither a folder, a link nor a regular file, and for a regular file what file() says of it.
template <class Describe> std::map<std::string, std::string> Entries(const std::string& folder, Describe file)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return tree;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        // Not fs::relative, which would follow a link to where it leads.
        const std::string name = it->path().lexically_relative(folder).string();
        struct stat st
        {
        };
        ::lstat(it->path().c_str(), &st);
        if (S_ISDIR(st.st_mode))
            tree[name] = "d";
        else if (S_ISLNK(st.st_mode))
            tree[name] = "l:" + fs::read_symlink(it->path()).string();
        else if (!S_ISREG(st.st_mode))
            tree[name] = "special";
        else
            tree[name] = file(it->path().string(), st);
    }
    return tree;
}

// The same, with a file's mode and the FNV-1a hash of its bytes; a file too large to read
// in a test (a sparse record) by its size.
inline std::map<std::string, std::string> Hashes(const std::string& folder)
{
    return Entries(folder,
                   [](const std::string& path, const struct stat& st) -> std::string
                   {
                       if (st.st_size > (1 << 24)) return "size " + std::to_string(st.st_size);
                       std::string bytes;
                       platform::ReadFileWhole(path, bytes);
                       uint64_t hash = 14695981039346656037ull;
                       for (unsigned char c : bytes)
                           hash = (hash ^ c) * 1099511628211ull;
                       char text[40];
                       std::snprintf(text, sizeof text, "%o:%016" PRIx64, unsigned(st.st_mode & 07777), hash);
                       return text;
                   });
}

inline void Write(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    platform::WriteFileWhole(path, bytes);
}

// Waits until a file changed now shows a later change time than anything changed before:
// what a run makes after its record is told from what the machine had by that time, and
// the file system keeps those times in steps of a clock tick.
inline void NextTick(const std::string& folder)
{
    const std::string probe = folder + "/.next tick";
    Write(probe, "0");
    struct stat first
    {
    }, now{};
    ::lstat(probe.c_str(), &first);
    for (int i = 0; i < 100000; ++i)
    {
        ::usleep(200);
        ::chmod(probe.c_str(), i % 2 ? 0644 : 0600);
        ::lstat(probe.c_str(), &now);
        if (now.st_ctim.tv_sec != first.st_ctim.tv_sec || now.st_ctim.tv_nsec != first.st_ctim.tv_nsec) break;
    }
    ::unlink(probe.c_str());
}

// What the machine has in its program folder: its profile and macros, the programs and
// libraries, the plug-in, its screens with a backup it keeps of them, an empty folder, and a
// dot-file named like a temporary of a run tagged "Ab12Cd".
inline void MakeMachine(const std::string& program)
{
    const std::pair<std::string, std::string> files[] = {
        {"Vexa3Mill.xml", "<profile><Preferences><Units>1</Units></Preferences></profile>"},
        {"Vexa3Mill.xml.bak", "<profile/>"},
        {"Macros/Vexa3Mill/FeedRate.m1s", "' the machine's feed rate"},
        {"corvane", "\x7f"
                    "ELF the program"},
        {"libzelm.so", "\x7f"
                       "ELF the Modbus library"},
        {"PlugIns/Probe.so", "\x7f"
                             "ELF the plug-in"},
        {"1024.set", "the machine's screens"},
        {"1024.set.bak", "the machine's screens"},
        {".Mill.set.Ab12Cd", "the machine's own notes"},
    };
    for (const auto& [name, bytes] : files)
        Write(program + "/" + name, bytes);
    // Brevond's own test runs the real one from the folder.
    if (!fs::exists(program + "/brevond"))
        Write(program + "/brevond", "\x7f"
                                    "ELF the installer");
    fs::create_directories(program + "/Skins");
}

inline platform::InstallJournal::File Claimed(const std::string& program, const std::string& target,
                                              const std::string& backup = {})
{
    platform::InstallJournal::File f;
    f.Target = target;
    f.Temporary = platform::TemporaryBeside(target, "Ab12Cd");
    f.Backup = backup;
    // Marks copied from what stands, as anyone can copy them.
    f.Written = platform::MarkOf(program + "/" + target);
    f.Size = f.Written.Size;
    if (!backup.empty()) f.Kept = f.Replaced = platform::MarkOf(program + "/" + backup);
    return f;
}

// A record's lines sealed as Brevond seals them: a last line with the count of the lines
// before it and the 64-bit FNV-1a hash of all their bytes.
inline std::string Sealed(const std::string& lines)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : lines)
        hash = (hash ^ c) * 1099511628211ull;
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016" PRIx64, hash);
    const size_t count = size_t(std::count(lines.begin(), lines.end(), '\n'));
    return lines + "end\t" + std::to_string(count) + "\t" + sum + "\n";
}

// Written as Brevond writes it, whatever its names hold.
inline void Record(const std::string& program, const platform::InstallJournal& journal)
{
    std::string error;
    platform::WriteInstallJournal(program, journal, error);
}

// Written as Brevond writes it: its line count and checksum recomputed.
inline void Record(const std::string& program, const std::string& package, bool placing,
                   std::vector<platform::InstallJournal::File> files, std::vector<std::string> folders = {},
                   std::vector<std::string> temporaries = {}, bool standing = false)
{
    platform::InstallJournal journal;
    journal.Package = package;
    journal.Tag = "Ab12Cd";
    journal.Placing = placing || standing;
    journal.Standing = standing;
    journal.Files = std::move(files);
    for (const std::string& f : folders)
        journal.Folders.push_back({f, placing ? platform::MarkOf(program + "/" + f) : platform::MadeMark{}});
    journal.Temporaries = std::move(temporaries);
    Record(program, journal);
}

// A record file of the given size, with no bytes written: what a damaged disk or a hand may
// leave, without filling the test's disk.
inline void SparseRecord(const std::string& program, int64_t size)
{
    const int fd = ::open((program + "/" + platform::InstallJournalName).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::ftruncate(fd, size) != 0) std::perror("ftruncate");
    ::close(fd);
}

// A whole record whose lines are right in form, line count and checksum, naming one more
// temporary than any install makes.
inline std::string TooManyEntries()
{
    std::string text = "Brevond install journal 2\npackage\t/home/op/Mill.kvs\ntag\tAb12Cd\nphase\twriting\n";
    for (size_t i = 0; i <= platform::MostInstallJournalEntries; ++i)
        text += "temporary\t.t" + std::to_string(i) + ".Ab12Cd\n";
    return Sealed(text);
}

// Whose a record, its temporary or the program folder is: the user the take-back runs as,
// root, or another user.
enum class Owner
{
    Running,
    Root,
    Another,
};

// The owners and modes a case gives the record, its temporary and the program folder once
// it is made.
struct Who
{
    Owner Record = Owner::Running;
    unsigned RecordMode = 0644;
    Owner Folder = Owner::Running;
    unsigned FolderMode = 0755;
    bool Temporary = false; // a temporary of the record, left by a run stopped as it wrote it
    Owner TemporaryOwner = Owner::Running;
    unsigned TemporaryMode = 0644;
    // Giving a file to another than the user who makes it takes root.
    bool NeedsRoot() const
    {
        return Record != Owner::Running || Folder != Owner::Running ||
               (Temporary && TemporaryOwner != Owner::Running);
    }
};

// The other user of the cases: daemon, whom every Debian system has.
inline uid_t AnotherUser()
{
    return 1;
}
inline std::string AnotherUsersName()
{
    const passwd* pw = ::getpwuid(AnotherUser());
    return pw ? std::string("the user ") + pw->pw_name : "the user with uid 1";
}

// Gives the record, its temporary and the program folder the owners and modes of who, for a
// take-back that runs as the user running.
inline void Give(const std::string& program, const Who& who, uid_t running)
{
    const auto uid = [&](Owner o) {
        return o == Owner::Running ? running : o == Owner::Root ? 0 : AnotherUser();
    };
    const std::string record = program + "/" + platform::InstallJournalName;
    if (who.Temporary)
    {
        Write(record + ".new", "Brevond install journal 2\npackage\t/home/op/Mill.kvs\n");
        ::lchown((record + ".new").c_str(), uid(who.TemporaryOwner), gid_t(-1));
        ::chmod((record + ".new").c_str(), who.TemporaryMode);
    }
    // The record is touched only to change it: its change time tells what a run made after it.
    if (who.Record != Owner::Running || who.RecordMode != 0644)
    {
        ::lchown(record.c_str(), uid(who.Record), gid_t(-1));
        ::chmod(record.c_str(), who.RecordMode);
    }
    ::chown(program.c_str(), uid(who.Folder), gid_t(-1));
    ::chmod(program.c_str(), who.FolderMode);
}

using Outcome = platform::StoppedInstall::Outcome;

// What the take-back of a case is to come to, say and remove.
struct Expect
{
    Outcome What = Outcome::Refused;
    std::string Said;              // a part of what the operator is told
    std::vector<std::string> Gone; // what goes from the program folder; nothing else changes
    // The record goes too (or, with no record, its temporary).
    bool Finished() const
    {
        return What == Outcome::TakenBack || What == Outcome::TemporaryRemoved || What == Outcome::Stood ||
               What == Outcome::RecordLeft;
    }
};

struct Case
{
    Case(const char* name, std::function<void(const std::string&, const std::string&)> make, std::string said,
         std::vector<std::string> gone = {}, Outcome what = Outcome::Refused, Who who = {})
        : Name(name), Make(std::move(make)), AsRoot{what, std::move(said), std::move(gone)}, Trust(who)
    {
    }
    // Where a user without root's rights is told another thing, and has another thing removed.
    Case WithoutRoot(Outcome what, std::string said, std::vector<std::string> gone = {}) const
    {
        Case c = *this;
        c.Unprivileged = Expect{what, std::move(said), std::move(gone)};
        return c;
    }
    // What a take-back run by the user running comes to.
    const Expect& For(uid_t running) const { return running != 0 && Unprivileged ? *Unprivileged : AsRoot; }

    const char* Name;
    // Makes the record, and what a stopped run left, in a program folder that holds the
    // machine (MakeMachine); outside is a folder beside it, which Ext in the program folder
    // leads to.
    std::function<void(const std::string& program, const std::string& outside)> Make;
    Expect AsRoot;
    std::optional<Expect> Unprivileged;
    Who Trust; // given once the case is made (Give)
};

// A file someone put in the program folder, and a record claiming it as a new file of a
// screen set, its marks copied: taken back when the record is trusted.
inline void ClaimedNewSet(const std::string& program, const std::string&)
{
    Write(program + "/New.set", "screens someone put there");
    Record(program, "/home/op/Mill.kvs", true, {Claimed(program, "New.set")});
}

// The record of ClaimedNewSet with the owners and modes of who: trusted, it takes the file
// back; not trusted, it is refused, and what it says holds said.
inline Case Trusted(const char* name, Who who)
{
    return Case(name, ClaimedNewSet, "1 new file removed. The folder is as it was before.", {"New.set"},
                Outcome::TakenBack, who);
}
inline Case Untrusted(const char* name, std::string said, Who who)
{
    return Case(name, ClaimedNewSet, std::move(said), {}, Outcome::Refused, who);
}

// What a user without root's rights is told of a take-back they may not make, in a program
// folder or a folder of it (where, as the text names it) that they may not change.
inline std::string MayNot(const std::string& where)
{
    return "who runs this, may not change " + where + "…(" + std::strerror(EACCES) + ")";
}

// Whether text says all that said holds: its parts, between ellipses, in their order.
inline bool Says(const std::string& text, const std::string& said)
{
    size_t at = 0;
    for (size_t from = 0;;)
    {
        const size_t stop = said.find("…", from);
        const std::string part =
            said.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        at += part.size();
        if (stop == std::string::npos) return true;
        from = stop + std::string("…").size();
    }
}

// Names with the byte the system would stop at, or that it reads as they are.
inline platform::InstallJournal::File WithNul(const std::string& target, const std::string& markedFrom)
{
    platform::InstallJournal::File f;
    f.Target = target;
    f.Temporary = platform::TemporaryBeside(target, "Ab12Cd");
    f.Written = platform::MarkOf(markedFrom);
    f.Size = f.Written.Size;
    return f;
}
inline platform::InstallJournal ScreenSetRecord(std::vector<platform::InstallJournal::File> files)
{
    platform::InstallJournal journal;
    journal.Package = "/home/op/Mill.kvs";
    journal.Tag = "Ab12Cd";
    journal.Placing = true;
    journal.Files = std::move(files);
    return journal;
}
inline std::string Nul(const char* before, const char* after)
{
    return std::string(before) + '\0' + after;
}

inline const std::vector<Case>& Cases()
{
    using Files = std::vector<platform::InstallJournal::File>;
    static const std::vector<Case> cases = {
        // ---- claims no install of the package's kind could make, marks copied from the files
        {"TheProfileAsANewFileOfAScreenSet",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "Vexa3Mill.xml")}); },
         "it claims Vexa3Mill.xml for the screen set, which no screen set brings: Vexa3Mill.xml is a machine "
         "profile"},
        {"TheProfileReplacedByItsBackup",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "Vexa3Mill.xml", "Vexa3Mill.xml.bak")}); },
         "Vexa3Mill.xml is a machine profile"},
        {"TheProgram",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "corvane")}); },
         "it claims corvane for the screen set, which no screen set brings: corvane is a program"},
        {"TheInstaller",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "brevond")}); },
         "brevond is a program"},
        {"TheModbusLibrary",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "libzelm.so")}); },
         "libzelm.so is a library"},
        {"APlugInAsAFileOfAScreenSet",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "PlugIns/Probe.so")}); },
         "PlugIns/Probe.so lies in the plug-in folder"},
        {"AnotherPlugInsLibrary",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Other.kvp", true, Files{Claimed(p, "PlugIns/Probe.so")}); },
         "it claims PlugIns/Probe.so for the plug-in /home/op/Other.kvp, which installs only as "
         "PlugIns/Other.so"},
        {"AMacroReplaced",
         [](const std::string& p, const std::string&)
         {
             Write(p + "/Macros/Vexa3Mill/FeedRate.m1s.bak", "' the machine's feed rate");
             Record(p, "/home/op/Mill.kvs", true,
                    Files{Claimed(p, "Macros/Vexa3Mill/FeedRate.m1s", "Macros/Vexa3Mill/FeedRate.m1s.bak")});
         },
         "it says the screen set replaced the macro Macros/Vexa3Mill/FeedRate.m1s, which no screen set does"},
        {"ARecordOfNoPackage",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/notes.txt", true, Files{Claimed(p, "1024.set")}); },
         "it is the record of /home/op/notes.txt, which is no package Brevond installs"},
        {"AScreenSetThatStood",
         [](const std::string& p, const std::string&) {
             Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "1024.set", "1024.set.bak")}, {}, {},
                    true);
         },
         "it says the install stood, which only a plug-in's record says"},
        // ---- before the placing: only what the run made after its record goes
        {"TheMachinesOwnDotFileBackupAndEmptyFolder",
         [](const std::string& p, const std::string&)
         {
             Files files = {Claimed(p, "Mill.set"), Claimed(p, "1024.set", "1024.set.bak"),
                            Claimed(p, "A.set"), Claimed(p, "Sub/B.set")};
             for (auto& f : files)
                 f.Written = f.Kept = f.Replaced = {}, f.Size = 100;
             files[1].Replaced = platform::MarkOf(p + "/1024.set");
             NextTick(p);
             Record(p, "/home/op/Mill.kvs", false, files, {"Skins", "Sub"},
                    {platform::TemporaryBeside("1024.set.bak", "Ab12Cd")});
             // What the run made after its record: a temporary, a new folder with another.
             Write(p + "/.A.set.Ab12Cd", "screens A");
             Write(p + "/Sub/.B.set.Ab12Cd", "screens B");
         },
         " and could not be taken back whole: 2 temporaries and 1 new folder removed; these stand as they should not: "
         ".Mill.set.Ab12Cd (not the temporary the install wrote; left as it stands)",
         {".A.set.Ab12Cd", "Sub", "Sub/.B.set.Ab12Cd"},
         Outcome::TakenBackInPart},
        {"ABackupMadeAfterTheRecord",
         [](const std::string& p, const std::string&)
         {
             fs::remove(p + "/1024.set.bak");
             platform::InstallJournal::File f = Claimed(p, "1024.set", "1024.set.bak");
             f.Written = f.Kept = {};
             f.Size = 100;
             NextTick(p);
             Record(p, "/home/op/Mill.kvs", false, Files{f}, {}, {});
             fs::create_hard_link(p + "/1024.set", p + "/1024.set.bak");
         },
         "; it was taken back: 1 temporary removed. The folder is as it was before.",
         {"1024.set.bak"},
         Outcome::TakenBack},
        // ---- plug-ins: one that stood leaves only the old library's backup
        {"APlugInThatStood",
         [](const std::string& p, const std::string&)
         {
             fs::create_hard_link(p + "/PlugIns/Probe.so", p + "/PlugIns/Probe.so.old");
             Write(p + "/PlugIns/Probe.so", "\x7f"
                                            "ELF the new plug-in");
             fs::rename(p + "/PlugIns/Probe.so.old", p + "/PlugIns/Probe.so.bak");
             Record(p, "/home/op/Probe.kvp", true,
                    Files{Claimed(p, "PlugIns/Probe.so", "PlugIns/Probe.so.bak")}, {},
                    {platform::TemporaryBeside("PlugIns/Probe.so.bak", "Ab12Cd")}, true);
         },
         "by Brevond stood but did not finish: it stays installed; the backup of the library it replaced "
         "was removed.",
         {"PlugIns/Probe.so.bak"},
         Outcome::Stood},
        // A plug-in that stood and removed the old library's backup, but not its record.
        {"APlugInThatStoodWithItsBackupGone",
         [](const std::string& p, const std::string&)
         {
             fs::create_hard_link(p + "/PlugIns/Probe.so", p + "/PlugIns/Probe.so.bak");
             fs::remove(p + "/PlugIns/Probe.so");
             Write(p + "/PlugIns/Probe.so", "\x7f"
                                            "ELF the new plug-in");
             Record(p, "/home/op/Probe.kvp", true,
                    Files{Claimed(p, "PlugIns/Probe.so", "PlugIns/Probe.so.bak")}, {},
                    {platform::TemporaryBeside("PlugIns/Probe.so.bak", "Ab12Cd")}, true);
             fs::remove(p + "/PlugIns/Probe.so.bak");
         },
         "The install of /home/op/Probe.kvp by Brevond stood but did not finish: it stays installed; nothing "
         "of it was left to finish but its record.",
         {},
         Outcome::Stood},
        // ---- a folder the install worked in, moved away since: what the install made there went
        // with it and is named as what may stand wherever it went; the record stays. A folder the
        // install was to make and that is not there, it had not made yet.
        {"AFolderOfTheMachineMovedAway",
         [](const std::string& p, const std::string& outside)
         {
             Write(p + "/Bitmaps/Jog.bmp", "BM the machine's jog picture");
             Write(p + "/Bitmaps/Splash1.bmp", "BM the package's splash");
             Write(p + "/New.set", "screens the install put in place");
             Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "New.set"), Claimed(p, "Bitmaps/Splash1.bmp")});
             fs::rename(p + "/Bitmaps", outside + "/Bitmaps");
         },
         " did not finish and could not be taken back whole: 1 new file removed; the folder Bitmaps, where the "
         "install worked, cannot be found in the program folder: what it may have made there may stand wherever "
         "the folder went: Bitmaps/Splash1.bmp and Bitmaps/.Splash1.bmp.Ab12Cd. Its record ",
         {"New.set"},
         Outcome::TakenBackInPart},
        {"AFolderItWasToMakeNotMadeYet",
         [](const std::string& p, const std::string&)
         {
             platform::InstallJournal::File f = Claimed(p, "Sub/B.set");
             f.Size = 100;
             Record(p, "/home/op/Mill.kvs", false, Files{f}, {"Sub"});
         },
         "did not finish; nothing of it was left to take back but its record. The folder is as it was before.",
         {},
         Outcome::TakenBack},
        // ---- an install that failed and took itself back whole, but could not remove its record
        {"ARecordItsOwnTakeBackLeft",
         [](const std::string& p, const std::string&)
         {
             Write(p + "/New.set", "screens the install put in place");
             Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "New.set")});
             fs::remove(p + "/New.set");
         },
         "The install of /home/op/Mill.kvs by Brevond did not finish; nothing of it was left to take back but "
         "its record. The folder is as it was before.",
         {},
         Outcome::TakenBack},
        // ---- ways through links, names the install never gives
        {"ATemporaryThroughALinkOutOfTheFolder",
         [](const std::string& p, const std::string& outside)
         {
             Write(outside + "/.notes.txt.Ab12Cd", "kept elsewhere");
             Record(p, "/home/op/Mill.kvs", false, {}, {}, {"Ext/.notes.txt.Ab12Cd"});
         },
         "it names Ext/.notes.txt.Ab12Cd, whose way passes Ext, a symbolic link"},
        {"AFileOutsideNamedAsATemporary",
         [](const std::string& p, const std::string& outside)
         {
             Write(outside + "/notes.txt", "kept elsewhere");
             Record(p, "/home/op/Mill.kvs", false, {}, {}, {"Ext/notes.txt"});
         },
         "it names Ext/notes.txt as a temporary, a name Brevond never gives one"},
        {"AFolderThroughALink",
         [](const std::string& p, const std::string& outside)
         {
             fs::create_directories(outside + "/Empty");
             Record(p, "/home/op/Mill.kvs", false, {}, {"Ext/Empty"});
         },
         "it names Ext/Empty, whose way passes Ext, a symbolic link"},
        {"ATemporaryOfAnotherRun",
         [](const std::string& p, const std::string&)
         {
             platform::InstallJournal::File f = Claimed(p, "1024.set");
             f.Temporary = ".1024.set.zzz";
             Record(p, "/home/op/Mill.kvs", true, Files{f});
         },
         "it names .1024.set.zzz as the temporary of 1024.set, a name Brevond never gives one"},
        {"ATemporaryNoBackupHas",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Mill.kvs", false, {}, {}, {".Mill.set.Ab12Cd"}); },
         "it names .Mill.set.Ab12Cd as a temporary, which is none of its backups'"},
        {"ALinkWhereATemporaryWas",
         [](const std::string& p, const std::string& outside)
         {
             Write(outside + "/secret", "kept elsewhere");
             platform::InstallJournal::File f = Claimed(p, "New.set");
             f.Size = 100;
             NextTick(p);
             Record(p, "/home/op/Mill.kvs", false, Files{f});
             fs::create_symlink(outside + "/secret", p + "/.New.set.Ab12Cd");
         },
         ".New.set.Ab12Cd (not the temporary the install wrote; left as it stands)",
         {},
         Outcome::TakenBackInPart},
        // ---- damaged records, and records no install writes
        {"ALineRemoved",
         [](const std::string& p, const std::string&)
         {
             Record(p, "/home/op/Mill.kvs", true, Files{Claimed(p, "1024.set"), Claimed(p, "Mill.set")});
             std::string text;
             platform::ReadFileWhole(p + "/" + platform::InstallJournalName, text);
             const size_t line = text.find("file\tMill.set");
             text.erase(line, text.find('\n', line) + 1 - line);
             Write(p + "/" + platform::InstallJournalName, text);
         },
         "is damaged (its line count or checksum does not match: a line is missing or changed)"},
        {"ARecordOfAnEarlierBrevond",
         [](const std::string& p, const std::string&)
         {
             Write(p + "/" + platform::InstallJournalName,
                   "Brevond install journal 1\npackage\t/home/op/Mill.kvs\ntag\tAb12Cd\nphase\twriting\n"
                   "file\t1024.set\t.1024.set.Ab12Cd\t\nend\n");
         },
         "was written by an earlier Brevond, which kept no marks of the files its install made"},
        {"MoreEntriesThanAnyInstallMakes",
         [](const std::string& p, const std::string&)
         { Write(p + "/" + platform::InstallJournalName, TooManyEntries()); },
         "files, folders and temporaries any install makes"},
        {"AsLargeAsAnyInstallWrites",
         [](const std::string& p, const std::string&)
         {
             const std::string end = "end\t1\t0000000000000000\n";
             std::string text = "Brevond install journal 2\n";
             const std::string line = "temporary\t.x.Ab12Cd\n";
             while (text.size() + line.size() + end.size() <= size_t(platform::MostInstallJournalBytes))
                 text += line;
             text +=
                 std::string(size_t(platform::MostInstallJournalBytes) - end.size() - text.size() - 1, '#') +
                 "\n";
             Write(p + "/" + platform::InstallJournalName, text + end);
         },
         "is damaged (its line count or checksum does not match"},
        {"OneByteLargerThanAnyInstallWrites",
         [](const std::string& p, const std::string&)
         { SparseRecord(p, platform::MostInstallJournalBytes + 1); },
         "is 67108865 bytes, more than any install by Brevond writes (at most 67108864); it was not read"},
        {"FourGiB", [](const std::string& p, const std::string&) { SparseRecord(p, 4ll << 30); },
         "is 4294967296 bytes, more than any install by Brevond writes"},
        {"SixGiB", [](const std::string& p, const std::string&) { SparseRecord(p, 6ll << 30); },
         "is 6442450944 bytes, more than any install by Brevond writes"},
        {"AFifo",
         [](const std::string& p, const std::string&)
         { ::mkfifo((p + "/" + platform::InstallJournalName).c_str(), 0644); },
         "is no regular file, which every record of Brevond's is"},
        // ---- written by hand, the marks copied: taken for a real record as far as it claims
        // what a package of its kind may bring
        {"AScreenSetsRecordWrittenByHand",
         [](const std::string& p, const std::string&)
         {
             const std::vector<std::string> brought = {"Bitmaps/Splash.bmp", "M1076.m1s",
                                                       "Macros/Vexa3Mill/M6Start.m1s",
                                                       "Macros/Corvane/M6Start.m1s"};
             std::vector<platform::InstallJournal::File> files = {Claimed(p, "1024.set", "1024.set.bak")};
             for (const std::string& name : brought)
             {
                 Write(p + "/" + name, "the machine's " + name);
                 files.push_back(Claimed(p, name));
             }
             Record(p, "/home/op/Mill.kvs", true, files, {"Skins"});
         },
         "it was taken back: 1 file put back from its backup; 4 new files and 1 new folder removed. The "
         "folder "
         "is as it was before.",
         {"1024.set.bak", "Bitmaps/Splash.bmp", "M1076.m1s", "Macros/Vexa3Mill/M6Start.m1s",
          "Macros/Corvane/M6Start.m1s", "Skins"},
         Outcome::TakenBack},
        {"APlugInsRecordWrittenByHand",
         [](const std::string& p, const std::string&)
         { Record(p, "/home/op/Probe.kvp", true, {Claimed(p, "PlugIns/Probe.so")}); },
         "it was taken back: 1 new file removed. The folder is as it was before.",
         {"PlugIns/Probe.so"},
         Outcome::TakenBack},
        // ---- a NUL byte in a name: the system reads the name only up to it
        {"ANulLeadsOutOfTheFolder",
         [](const std::string& p, const std::string& outside)
         {
             Write(outside + "/victim.set", "another folder's screens");
             const std::string there = fs::path(outside).filename().string();
             Record(p, ScreenSetRecord({WithNul(Nul("..", ("/" + there + "/victim.set").c_str()),
                                                outside + "/victim.set")}));
         },
         "holds a NUL byte, which no record of Brevond's holds (the system would read a name only up to that "
         "byte)"},
        {"ANulLeadsToAFolderOutside",
         [](const std::string& p, const std::string& outside)
         {
             fs::create_directories(outside + "/Empty");
             platform::InstallJournal journal = ScreenSetRecord({});
             journal.Folders = {{Nul("..", ("/" + fs::path(outside).filename().string() + "/Empty").c_str()),
                                 platform::MarkOf(outside + "/Empty")}};
             Record(p, journal);
         },
         "holds a NUL byte"},
        {"ANulMakesTheProfileAScreen",
         [](const std::string& p, const std::string&)
         { Record(p, ScreenSetRecord({WithNul(Nul("Vexa3Mill.xml", ".set"), p + "/Vexa3Mill.xml")})); },
         "holds a NUL byte"},
        {"OneFileTwiceAcrossANul",
         [](const std::string& p, const std::string&)
         {
             Record(p, ScreenSetRecord({WithNul("1024.set", p + "/1024.set"),
                                        WithNul(Nul("1024.set", ".set"), p + "/1024.set")}));
         },
         "holds a NUL byte"},
        {"ANulMakesAPlugInAnother",
         [](const std::string& p, const std::string&)
         {
             platform::InstallJournal journal =
                 ScreenSetRecord({WithNul(Nul("PlugIns/Probe.so", ".so"), p + "/PlugIns/Probe.so")});
             journal.Package = Nul("/home/op/Probe.so", ".kvp");
             Record(p, journal);
         },
         "holds a NUL byte"},
        // ---- any other byte: the name is the name the system uses
        {"ControlCharactersAndBytesThatAreNoUtf8",
         [](const std::string& p, const std::string&)
         {
             const std::vector<std::string> names = {"Bitmaps/Jog\x1b[2J.bmp", "\xff\xfe.set",
                                                     "a\tb\nc\\d\r.set", "\x7f\xc3(\x01.set"};
             std::vector<platform::InstallJournal::File> files;
             for (const std::string& name : names)
             {
                 Write(p + "/" + name, "the package's " + name);
                 files.push_back(WithNul(name, p + "/" + name));
             }
             Record(p, ScreenSetRecord(files));
         },
         "it was taken back: 4 new files removed. The folder is as it was before.",
         {"Bitmaps/Jog\x1b[2J.bmp", "\xff\xfe.set", "a\tb\nc\\d\r.set", "\x7f\xc3(\x01.set"},
         Outcome::TakenBack},
        // ---- records another user could have written, or put into the program folder
        Trusted("ARecordOfRoot", Who{.Record = Owner::Root}),
        Trusted("ARecordOnlyItsOwnerReads", Who{.RecordMode = 0600}),
        Untrusted("ARecordOfAnotherUser", "cannot be trusted: it belongs to " + AnotherUsersName() + ", ",
                  Who{.Record = Owner::Another}),
        Untrusted("ARecordItsGroupMayWrite",
                  "cannot be trusted: it can be written by its group (mode 0664): another user could have "
                  "written it",
                  Who{.RecordMode = 0664}),
        Untrusted("ARecordOthersMayWrite", "cannot be trusted: it can be written by others (mode 0646)",
                  Who{.RecordMode = 0646}),
        Untrusted("ARecordOfRootAnyoneMayWrite",
                  "cannot be trusted: it can be written by its group and by others (mode 0666)",
                  Who{.Record = Owner::Root, .RecordMode = 0666}),
        // A program folder the user running may not change (root's, or one its owner made
        // read-only): nothing is removed, and the text says who may take the install back.
        Trusted("AProgramFolderOfRoot", Who{.Folder = Owner::Root})
            .WithoutRoot(Outcome::Barred, MayNot("the program folder ") + ". The user \u2026 needs the right to change it (its owner, or root, can give it)"),
        Trusted("AnInstallOfRootInItsProgramFolder", Who{.Record = Owner::Root, .Folder = Owner::Root})
            .WithoutRoot(Outcome::Barred, MayNot("the program folder ") +
                                              ". Run Brevond (\"brevond\" in the program folder) as root, whose "
                                              "record it is, to take the install back. Nothing was removed."),
        Trusted("AnInstallOfRootInAProgramFolderWithTheStickyBit",
                Who{.Record = Owner::Root, .Folder = Owner::Root, .FolderMode = 01777})
            .WithoutRoot(Outcome::Barred, "who runs this, may not change the program folder "),
        Trusted("AProgramFolderItsOwnerMayNotWrite", Who{.FolderMode = 0555})
            .WithoutRoot(Outcome::Barred, MayNot("the program folder ") + ". The user \u2026 needs the right to change it (its owner, or root, can give it)"),
        Trusted("AProgramFolderItsUserMayNotRead", Who{.Folder = Owner::Root, .FolderMode = 0711})
            .WithoutRoot(Outcome::Barred, "who runs this, may not read the program folder "),
        Case(
            "ANewFolderItsOwnerMayNotWrite",
            [](const std::string& p, const std::string&)
            {
                Write(p + "/Sub/B.set", "screens B");
                Record(p, "/home/op/Mill.kvs", true, {Claimed(p, "Sub/B.set")}, {"Sub"});
                ::chmod((p + "/Sub").c_str(), 0555);
            },
            "it was taken back: 1 new file and 1 new folder removed. The folder is as it was before.",
            {"Sub", "Sub/B.set"}, Outcome::TakenBack)
            .WithoutRoot(Outcome::Barred, MayNot("the folder Sub of the program folder") + ". The user \u2026 needs the right to change it (its owner, or root, can give it)"),
        Untrusted("AProgramFolderOfAnotherUser",
                  "cannot be trusted: the program folder it lies in belongs to " + AnotherUsersName() + ", ",
                  Who{.Folder = Owner::Another}),
        Untrusted("AProgramFolderItsGroupMayWrite",
                  "the program folder it lies in can be written by its group without the sticky bit (mode "
                  "0775): another user could have put it there",
                  Who{.FolderMode = 0775}),
        Untrusted("AProgramFolderOthersMayWrite",
                  "the program folder it lies in can be written by others without the sticky bit (mode 0757)",
                  Who{.FolderMode = 0757}),
        Untrusted(
            "AProgramFolderAnyoneMayWrite",
            "the program folder it lies in can be written by its group and by others without the sticky "
            "bit (mode 0777)",
            Who{.FolderMode = 0777}),
        Trusted("AProgramFolderAnyoneMayWriteWithTheStickyBit", Who{.FolderMode = 01777}),
        Trusted("AProgramFolderItsGroupMayWriteWithTheStickyBit", Who{.FolderMode = 01775}),
        Trusted("AProgramFolderOnlyItsOwnerEnters", Who{.FolderMode = 0700}),
        Untrusted("ARecordOfAnotherUserInAFolderWithTheStickyBit",
                  "cannot be trusted: it belongs to " + AnotherUsersName() + ", ",
                  Who{.Record = Owner::Another, .FolderMode = 01777}),
        // The record's temporary, left by a run stopped as it wrote the record: it goes with the
        // take-back, never before the record is judged, and only when it is one only the
        // user running or root could have written.
        Untrusted("ARecordsTemporaryOfAnotherUser",
                  ".new cannot be trusted: it belongs to " + AnotherUsersName() +
                      ", " /* who runs this */,
                  Who{.FolderMode = 01777, .Temporary = true, .TemporaryOwner = Owner::Another}),
        Untrusted("ARecordsTemporaryOfAnotherUserBesideItsRecord",
                  "another user could have written it. Nothing was removed: find out who put it there, and "
                  "remove it; then Brevond's next run, or Corvane's next start, takes the install back from its "
                  "record ",
                  Who{.Temporary = true, .TemporaryOwner = Owner::Another}),
        {"ARecordsTemporaryOfAnotherUserAlone", [](const std::string&, const std::string&) {},
         "another user could have written it. Nothing was removed: find out who put it there, and remove it; "
         "there is no record of an install to take back.",
         {}, Outcome::Refused, Who{.Temporary = true, .TemporaryOwner = Owner::Another}},
        {"ARecordsTemporaryAlone", [](const std::string&, const std::string&) {},
         "An install by Brevond ended while it wrote its record; its record's temporary ",
         {std::string(platform::InstallJournalName) + ".new"}, Outcome::TemporaryRemoved, Who{.Temporary = true}},
        Case("ARecordsTemporaryAloneInAProgramFolderOfRoot", [](const std::string&, const std::string&) {},
             " was removed.", {std::string(platform::InstallJournalName) + ".new"}, Outcome::TemporaryRemoved,
             Who{.Folder = Owner::Root, .Temporary = true, .TemporaryOwner = Owner::Root})
            .WithoutRoot(Outcome::Barred, ".new is left as it stands: the user nobody, " + MayNot("the program folder /") +
                                              ". Run Brevond (\"brevond\" in the program folder) as root, whose "
                                              "temporary it is, to remove it. Nothing was removed."),
        Case("ATakeBackWithItsRecordsTemporary", ClaimedNewSet,
             "it was taken back: 1 new file and 1 temporary removed. The folder is as it was before.",
             {"New.set", std::string(platform::InstallJournalName) + ".new"}, Outcome::TakenBack,
             Who{.Temporary = true}),
        Untrusted("ARecordOfAnotherUserBesideItsOwnTemporary",
                  "Nothing was removed: check the program folder by hand, then remove the record ",
                  Who{.Record = Owner::Another, .Temporary = true}),
        {"ADamagedRecordBesideItsTemporary",
         [](const std::string& p, const std::string&)
         { Write(p + "/" + platform::InstallJournalName, "Brevond install journal 2\npackage\t/home/op/Mill.kvs\n"); },
         "is damaged (its end is missing). Nothing was removed: check the program folder by hand, then remove "
         "the record ",
         {}, Outcome::Refused, Who{.Temporary = true}},
        Untrusted("ARecordsTemporaryAnyoneMayWrite",
                  ".new cannot be trusted: it can be written by its group and by others (mode 0666)",
                  Who{.Temporary = true, .TemporaryMode = 0666}),
        {"ALinkToARecordElsewhere",
         [](const std::string& p, const std::string& outside)
         {
             Record(outside, "/home/op/Mill.kvs", true, Files{Claimed(p, "1024.set")});
             fs::create_symlink(outside + "/" + platform::InstallJournalName,
                                p + "/" + platform::InstallJournalName);
         },
         "is a symbolic link, which no record of Brevond's is"},
    };
    return cases;
}

// The program folder as the take-back should leave it: what was there but what goes.
inline std::map<std::string, std::string> Without(std::map<std::string, std::string> tree, const Expect& e)
{
    for (const std::string& gone : e.Gone)
        tree.erase(gone);
    if (e.Finished()) tree.erase(platform::InstallJournalName);
    return tree;
}

// The names a take-back's text says stand as they should not: the name of each "name (why)"
// of its list, as the text shows it.
inline std::vector<std::string> NamedAsStanding(const std::string& text)
{
    std::vector<std::string> names;
    size_t at = text.find(" stand as they should not");
    if (at == std::string::npos || (at = text.find(": ", at)) == std::string::npos) return names;
    for (at += 2;;)
    {
        const size_t open = text.find(" (", at);
        if (open == std::string::npos) break;
        names.push_back(text.substr(at, open - at));
        int depth = 0;
        size_t close = open + 1;
        for (; close < text.size(); ++close)
            if (text[close] == '(')
                ++depth;
            else if (text[close] == ')' && --depth == 0)
                break;
        if (text.compare(close + 1, 2, ", ") != 0) break;
        at = close + 3;
    }
    return names;
}

// The folders a take-back's text says cannot be found, each with the names it says may stand
// in it wherever it went: "; the folder B, where the install worked, cannot be found in the
// program folder: what it may have made there may stand wherever the folder went: B/x, B/y and B/z".
inline std::map<std::string, std::vector<std::string>> NamedAsMissing(const std::string& text)
{
    std::map<std::string, std::vector<std::string>> missing;
    const std::string before = "; the folder ", after = ", where the install worked, cannot be found in the "
                                                        "program folder: what it may have made there may "
                                                        "stand wherever the folder went: ";
    for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1))
    {
        const size_t folder = at + before.size(), end = text.find(after, folder);
        if (end == std::string::npos) continue;
        std::vector<std::string>& names = missing[text.substr(folder, end - folder)];
        // The names run to the next sentence or the next part of the text.
        const size_t from = end + after.size();
        size_t stop = std::min(text.find("; ", from), text.find(". ", from));
        stop = std::min(stop, text.size() - (text.back() == '.' ? 1 : 0));
        std::string list = text.substr(from, stop - from);
        if (list.size() >= 2 && list.compare(list.size() - 1, 1, ".") == 0) list.pop_back();
        for (size_t pos = 0; pos <= list.size();)
        {
            size_t next = list.find(", ", pos), and_ = list.find(" and ", pos);
            const size_t cut = std::min(next, and_);
            names.push_back(list.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos));
            if (cut == std::string::npos) break;
            pos = cut + (cut == next ? 2 : 5);
        }
    }
    return missing;
}

// The counts a take-back's text gives of what it did: "2 files put back from their backups;
// 1 new file, 3 temporaries and 1 new folder removed".
struct Counts
{
    int PutBack = 0, Removed = 0, Temporaries = 0, Folders = 0;
    int All() const { return PutBack + Removed + Temporaries + Folders; }
};
inline Counts CountsSaid(const std::string& text)
{
    // Only what comes before the list of what stands: the list's reasons are no counts.
    const std::string said = text.substr(0, text.find(" stand as they should not"));
    const auto count = [&](const char* pattern)
    {
        std::smatch m;
        return std::regex_search(said, m, std::regex(pattern)) ? std::stoi(m[1]) : 0;
    };
    return {count("(\\d+) files? put back"), count("(\\d+) new files?[ ,]"),
            count("(\\d+) temporar(?:y|ies)"), count("(\\d+) new folders? removed")};
}

// What a failing install's own message says became of the program folder (its take-back's
// words, which end the message), or, of an install that stands, what it left: the outcome the
// text claims, for Judge to hold it to.
inline Outcome OwnOutcome(const std::string& text)
{
    const std::string record = platform::InstallJournalName;
    if (text.find("could not be put back as it was") != std::string::npos) return Outcome::TakenBackInPart;
    if (text.find("It stands, but ") != std::string::npos) return Outcome::StoodInPart;
    if (text.find(record + " could not be removed (") != std::string::npos) return Outcome::RecordLeft;
    if (text.find(" Installed!") != std::string::npos) return Outcome::Stood;
    return Outcome::TakenBack;
}

// Each sentence of a take-back's text, judged against the program folder it speaks of: before
// and after hold its entries (Hashes) before and after the take-back, what the outcome the
// case expects, and running the user who ran it. whose tells whose take-back it is: a stopped
// run's, made by a later run from its record, or the failing install's own (ThisRun), whose
// words end the install's message (or tell what a standing install left) and whose before is
// the folder before the install began. Entries the program made of its own (Corvane's profile,
// its error log) are not judged. The sentences that do not hold, empty when all do.
inline std::vector<std::string> Judge(const std::string& text, Outcome what, uid_t running,
                                      const std::string& program,
                                      const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after,
                                      platform::RecordOf whose = platform::RecordOf::StoppedRun)
{
    const bool own = whose == platform::RecordOf::ThisRun;
    std::vector<std::string> faults;
    const auto says = [&](const std::string& part) { return text.find(part) != std::string::npos; };
    const auto expect = [&](bool holds, const std::string& sentence)
    {
        if (!holds) faults.push_back(sentence);
    };
    const std::string record = platform::InstallJournalName, temporary = record + ".new";
    const std::string recordShown = platform::ShownName(program + "/" + record);
    const std::string temporaryShown = platform::ShownName(program + "/" + temporary);
    std::vector<std::string> gone, changed;
    for (const auto& [name, hash] : before)
        if (!after.count(name))
            gone.push_back(name);
        else if (after.at(name) != hash)
            changed.push_back(name);
    const auto goneBut = [&](std::initializer_list<std::string> but)
    {
        return std::count_if(gone.begin(), gone.end(),
                             [&](const std::string& g)
                             { return std::find(but.begin(), but.end(), g) == but.end(); });
    };
    const bool recordStays = after.count(record), temporaryStays = after.count(temporary);
    // "The list of what stood after an earlier take-back, L, was removed": it was there, and
    // is not; no list goes unsaid.
    const std::string list = platform::TakeBackListName;
    const bool listRemoved = says("The list of what stood after an earlier take-back, " +
                                  platform::ShownName(program + "/" + list) + ", was removed.");
    expect(listRemoved == (before.count(list) && !after.count(list)), "the list of what stood was removed");
    std::set<std::string> shownAfter;
    for (const auto& [name, hash] : after)
        shownAfter.insert(platform::ShownName(name));
    // Whose the record is (or, with none, its temporary): the user the text sends the
    // operator to.
    struct stat owner
    {
    };
    const bool owned = ::lstat((program + "/" + record).c_str(), &owner) == 0 ||
                       ::lstat((program + "/" + temporary).c_str(), &owner) == 0;

    // "Nothing was removed": nothing of the folder went or changed.
    if (says("Nothing was removed")) expect(gone.empty() && changed.empty(), "Nothing was removed");
    // Each file the operator is sent to remove by hand is there, and each that is there is named.
    if (says("then remove the record " + recordShown))
        expect(recordStays, "remove the record " + recordShown);
    if (says("its temporary " + temporaryShown) || says("the record's temporary " + temporaryShown + "."))
        expect(temporaryStays, "remove the temporary " + temporaryShown);
    if (what == Outcome::Refused)
    {
        expect(says("Nothing was removed"), "(a refusal says that nothing was removed)");
        if (recordStays && says(", then remove ")) expect(says(recordShown), "(the record there is named)");
        if (temporaryStays) expect(says(temporaryShown), "(the record's temporary there is named)");
    }
    // "find out who put it there, and remove it": the record's temporary, which another user could
    // have written, is there; "from its record R": so is the record, "there is no record": it is not.
    if (says("find out who put it there"))
        expect(temporaryStays, "find out who put it there: " + temporaryShown);
    if (says("takes the install back from its record " + recordShown))
        expect(recordStays, "from its record " + recordShown);
    if (says("there is no record of an install to take back")) expect(!recordStays, "there is no record");

    if (what == Outcome::Barred)
    {
        expect(says(" Nothing was removed.") || says("is left as it stands"),
               "(barred: nothing was removed)");
        expect(gone.empty() && changed.empty(), "(barred: nothing was removed)");
        expect(says(" may not ") || says("mounted read-only"), "(barred: says why)");
        // "Run Brevond ... as root, whose record it is": root would act on it, the record (or
        // its temporary) and the folder being root's. "The user X needs the right": X runs it.
        struct stat folder
        {
        };
        if (says("as root, whose "))
            expect(owned && owner.st_uid == 0 && ::stat(program.c_str(), &folder) == 0 && folder.st_uid == 0,
                   "as root, whose record it is");
        if (says(" needs the right to "))
        {
            const passwd* pw = ::getpwuid(running);
            expect(pw && says("The user " + std::string(pw->pw_name) + " needs the right to "),
                   "the user who runs this needs the right");
        }
        expect(says("Run Brevond") || says(" needs the right to ") || says("Mount it writable"),
               "(barred: what to do)");
    }
    if (says("is left as it stands")) expect(temporaryStays, "is left as it stands: " + temporaryShown);
    if (what == Outcome::TemporaryRemoved)
    {
        expect(says(temporaryShown + " was removed."), "its record's temporary was removed");
        expect(gone == std::vector<std::string>{temporary} && changed.empty(),
               "(only its record's temporary was removed)");
    }

    const bool stood =
        what == Outcome::Stood || what == Outcome::StoodInPart ||
        (what == Outcome::RecordLeft && (says(" stood but did not finish") || says("It stands.")));
    const bool tookBack = !stood && (what == Outcome::TakenBack || what == Outcome::TakenBackInPart ||
                                     what == Outcome::RecordLeft);
    // The install's own take-back gives no counts: what it removed, it had made itself.
    if (tookBack && !own)
    {
        // The counts: each thing removed is an entry gone; each file put back is a backup gone,
        // whose bytes now stand in its file's place (a file that changed is one put back).
        const Counts counts = CountsSaid(text);
        expect(goneBut({record, list}) == counts.All(), "(the counts are what went from the folder)");
        const auto putBack = [&](const std::string& file)
        {
            return after.count(file) &&
                   std::any_of(gone.begin(), gone.end(),
                               [&](const std::string& g)
                               { return g.rfind(file + ".bak", 0) == 0 && before.at(g) == after.at(file); });
        };
        for (const std::string& c : changed)
            expect(putBack(c), c + " holds the bytes of its backup");
        expect(int(changed.size()) <= counts.PutBack &&
                   std::count_if(after.begin(), after.end(),
                                 [&](const auto& a) { return putBack(a.first); }) >= counts.PutBack,
               "(the files put back hold their backups' bytes)");
        if (says("nothing of it was left to take back but its record"))
            expect(counts.All() == 0 && !says(" stand as they should not") && before.count(record),
                   "nothing of it was left to take back but its record");
        if (says("nothing was put back or removed"))
            expect(counts.All() == 0, "nothing was put back or removed");
    }
    if (stood && !own)
    {
        if (says("nothing of it was left to finish but its record"))
            expect(goneBut({record}) == 0 && changed.empty() && before.count(record),
                   "nothing of it was left to finish but its record");
        const bool backup = says("the backup of the library it replaced was removed");
        const bool itsTemporary = says("its record's temporary was removed");
        expect(goneBut({record, list}) == int(backup) + int(itsTemporary) && changed.empty(),
               "(only the old library's backup and the record's temporary went)");
        if (backup)
            expect(std::any_of(gone.begin(), gone.end(),
                               [](const std::string& g) {
                                   return g.rfind("PlugIns/", 0) == 0 &&
                                          g.find(".so.bak") != std::string::npos;
                               }),
                   "the backup of the library it replaced was removed");
        if (itsTemporary) expect(!temporaryStays, "its record's temporary was removed");
    }
    if (what == Outcome::TakenBack || what == Outcome::Stood)
    {
        expect(!recordStays && !temporaryStays, "(finished: the record is gone)");
        expect(!says(" stand as they should not"), "(finished: nothing stands)");
    }
    if (what == Outcome::TakenBack && !own)
        expect(says("The folder is as it was before."), "The folder is as it was before.");
    if (own)
    {
        // "; nothing was installed", "; the plug-ins folder is as it was": every entry is as
        // it was before the install began, but the record where the text says it stays.
        const bool asItWas = says("; nothing was installed") || says("; the plug-ins folder is as it was");
        if (asItWas)
        {
            auto now = after;
            if (says("Its record " + recordShown + " could not be removed (")) now.erase(record);
            expect(now == before, "nothing was installed");
        }
        if (what == Outcome::TakenBack || (what == Outcome::RecordLeft && !stood))
            expect(asItWas, "(taken back whole: the folder is as it was)");
        if (says("could not be put back as it was"))
        {
            expect(what == Outcome::TakenBackInPart && after != before,
                   "the folder could not be put back as it was");
            // Each entry the install left new or changed is named as standing, lies in a folder
            // named so, or is named as where old bytes are.
            const std::vector<std::string> standing = NamedAsStanding(text);
            const auto named = [&](const std::string& name)
            {
                const std::string shown = platform::ShownName(name);
                return text.find(" are in " + shown) != std::string::npos ||
                       std::any_of(standing.begin(), standing.end(),
                                   [&](const std::string& s)
                                   { return shown == s || shown.rfind(s + "/", 0) == 0; });
            };
            for (const auto& [name, hash] : after)
                if (name != record && name != list && (!before.count(name) || before.at(name) != hash))
                    expect(named(name), name + " is named, as the install left it");
        }
    }
    if (says("The folder is as it was before."))
        expect(tookBack && what != Outcome::TakenBackInPart, "The folder is as it was before.");
    if (what == Outcome::RecordLeft)
        expect(recordStays && says("Its record " + recordShown + " could not be removed ("),
               "Its record could not be removed");
    // "the folder B ... cannot be found in the program folder: what it may have made there may
    // stand wherever the folder went: B/x ...": no folder stands at B, and each name lies in it.
    const auto missing = NamedAsMissing(text);
    for (const auto& [folder, names] : missing)
    {
        expect(!after.count(folder) || after.at(folder) != "d", "the folder " + folder + " cannot be found");
        for (const std::string& name : names)
            expect(name.rfind(folder + "/", 0) == 0 || name.find(" more") != std::string::npos,
                   name + " may stand in the folder " + folder);
        expect(!names.empty(), "(the folder " + folder + ": what may stand in it is named)");
    }
    if (what == Outcome::TakenBackInPart || what == Outcome::StoodInPart)
    {
        expect(recordStays && says("Its record " + recordShown + " stays"), "Its record stays");
        const std::vector<std::string> standing = NamedAsStanding(text);
        expect(!standing.empty() || !missing.empty(), "(in part: what stands, or may, is named)");
        for (const std::string& name : standing)
            expect(shownAfter.count(name) == 1, name + " stands as it should not");
        if (says("; the whole list is in "))
            expect(after.count(platform::TakeBackListName) == 1, "the whole list is in");
    }
    return faults;
}

// Who runs the take-back: the test's user, or, where the tests run as root, a user of no
// rights (nobody), whose files the folders then are.
enum class RunAs
{
    TheTestsUser,
    Nobody,
};

// Every record as the test's user and as nobody.
inline std::vector<std::tuple<Case, RunAs>> Runs()
{
    std::vector<std::tuple<Case, RunAs>> runs;
    for (const Case& c : Cases())
        for (const RunAs as : {RunAs::TheTestsUser, RunAs::Nobody})
            runs.emplace_back(c, as);
    return runs;
}
inline std::string RunName(const std::tuple<Case, RunAs>& run)
{
    return std::string(std::get<0>(run).Name) + (std::get<1>(run) == RunAs::Nobody ? "_AsNobody" : "");
}

// Files made meanwhile belong to the user: the change times stay those of their making. The
// test's own rights come back however make ends.
template <class Make> void MadeAs(uid_t uid, gid_t gid, Make make)
{
    struct Back
    {
        ~Back()
        {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    } back;
    ::setfsgid(gid);
    ::setfsuid(uid);
    make();
}

// A folder below /tmp that nobody reaches, with the case's program folder, the folder
// outside it and a home, made as nobody; removed when the case ends. Made only where the
// tests run as root and the system has a user nobody; else Why says why not.
struct NobodysFolder
{
    NobodysFolder()
    {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0)
            Why = "running as another user takes root";
        else if (!nobody)
            Why = "this system has no user nobody to run as";
        if (!Why.empty()) return;
        Uid = nobody->pw_uid;
        Gid = nobody->pw_gid;
        char made[] = "/tmp/corvane-user-XXXXXX";
        if (!::mkdtemp(made) || ::chmod(made, 0755) != 0 || ::chown(made, Uid, Gid) != 0)
        {
            Why = std::string("a folder for the user nobody cannot be made: ") + std::strerror(errno);
            return;
        }
        Root = made;
        Program = Root + "/Corvane CNC \xc3\xbc";
        Outside = Root + "/outside";
        Home = Root + "/home";
        MadeAs(Uid, Gid,
               [&]
               {
                   for (const std::string& folder : {Program, Outside, Home})
                       fs::create_directories(folder);
               });
    }
    ~NobodysFolder()
    {
        std::error_code error;
        if (Root.empty()) return;
        // A folder a case made read-only is emptied too.
        for (auto it = fs::recursive_directory_iterator(Root, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0755);
        fs::remove_all(Root, error);
    }
    NobodysFolder(const NobodysFolder&) = delete;
    NobodysFolder& operator=(const NobodysFolder&) = delete;

    std::string Why; // empty when made
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Root, Program, Outside, Home;
};

// A case laid out to run: the machine, the case's record and what a stopped run left, in a
// program folder of the test's user's (program, with outside beside it) or, run as nobody,
// of nobody's, with the case's owners and modes given. first, when given, is called with the
// program folder and the user who runs the take-back before the machine is made in it, with
// the test's own rights. Skip says why the case cannot run here.
struct LaidOut
{
    LaidOut(const Case& c, RunAs as, std::string program, std::string outside,
            const std::function<void(const std::string& program, uid_t, gid_t)>& first = {})
        : Program(std::move(program)), Outside(std::move(outside)), Uid(::geteuid()), Gid(::getegid())
    {
        if (c.Trust.NeedsRoot() && ::geteuid() != 0)
        {
            Skip = "giving a file to another user takes root, and the tests do not run as root";
            return;
        }
        const auto make = [&]
        {
            MakeMachine(Program);
            fs::create_directory_symlink(Outside, Program + "/Ext");
            c.Make(Program, Outside);
        };
        if (as == RunAs::TheTestsUser)
        {
            fs::create_directories(Outside);
            if (first) first(Program, Uid, Gid);
            make();
        }
        else
        {
            Nobodys.emplace();
            if (!(Skip = Nobodys->Why).empty()) return;
            Uid = Nobodys->Uid;
            Gid = Nobodys->Gid;
            Program = Nobodys->Program;
            Outside = Nobodys->Outside;
            if (first) first(Program, Uid, Gid);
            MadeAs(Uid, Gid, make);
        }
        Give(Program, c.Trust, Uid);
        Before = Hashes(Program);
        Elsewhere = Hashes(Outside);
    }

    std::string Skip; // empty when laid out
    std::string Program, Outside;
    uid_t Uid; // who runs the take-back
    gid_t Gid;
    std::optional<NobodysFolder> Nobodys;
    std::map<std::string, std::string> Before, Elsewhere; // the program folder and the one outside
};

} // namespace stopped_install_records
