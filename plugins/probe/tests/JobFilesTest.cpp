// The files the program writes while a job is under way (a Probe scan, Center of Hole, a
// program run that digitises and stores offsets, a script that records teach files), read from
// the program: every file written during those jobs, found by looking at the program folder and
// the digitise file's folder before and after each, must be swept below or named with why not.
// A swept file is made to fail each way a file fails on a machine (a full file system, a path
// under a plain file, a folder that is not there, a read-only folder), and its job must end
// saying which file and why: never "Sequence complete..!", nothing left moving or run after it.
//
// Below them, the writers of the whole program read from its source, each swept or named, and the
// swept files (the digitise file, teach files, a macro's Open files and FileCopy, the tables and
// the profile) against every way a disk fails a file once it is being written: no room part-way
// through a write or at the sync, a write-back the disk refuses, a read-only remount, the file or
// its folder removed or renamed. Each is judged by its bytes against what its job said; as root
// the same jobs run on small file systems of their own and are judged after a remount.

#include "ProbeRig.h"
#include "StandInProbe.h"

#include "engine/XmlProfile.h"
#include "platform/core/tests/DiskFaults.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace probe_test;
using testing_support::AllDiskFaults;
using testing_support::CauseOf;
using testing_support::DiskFault;
using testing_support::DiskFaultOn;
using testing_support::FileBytes;
using testing_support::LosesTheFile;
using testing_support::NameOf;
namespace fs = std::filesystem;

namespace
{

// A file as the folder shows it: written when any of this changes.
struct Seen
{
    int64_t Modified = 0, Changed = 0, Size = 0, Inode = 0;
    bool operator==(const Seen&) const = default;
};

std::map<std::string, Seen> Look(const fs::path& folder)
{
    std::map<std::string, Seen> files;
    std::error_code ec;
    for (auto it =
             fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        if (ec) break;
        struct stat st
        {
        };
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files[fs::relative(it->path(), folder).string()] = {
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, int64_t(st.st_size),
            int64_t(st.st_ino)};
    }
    return files;
}

// The files written between two looks, by the name they are known by: a temporary the program
// writes beside a file and renames over it ("tools3.dat.Ab12Cd") is that file.
std::set<std::string> WrittenBetween(const std::map<std::string, Seen>& before,
                                     const std::map<std::string, Seen>& after)
{
    static const std::regex temporary(R"((.+\.[^./]+)\.[A-Za-z0-9]{6})");
    std::set<std::string> written;
    for (const auto& [name, seen] : after)
    {
        auto it = before.find(name);
        if (it != before.end() && it->second == seen) continue;
        std::smatch m;
        written.insert(std::regex_match(name, m, temporary) ? m[1].str() : name);
    }
    return written;
}

constexpr const char* DigitiseFile = "the digitise file";
constexpr const char* TeachFile = "a teach file (GCode)";
constexpr const char* SubroutineFile = "a subroutine teach file (Subroutines)";

// What a written file is, by its place in the program folder (a profile's own folder under
// "Macros" stands for every profile's).
std::string Member(const std::string& name)
{
    if (name.rfind("digitise/", 0) == 0) return DigitiseFile;
    if (name.rfind("GCode/", 0) == 0) return TeachFile;
    if (name.rfind("Subroutines/", 0) == 0) return SubroutineFile;
    static const std::regex profileFolder(R"(Macros/[^/]+/([^/]+))");
    std::smatch m;
    if (std::regex_match(name, m, profileFolder)) return "Macros/<profile>/" + m[1].str();
    return name;
}

// Files a job writes that are the machine's own and not the job's: why each is not swept.
const std::map<std::string, std::string> Named = {
    {"Display.dat",
     "the drawing's display list; a file that cannot be made or written is told on the status line "
     "and in the error log as the engine has it, and the tool path shows what it holds"},
    {"RunData.dat", "the drawing's extents for outside programs; nothing of the machine reads it, and a "
                    "failure to write it is ignored"},
    {"LastErrors.txt",
     "the error log: a line it cannot take goes to the standard error stream; it never stops "
     "the machine"},
    {"Macros/<profile>/tools3.dat",
     "the tool table a program's G10 L1 stores; a save that fails keeps the old "
     "file and says so on the status line and in the error log, and the values stay in force"},
    {"Macros/<profile>/fixtures.dat",
     "the work offsets a program's G10 L2 stores; a save that fails keeps the "
     "old file and says so on the status line and in the error log, and the values stay in force"},
    {"Macros/<profile>/HiddenScript.m1s",
     "the copy of a script that failed, for its debugger to open; a copy "
     "that cannot be written is skipped and the debugger opens all the same"},
};

// The ways a file fails on a machine, each with the cause the system gives.
enum class Failure
{
    FullDisk,       // its path is a link to /dev/full: every write finds no room
    UnderPlainFile, // its folder is a plain file
    MissingFolder,  // its folder is not there
    ReadOnlyFolder, // its folder takes no new file (as root, mode bits stop nothing)
};
const Failure Failures[] = {Failure::FullDisk, Failure::UnderPlainFile, Failure::MissingFolder,
                            Failure::ReadOnlyFolder};

const char* NameOf(Failure f)
{
    switch (f)
    {
    case Failure::FullDisk:
        return "a full file system";
    case Failure::UnderPlainFile:
        return "a path under a plain file";
    case Failure::MissingFolder:
        return "a folder that is not there";
    default:
        return "a read-only folder";
    }
}

int CauseOf(Failure f)
{
    switch (f)
    {
    case Failure::FullDisk:
        return ENOSPC;
    case Failure::UnderPlainFile:
        return ENOTDIR;
    case Failure::MissingFolder:
        return ENOENT;
    default:
        return EACCES;
    }
}

// Makes folder/name fail as f does; false (with why) when this machine cannot.
bool MakeFail(Failure f, const fs::path& folder, const std::string& name, std::string& why)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
    switch (f)
    {
    case Failure::FullDisk:
        if (!fs::exists("/dev/full"))
        {
            why = "this machine has no /dev/full";
            return false;
        }
        fs::create_directories(folder);
        fs::create_symlink("/dev/full", folder / name);
        return true;
    case Failure::UnderPlainFile:
        std::ofstream(folder) << "a plain file where the folder should be\n";
        return true;
    case Failure::MissingFolder:
        return true;
    case Failure::ReadOnlyFolder:
        if (::geteuid() == 0)
        {
            why = "root ignores a folder's mode bits: the read-only folder is not tried as root";
            return false;
        }
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        return true;
    }
    return false;
}

void Restore(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

// A program that digitises one point into the file M40 asks for, stores a tool length and a
// work offset, and moves on in X once M41 has closed the file.
const std::string DigitisingProgram =
    "G21 G90\nM40\nG31 Z-5 F600\nG0 Z0\nG10 L1 P1 Z2.5\nG10 L2 P1 X0\nM41\nG0 X7\nM30\n";

// The program folder as a machine builder sets it up for these jobs: the shipped M40 and M41
// macros in the profile's macro folder, and the teach folders.
struct JobRig : ProbeRig
{
    fs::path Dir() const { return start.folder.dir; }
    fs::path DigitiseFolder() const { return Dir() / "digitise"; }

    explicit JobRig(std::string machine = "Vexa3Mill") : ProbeRig(true, Clock::Manual, std::move(machine))
    {
        const fs::path macros = Dir() / "Macros" / "Vexa3Mill";
        fs::create_directories(macros);
        for (const char* m : {"M40.m1s", "M41.m1s"})
            fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "resources/Macros/Corvane" / m, macros / m,
                          fs::copy_options::overwrite_existing);
        for (const char* folder : {"GCode", "Subroutines", "digitise"})
            fs::create_directories(Dir() / folder);
        digitiseFile = (DigitiseFolder() / "scan.txt").string();
        std::ofstream(Dir() / "digitising.tap") << DigitisingProgram;
        PlaceFloor();
    }
    // The tables a program stored are in their files: the program's end asks nothing of them.
    ~JobRig() { engine->ToolsChanged = engine->FixturesChanged = false; }
    void PlaceFloor()
    {
        auto probe = std::make_shared<StandInProbe>(double(device->KernelFrequency()), Surface::Wall(-3.0));
        Place(*this, [probe](double x, double y, double z) { return (*probe)(x, y, z); });
    }
    // Nothing runs, moves or waits to run, for a second on end (a macro of a program run holds
    // the run state aside while it runs, and hands it back as it ends).
    bool Idle()
    {
        const bool now = engine->EngineIdle && engine->Block.RunState == RunIdle &&
                         engine->Scripting.RunningScripts() == 0 && !engine->Scripting.Pending();
        IdleTicks = now ? IdleTicks + 1 : 0;
        return IdleTicks >= 10;
    }
    int IdleTicks = 0;
    // A job writing a file whole: the error log's length and the file's bytes before it.
    size_t Logged = 0;
    std::string Old;
    void Home()
    {
        engine->CloseTeachFile();
        engine->ExecuteLine("G90G0Z0", 0);
        engine->ExecuteLine("G0X0Y0", 0);
        ASSERT_TRUE(
            TickUntil([&] { return Idle() && std::abs(Program(0)) + std::abs(Program(2)) < 1e-6; }, 600))
            << Dump(*this);
        boxes.clear();
        statusAtBoxes.clear();
        handed.Lines.clear();
        macrosServed = 0;
        engine->SetStatus(" ");
    }
};

// A job and where it ends: its end text (the last box for a sequence of Probe, else the status
// line once the job has ended).
struct Job
{
    const char* Name;
    const char* Member; // the swept file it writes
    // Starts the job and ticks it to its end; false when it did not end.
    std::function<bool(JobRig&)> Run;
    bool EndsInABox;
};

bool ScanEnded(const JobRig& r)
{
    return !r.boxes.empty() &&
           (r.boxes.back().rfind("Sequence", 0) == 0 || r.boxes.back().rfind("Probe Sequence", 0) == 0);
}

bool RunProgram(JobRig& r)
{
    const fs::path program = r.Dir() / "digitising.tap";
    if (!r.engine->LoadFile(program.string())) return false;
    if (!r.TickUntil([&] { return r.engine->ToolPathRegenerating == 0 && r.Idle(); }, 600)) return false;
    r.engine->CycleStart();
    return r.TickUntil([&] { return r.Idle() && r.engine->Block.RunState == RunIdle; }, 3000);
}

bool RunTeachScript(JobRig& r, const char* open)
{
    r.engine->RunButtonScript(
        std::string("r = ") + open +
        "(\"taught.tap\")\nCode \"G0 X1\"\nCode \"G0 X2\"\nCloseTeachFile\nCode \"G0 X5\"\n");
    return r.TickUntil([&] { return r.Idle(); }, 600);
}

const Job Jobs[] = {
    {"Probe Object", DigitiseFile,
     [](JobRig& r)
     {
         StartScan(r, {2, 2, 1});
         return r.TickUntil([&] { return ScanEnded(r) && r.Idle(); }, 6000);
     },
     true},
    {"a program that digitises and stores offsets", DigitiseFile, RunProgram, false},
    {"a script recording a teach file", TeachFile,
     [](JobRig& r) { return RunTeachScript(r, "OpenTeachFile"); }, false},
    {"a script recording a subroutine", SubroutineFile,
     [](JobRig& r) { return RunTeachScript(r, "OpenSubroutineFile"); }, false},
};

} // namespace

// Every job's files, from the program: each written file is a swept member or named.
TEST(JobFiles, EveryFileWrittenDuringAJobIsSweptOrNamed)
{
    std::set<std::string> swept;
    for (const Job& job : Jobs)
        swept.insert(job.Member);
    std::set<std::string> seen;
    auto watch = [&](JobRig& r, const char* name, const std::function<bool()>& run)
    {
        SCOPED_TRACE(name);
        const auto before = Look(r.Dir());
        ASSERT_TRUE(run()) << Dump(r);
        for (const std::string& file : WrittenBetween(before, Look(r.Dir())))
        {
            const std::string member = Member(file);
            seen.insert(member);
            EXPECT_TRUE(swept.count(member) || Named.count(member))
                << file << " was written during " << name << ", and is neither swept nor named";
        }
        r.Home();
    };
    {
        JobRig r;
        for (const Job& job : Jobs)
            watch(r, job.Name, [&] { return job.Run(r); });
        watch(r, "Center of Hole",
              [&]
              {
                  Place(r, [](double x, double y, double) { return std::hypot(x - 3.0, y + 2.0) >= 7.0; });
                  r.dialogs["OkayToMove"] = Press(6);
                  r.Choose(1);
                  r.engine->CycleStart();
                  const bool ended = r.TickUntil([&] { return r.boxes.size() >= 2 && r.Idle(); }, 4000);
                  r.PlaceFloor();
                  return ended;
              });
        watch(r, "a script that fails",
              [&]
              {
                  r.engine->RunButtonScript("x = 1 +\n");
                  return r.TickUntil([&] { return r.Idle(); }, 600);
              });
    }
    {
        // The lathe, with a program of its own: a turning pass and a tool offset stored.
        JobRig lathe("Vexa3Lathe");
        std::ofstream(lathe.Dir() / "turning.tap")
            << "G18 G21 G90\nG0 X20 Z2\nG1 Z-10 F300\nG10 L1 P1 X0.5\nG0 X30 Z5\nM30\n";
        watch(lathe, "the lathe's program",
              [&]
              {
                  if (!lathe.engine->LoadFile((lathe.Dir() / "turning.tap").string())) return false;
                  if (!lathe.TickUntil(
                          [&] { return lathe.engine->ToolPathRegenerating == 0 && lathe.Idle(); }, 600))
                      return false;
                  lathe.engine->CycleStart();
                  return lathe.TickUntil([&] { return lathe.Idle(); }, 3000) &&
                         std::abs(lathe.Program(2) - 5.0) < 1e-6;
              });
    }
    // Each swept file was written by its job, undisturbed.
    for (const std::string& member : swept)
        EXPECT_TRUE(seen.count(member)) << member << " is swept, but no job wrote it";
}

// Each swept file made to fail each way: its job ends saying which file and why.
TEST(JobFiles, AJobWhoseFileCannotBeWrittenEndsSayingWhich)
{
    for (const Job& job : Jobs)
        for (const Failure failure : Failures)
        {
            SCOPED_TRACE(std::string(job.Name) + " on " + NameOf(failure));
            JobRig r;
            const bool digitise = std::string(job.Member) == DigitiseFile;
            const fs::path folder = digitise                               ? r.DigitiseFolder()
                                    : std::string(job.Member) == TeachFile ? r.Dir() / "GCode"
                                                                           : r.Dir() / "Subroutines";
            const std::string name = digitise ? "scan.txt" : "taught.tap";
            const std::string path = (folder / name).string();
            std::string why;
            if (!MakeFail(failure, folder, name, why))
            {
                std::cout << "[ SKIPPED  ] " << job.Name << " on " << NameOf(failure) << ": " << why << "\n";
                continue;
            }
            ASSERT_TRUE(job.Run(r)) << Dump(r);
            const std::string cause = std::strerror(CauseOf(failure));
            const bool created = failure == Failure::FullDisk;
            std::string said;
            if (digitise)
                said = "Digitize file " + path +
                       (created ? " could not be written: " + cause +
                                      ". The job is stopped with 0 points in the file."
                                : " could not be created: " + cause + ".");
            else
                said = "Teach file " + path +
                       (created ? " could not be written: " + cause +
                                      ". \"G0 X1\" is not recorded; close the teach file."
                                : " cannot be opened: " + cause);
            if (job.EndsInABox)
            {
                ASSERT_FALSE(r.boxes.empty());
                const std::string& end = r.boxes.back();
                EXPECT_EQ(end.find("Sequence complete..!"), std::string::npos) << end;
                const std::string expected =
                    "Probe Sequence Canceled: " + said +
                    // The centre was touched, its line refused by the device (no file to
                    // count from).
                    (created ? "\nThe scan is not complete: the probe measured 1 of 9 "
                               "grid points.\nThe scan did not reach 8 grid points"
                             : "\nNothing was probed.");
                EXPECT_EQ(end.substr(0, expected.size()), expected) << end;
                EXPECT_EQ(r.statusAtBoxes.back(), said);
            }
            EXPECT_EQ(r.engine->StatusLine(), said);
            // Nothing left running or run after the end: nothing moves without a file, no grid
            // point after the first, no line of the program or the script after the one that
            // failed (the program's G0 X7, the script's G0 X1, X2, X5).
            const double at[3] = {r.Program(0), r.Program(1), r.Program(2)};
            for (int a = 0; a < 3 && !created; ++a)
                EXPECT_EQ(at[a], 0.0) << "axis " << a << " moved without a file";
            if (!job.EndsInABox)
            {
                EXPECT_EQ(at[0], 0.0) << "a line after the failure ran";
            }
            const size_t handed = r.handed.Lines.size(), boxes = r.boxes.size();
            for (int i = 0; i < 30; ++i)
                r.Tick();
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(r.Program(a), at[a]) << "axis " << a << " moved after the end";
            EXPECT_EQ(r.handed.Lines.size(), handed);
            EXPECT_EQ(r.boxes.size(), boxes);
            EXPECT_EQ(r.engine->Block.RunState, RunIdle);
            // A teach file that lost a line is not loaded as the program.
            if (!digitise && created)
            {
                r.engine->LoadTeachFile();
                EXPECT_EQ(r.engine->FileLoaded, 0);
                EXPECT_EQ(r.engine->StatusLine(), "Teach file " + path +
                                                      " is not loaded: it did not get every line (" + cause +
                                                      ").");
            }
            Restore(folder);
        }
}

// ---------------------------------------------------------------------------------------------
// Every file writer of the program, read from its source, against every way a disk fails.
// ---------------------------------------------------------------------------------------------

namespace
{

// The ways the program's source writes a file, each found by its call.
struct WriterKind
{
    const char* Name;
    std::regex Call;
};
const WriterKind& Kind(size_t i)
{
    static const WriterKind kinds[] = {
        {"a file written whole", std::regex(R"((^|[^:\w])(platform::)?WriteFileWhole\()")},
        {"a file copied whole", std::regex(R"(\bWholeFile\s+\w+\()")},
        {"a line file", std::regex(R"(\bLineFile\s+\w+;)")},
        {"a written file", std::regex(R"(\bWrittenFile\s+\w+;)")},
        {"a script's file", std::regex(R"(make_unique<FileStream>)")},
        {"a descriptor opened to write", std::regex(R"(::open(at)?\(.*O_(WRONLY|RDWR|CREAT))")},
        {"a stream opened to write", std::regex(R"(fopen\(.*"[wa])")},
        {"a C++ stream", std::regex(R"(\bstd::ofstream\b)")},
        {"a Qt file", std::regex(R"(QFile::copy|QSaveFile|QIODevice::(WriteOnly|ReadWrite|Append))")},
        {"a file system copy", std::regex(R"(\bcopy_file\()")},
        {"Qt's settings", std::regex(R"(\bQSettings\s+\w+\()")},
    };
    return kinds[i];
}
constexpr size_t KindCount = 11;

// The writers found: by source file (relative to the checkout) and kind, how many calls.
std::map<std::pair<std::string, std::string>, int> ProgramWriters()
{
    const fs::path root = CORVANE_SOURCE_DIR;
    std::map<std::pair<std::string, std::string>, int> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string rel = fs::relative(it->path(), root).string();
        // What is not the program: the build, tests, benchmarks, developer and build-time tools.
        static const std::regex notProgram(R"((^|/)(build[^/]*|tests|bench|tools|fuzz|\.git)(/|$))");
        if (it->is_directory() && std::regex_search(rel, notProgram))
        {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(it->path());
        static const char* const words[] = {"WriteFileWhole", "WholeFile", "LineFile", "WrittenFile",
                                            "FileStream",     "open",      "QFile",    "QSaveFile",
                                            "QIODevice",      "copy_file", "QSettings"};
        // The writer's own declaration and definition are no call.
        static const std::regex own(R"(^\s*bool\s+WriteFileWhole\()");
        for (std::string line; std::getline(in, line);)
        {
            const size_t comment = line.find("//");
            if (comment != std::string::npos) line.erase(comment);
            if (std::none_of(std::begin(words), std::end(words),
                             [&](const char* w) { return line.find(w) != std::string::npos; }) ||
                std::regex_search(line, own))
                continue;
            for (size_t k = 0; k < KindCount; ++k)
                if (std::regex_search(line, Kind(k).Call)) ++found[{rel, Kind(k).Name}];
        }
    }
    return found;
}

// The members swept below.
constexpr const char* SweptDigitise = "swept: the digitise file (a program's M40 and Probe Object)";
constexpr const char* SweptTeach = "swept: teach and subroutine files";
constexpr const char* SweptScript = "swept: a macro's Open For Output, Append, Binary and Random";
constexpr const char* SweptCopy = "swept: a macro's FileCopy";
constexpr const char* SweptTables =
    "swept: tools3.dat as a program's G10 stores it, fixtures.dat as the operator saves it";
constexpr const char* SweptProfile = "swept: the profile as the program saves it";
constexpr const char* WholeAndTold =
    "written whole through WriteFileWhole (swept with the tables and the profile): a failure keeps "
    "the old file, and ";

struct Writer
{
    const char* File;
    const char* Kind;
    int Calls;
    std::string Verdict; // "swept: ..." or why it is not
};

const std::vector<Writer>& Writers()
{
    static const std::vector<Writer> writers = {
        {"engine/Probing.h", "a line file", 1, SweptDigitise},
        {"engine/TeachFiles.h", "a line file", 1, SweptTeach},
        {"engine/LineFile.h", "a written file", 1, "the file of a line file: " + std::string(SweptDigitise)},
        {"scripting/basic/BasicFileStream.h", "a written file", 1, SweptScript},
        {"scripting/basic/BasicMachine.cpp", "a script's file", 1, SweptScript},
        {"scripting/basic/BasicFiles.cpp", "a file copied whole", 1, SweptCopy},
        {"engine/RecordFiles.cpp", "a file written whole", 1, SweptTables},
        {"engine/XmlProfile.cpp", "a file written whole", 2,
         std::string(SweptProfile) + "; its other call sets an unreadable profile aside the same way"},
        {"app/ScreenSetFile.cpp", "a file written whole", 2,
         std::string(WholeAndTold) + "the status line names the screen set or add-on values file"},
        {"app/MenuCommands.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "a restore that fails says \"Error restoring file.\""},
        {"devices/ModbusCfg.cpp", "a file written whole", 2,
         std::string(WholeAndTold) + "the error log and a box say so"},
        {"dialogs/ConfCheck.cpp", "a file written whole", 1, std::string(WholeAndTold) + "a box says so"},
        {"dialogs/MapiMail.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "the problem report says it could not be kept"},
        {"dialogs/ProfileDialogs.cpp", "a file written whole", 3,
         std::string(WholeAndTold) + "\"Couldn't create the file!\" says so"},
        {"dialogs/TorchVoltage.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "the error log and a box say so"},
        {"widgets/grid/GridFiles.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "a box says so"},
        {"scripting/ScriptEditorFiles.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "\"Could not write file\" says so"},
        {"scripting/ui/MacroDialog.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "the status line and the error log say so"},
        {"scripting/ScriptRunner.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "no editor opens on an older copy; the error log says why"},
        {"platform/core/ProfileBackups.cpp", "a file written whole", 1,
         std::string(WholeAndTold) + "the error log says the run has no backup of its own"},
        {"platform/core/ErrorLog.cpp", "a file written whole", 1,
         "the error log emptied at the start; a log that cannot be emptied is said on the standard "
         "error stream"},
        {"platform/core/ErrorLog.cpp", "a stream opened to write", 1,
         "the error log: a line it cannot take goes to the standard error stream, the only place left"},
        {"platform/core/CrashHandler.cpp", "a descriptor opened to write", 1,
         "the fatal-signal handler's line in the error log, written with the calls a signal allows"},
        {"platform/core/InstanceLock.cpp", "a descriptor opened to write", 1,
         "the single-instance lock: it holds no bytes of the machine's"},
        {"platform/core/ExclusiveTerminal.h", "a descriptor opened to write", 1,
         "a serial port's terminal device, no file"},
        {"engine/DisplayList.cpp", "a descriptor opened to write", 1,
         "the drawing's display list, read back whole after it is written: a write that fails is said in "
         "the error log and the tool path shows what it holds"},
        {"engine/LineFeed.cpp", "a file written whole", 1,
         "RunData.dat, the drawing's extents for outside programs: nothing of the machine reads it"},
        {"platform/core/FileOperation.cpp", "a file copied whole", 1,
         "the file utilities' copy, through the same WholeFile as a macro's FileCopy (swept)"},
        {"platform/core/FileOperation.cpp", "a descriptor opened to write", 1,
         "WholeFile's temporary made below a folder held open, for Brevond: the same writes as FileCopy's"},
        {"platform/core/InstallJournal.cpp", "a descriptor opened to write", 2,
         "Brevond's record of an install under way: the installer's own"},
        {"installer/FileTypeAccess.cpp", "a file written whole", 1,
         "Brevond's registration of the package types: the installer's own"},
        {"installer/ScreenSetPackage.cpp", "a file copied whole", 1,
         "Brevond's backups of replaced files: the installer's own"},
        {"app/MainApp.cpp", "Qt's settings", 2,
         "the main window's place on the screen, in Qt's settings file, which Qt writes whole"},
    };
    return writers;
}

} // namespace

// The writers of the program, read from its source: each is swept below or named with why not.
// A writer added to the program, or one more call in a file listed, fails here until it is.
TEST(JobFiles, EveryFileWriterOfTheProgramIsSweptOrNamed)
{
    const auto found = ProgramWriters();
    std::map<std::pair<std::string, std::string>, int> listed;
    for (const Writer& w : Writers())
    {
        listed[{w.File, w.Kind}] = w.Calls;
        EXPECT_FALSE(w.Verdict.empty()) << w.File;
    }
    for (const auto& [where, calls] : found)
    {
        auto it = listed.find(where);
        EXPECT_TRUE(it != listed.end() && it->second == calls)
            << where.first << " writes " << calls << " x " << where.second
            << ": neither swept nor named (or its count in the table is not the source's)";
    }
    for (const auto& [where, calls] : listed)
        EXPECT_TRUE(found.count(where))
            << where.first << " (" << where.second << ") is listed but writes nothing";
}

namespace
{

std::string ErrorLogText(JobRig& r)
{
    return FileBytes(r.Dir() / "LastErrors.txt");
}

// What a swept job writes and says, against one fault. The fault strikes from the job's second
// write of its file on (a file written whole: its first), so that a record is whole before it.
struct FaultCase
{
    JobRig& R;
    DiskFault Fault;
    fs::path Folder;  // where the job's file lies: the fault's folder
    std::string Name; // the file's name there
    std::string Path() const { return (Folder / Name).string(); }
    // Where the file stands after a fault that moved its folder.
    std::string MovedPath() const { return (fs::path(Folder.string() + ".moved") / Name).string(); }
    // What the operator reads of a lost file, as the program words it.
    std::string LostText() const
    {
        return Fault == DiskFault::FolderRenamed
                   ? "it was moved to " + MovedPath() + " (it or its folder was renamed) while it was written"
                   : "it was deleted (it or its folder was removed) while it was written";
    }
    std::string Cause() const { return std::strerror(CauseOf(Fault)); }
    // The fault strikes at a write, not at the sync: the writes after it do not happen.
    bool AtWrite() const { return Fault == DiskFault::NoRoomPartWay || Fault == DiskFault::ReadOnlyRemount; }
    // The file's bytes where they now stand (none for a deleted file).
    std::string Bytes() const
    {
        if (Fault == DiskFault::FolderRenamed) return FileBytes(MovedPath());
        return fs::exists(Path()) ? FileBytes(Path()) : std::string("(no file)");
    }
};

// A job: makes its file's folder ready, runs under the fault, and judges what it said against
// the bytes.
struct FaultJob
{
    const char* Name;
    std::function<fs::path(JobRig&)> Folder;
    const char* File;
    int FaultAt; // the write the fault strikes from
    std::function<void(JobRig&)> Prepare;
    std::function<bool(JobRig&)> Run;
    std::function<void(const FaultCase&)> Judge;
};

// A program that digitises three touches, then moves on in X once M41 has closed the file.
const std::string ThreeTouches =
    "G21 G90\nM40\nG31 Z-5 F600\nG0 Z0\nG31 Z-5\nG0 Z0\nG31 Z-5\nG0 Z0\nM41\nG0 X7\nM30\n";
// One touch's line as the digitise file holds it (the stand-in probe trips a little below -3).
const std::string Touch = R"(0\.00000,0\.00000,-3\.\d{5} )";

bool RunFile(JobRig& r, const std::string& text)
{
    const fs::path program = r.Dir() / "job.tap";
    std::ofstream(program) << text;
    if (!r.engine->LoadFile(program.string())) return false;
    if (!r.TickUntil([&] { return r.engine->ToolPathRegenerating == 0 && r.Idle(); }, 600)) return false;
    r.engine->CycleStart();
    return r.TickUntil([&] { return r.Idle() && r.engine->Block.RunState == RunIdle; }, 3000);
}

bool RunScript(JobRig& r, const std::string& text)
{
    r.engine->RunButtonScript(text);
    return r.TickUntil([&] { return r.Idle(); }, 600);
}

// A file of n whole lines like line (any number above 0 for n = 0); "(no file)" for n < 0.
std::regex Lines(int n, const std::string& line)
{
    if (n < 0) return std::regex(R"(\(no file\))");
    return std::regex("(" + line + "\n)" + (n == 0 ? std::string("+") : "{" + std::to_string(n) + "}"));
}

// A digitise or teach file, the fault from its second line on: what the job says (returned),
// the lines the file holds (one when a write failed, two in a file moved away, all when the
// disk refused them at the sync; 0 for "any", a scan's) and whether the job went on after the
// failure.
std::string JudgeLineFile(const FaultCase& c, const std::string& head, const std::string& line, int all,
                          const std::string& afterWrite, const std::string& afterLost)
{
    std::string said;
    if (LosesTheFile(c.Fault))
        said = head + " is lost: " + c.LostText() + "." + afterLost;
    else if (c.AtWrite())
        said = head + " could not be written: " + c.Cause() + "." + afterWrite;
    else
        said = head + " could not be written to the disk: " + c.Cause() + ".";
    EXPECT_EQ(c.R.engine->StatusLine(), said);
    EXPECT_NE(ErrorLogText(c.R).find("---" + said), std::string::npos) << "not in the error log: " << said;
    // A file cut by a failed write ends on its last whole line; a lost one holds what was
    // written into it where it went.
    const int lines = c.AtWrite()                           ? 1
                      : c.Fault == DiskFault::FolderRenamed ? 2
                      : LosesTheFile(c.Fault)               ? -1
                                                            : all;
    EXPECT_TRUE(std::regex_match(c.Bytes(), Lines(lines, line))) << c.Bytes();
    // A program or a script does not go on to its move in X; a scan's own moves stop.
    if (all != 0)
    {
        EXPECT_EQ(c.R.Program(0), 0.0) << "the job went on after its file failed";
    }
    const double at[3] = {c.R.Program(0), c.R.Program(1), c.R.Program(2)};
    for (int i = 0; i < 20; ++i)
        c.R.Tick();
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(c.R.Program(a), at[a]) << "axis " << a << " moved after the end";
    return said;
}

// The digitise file: the job stops, naming the points in the file or what became of them.
std::string JudgeDigitiseFile(const FaultCase& c, const std::string& line, int all)
{
    return JudgeLineFile(
        c, "Digitize file " + c.Path(), line, all, " The job is stopped with 1 point in the file.",
        c.Fault == DiskFault::FolderRenamed ? " The job is stopped; 2 points are in it there."
                                            : " The job is stopped; the 2 points written went with it.");
}

// A teach file: the line it could not take is not run either, and the script stops. A file
// moved away holds the line where it went, and is counted there.
void JudgeTeachFile(const FaultCase& c, int all)
{
    const std::string notRecorded = " \"G0 X2\" is not recorded; close the teach file.";
    JudgeLineFile(c, "Teach file " + c.Path(), "G0 X[123]", all, notRecorded,
                  c.Fault == DiskFault::FolderRenamed
                      ? " It holds 2 lines there, \"G0 X2\" the last, which is not run; close the teach file."
                      : notRecorded);
}

// A macro's file: the script stops with the error the failure maps to, at the line it struck.
void JudgeScript(const FaultCase& c, int writeLine, int closeLine, const std::string& lost,
                 const std::string& lines)
{
    int number = 0, line = 0;
    std::string description;
    switch (c.Fault)
    {
    case DiskFault::NoRoomPartWay:
    case DiskFault::NoRoomAtSync:
        number = 61, description = "Disk full";
        break;
    case DiskFault::WriteBackRefused:
        number = 57, description = "Device I/O error";
        break;
    case DiskFault::ReadOnlyRemount:
        number = 70, description = "Permission denied";
        break;
    default:
        number = 75, description = lost;
    }
    line = c.AtWrite() ? writeLine : closeLine;
    const std::string said = "Script error " + std::to_string(number) + " on line " + std::to_string(line) +
                             " of HiddenScript.m1s: " + description;
    EXPECT_EQ(c.R.engine->StatusLine(), said);
    EXPECT_NE(ErrorLogText(c.R).find("---" + said), std::string::npos) << "not in the error log: " << said;
    EXPECT_EQ(c.Bytes(), lines);
    EXPECT_EQ(c.R.Program(0), 0.0) << "the script went on after its file failed";
}

// A macro writing three records to a file of the folder "data", then moving X.
std::string ScriptWriting(const std::string& open, const std::string& record)
{
    return open + "\nFor i = 1 To 3\n" + record + "\nNext\nClose #1\nCode \"G0 X5\"\n";
}

// A file written whole: the old bytes stay (gone with a folder removed), and the words say so.
void JudgeWhole(const FaultCase& c, const std::string& logged, const std::string& old, size_t logBefore)
{
    const std::string log = ErrorLogText(c.R).substr(logBefore);
    const std::string cause = LosesTheFile(c.Fault) ? std::strerror(ENOENT) : c.Cause();
    EXPECT_NE(log.find(logged), std::string::npos) << log;
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    EXPECT_EQ(c.Bytes(), c.Fault == DiskFault::FolderRemoved ? "(no file)" : old);
}

// A macro writing three records to data/<file> opened as said, then moving X; old is what the
// file holds before (appended to). Judged by the error at the Print or Close line and by the
// records the file holds: the first when a write failed, all three otherwise (where a moved
// file went), none of a deleted one.
FaultJob ScriptJob(const char* name, const char* file, const std::string& mode, const std::string& record,
                   const std::string& old, std::function<std::string(char)> bytes,
                   const std::string& length = "")
{
    const std::string text =
        ScriptWriting("Open \"data/" + std::string(file) + "\" " + mode + " As #1" + length, record);
    return {name,
            [](JobRig& r) { return r.Dir() / "data"; },
            file,
            2,
            [=](JobRig& r)
            {
                if (!old.empty()) std::ofstream(r.Dir() / "data" / file) << old;
            },
            [=](JobRig& r) { return RunScript(r, text); },
            [=](const FaultCase& c)
            {
                const bool deleted =
                    c.Fault == DiskFault::NameUnlinked || c.Fault == DiskFault::FolderRemoved;
                JudgeScript(c, 3, 5, "Path/File access error: " + c.Path() + " is lost: " + c.LostText(),
                            c.AtWrite() ? old + bytes('1')
                            : deleted   ? "(no file)"
                                        : old + bytes('1') + bytes('2') + bytes('3'));
            }};
}

std::vector<FaultJob> FaultJobs()
{
    const auto digitise = [](JobRig& r) { return r.DigitiseFolder(); };
    const auto data = [](JobRig& r) { return r.Dir() / "data"; };
    const auto macros = [](JobRig& r) { return r.Dir() / "Macros" / "Vexa3Mill"; };
    return {
        {"a program that digitises", digitise, "scan.txt", 2, nullptr,
         [](JobRig& r) { return RunFile(r, ThreeTouches); },
         [](const FaultCase& c) { JudgeDigitiseFile(c, Touch, 3); }},
        {"Probe Object", digitise, "scan.txt", 2, nullptr,
         [](JobRig& r)
         {
             StartScan(r, {2, 2, 1});
             return r.TickUntil([&] { return ScanEnded(r) && r.Idle(); }, 6000);
         },
         [](const FaultCase& c)
         {
             // Probe's end box opens with the engine's words; the status line keeps them.
             const std::string said = JudgeDigitiseFile(c, R"(-?\d+\.\d{5},-?\d+\.\d{5},-?\d+\.\d{5} )", 0);
             ASSERT_FALSE(c.R.boxes.empty());
             const std::string opens = (c.AtWrite() || LosesTheFile(c.Fault) ? "Probe Sequence Canceled: "
                                                                             : "Sequence ended, but ") +
                                       said;
             EXPECT_EQ(c.R.boxes.back().substr(0, opens.size()), opens) << c.R.boxes.back();
         }},
        {"a script recording a teach file", [](JobRig& r) { return r.Dir() / "GCode"; }, "taught.tap", 2,
         nullptr,
         [](JobRig& r)
         {
             return RunScript(r, "r = OpenTeachFile(\"taught.tap\")\nCode \"G0 X1\"\nCode \"G0 X2\"\n"
                                 "Code \"G0 X3\"\nCloseTeachFile\nCode \"G0 X5\"\n");
         },
         [](const FaultCase& c) { JudgeTeachFile(c, 3); }},
        {"a script recording a subroutine", [](JobRig& r) { return r.Dir() / "Subroutines"; }, "sub.tap", 2,
         nullptr,
         [](JobRig& r)
         {
             return RunScript(r, "r = OpenSubroutineFile(\"sub.tap\")\nCode \"G0 X1\"\nCode \"G0 X2\"\n"
                                 "CloseTeachFile\nCode \"G0 X5\"\n");
         },
         [](const FaultCase& c) { JudgeTeachFile(c, 2); }},
        ScriptJob("a macro's Print # (Output)", "out.txt", "For Output", "Print #1, \"record \" & i", "",
                  [](char n) { return std::string("record ") + n + "\n"; }),
        ScriptJob("a macro's Print # (Append)", "log.txt", "For Append", "Print #1, \"record \" & i", "old\n",
                  [](char n) { return std::string("record ") + n + "\n"; }),
        ScriptJob("a macro's Write #", "out.csv", "For Output", "Write #1, i, \"r\"", "",
                  [](char n) { return std::string(1, n) + ",\"r\"\n"; }),
        ScriptJob("a macro's Put (Binary)", "out.bin", "For Binary", "Put #1, , \"record \" & i & vbLf", "",
                  [](char n) { return std::string("record ") + n + "\n"; }),
        // A record of 12 bytes: the string's length, its text, zeros.
        ScriptJob(
            "a macro's Put (Random)", "out.dat", "For Random", "Put #1, i, \"record \" & i", "",
            [](char n) { return std::string("\x08\0record ", 9) + n + std::string(2, '\0'); }, " Len = 12"),
        {"a macro's FileCopy", data, "copy.txt", 1,
         [](JobRig& r)
         {
             std::ofstream(r.Dir() / "data" / "source.txt") << "the new copy\n";
             std::ofstream(r.Dir() / "data" / "copy.txt") << "the old copy\n";
         },
         [](JobRig& r)
         { return RunScript(r, "FileCopy \"data/source.txt\", \"data/copy.txt\"\nCode \"G0 X5\"\n"); },
         [](const FaultCase& c)
         {
             // The copy is put in place whole or not at all: a copy lost on the way is its
             // target's path not found, and the old copy stands.
             const int number = c.Fault == DiskFault::WriteBackRefused  ? 57
                                : c.Fault == DiskFault::ReadOnlyRemount ? 70
                                : LosesTheFile(c.Fault)                 ? 76
                                                                        : 61;
             const std::string said = "Script error " + std::to_string(number) +
                                      " on line 1 of HiddenScript.m1s: " +
                                      (number == 57   ? "Device I/O error"
                                       : number == 70 ? "Permission denied"
                                       : number == 76 ? "Path not found"
                                                      : "Disk full");
             EXPECT_EQ(c.R.engine->StatusLine(), said);
             EXPECT_EQ(c.Bytes(), c.Fault == DiskFault::FolderRemoved ? "(no file)" : "the old copy\n");
             EXPECT_EQ(c.R.Program(0), 0.0);
         }},
        {"a program storing a tool length (tools3.dat)", macros, "tools3.dat", 1,
         [](JobRig& r) { ASSERT_TRUE(r.engine->Tools.Save()); },
         [](JobRig& r)
         {
             r.Logged = ErrorLogText(r).size();
             r.Old = FileBytes(r.Dir() / "Macros" / "Vexa3Mill" / "tools3.dat");
             return RunFile(r, "G21\nG10 L1 P1 Z2.5\nM30\n");
         },
         [](const FaultCase& c)
         {
             JudgeWhole(c,
                        c.Fault == DiskFault::FolderRemoved || c.Fault == DiskFault::FolderRenamed
                            ? "Tool table not saved, no file is written: "
                            : "Tool table not saved, the old file is kept: ",
                        c.R.Old, c.R.Logged);
         }},
        {"the work offsets saved (OEM code 317)", macros, "fixtures.dat", 1,
         [](JobRig& r) { ASSERT_TRUE(r.engine->Fixtures.Save()); },
         [](JobRig& r)
         {
             r.Logged = ErrorLogText(r).size();
             r.Old = FileBytes(r.Dir() / "Macros" / "Vexa3Mill" / "fixtures.dat");
             r.engine->SaveFixtures();
             return true;
         },
         [](const FaultCase& c)
         {
             JudgeWhole(c,
                        c.Fault == DiskFault::FolderRemoved || c.Fault == DiskFault::FolderRenamed
                            ? "Fixture table not saved, no file is written: "
                            : "Fixture table not saved, the old file is kept: ",
                        c.R.Old, c.R.Logged);
         }},
        {"the profile saved", [](JobRig& r) { return r.Dir() / "settings"; }, "Test.xml", 1,
         [](JobRig& r)
         {
             XmlProfile p((r.Dir() / "settings" / "Test.xml").string());
             p.WriteString("Preferences", "Key", "old");
         },
         [](JobRig& r)
         {
             r.Logged = ErrorLogText(r).size();
             r.Old = FileBytes(r.Dir() / "settings" / "Test.xml");
             XmlProfile p((r.Dir() / "settings" / "Test.xml").string());
             p.WriteString("Preferences", "Key", "new");
             p.Save();
             return true;
         },
         [](const FaultCase& c) { JudgeWhole(c, "Profile could not be saved: ", c.R.Old, c.R.Logged); }},
    };
}

} // namespace

// Every swept file written while its disk fails each way: the job says which file and what
// became of it, stops, and the file's bytes are what the job said: a file cut by a failed write
// ends on its last whole record, a file written whole keeps the old one, a lost one is said lost.
TEST(JobFiles, EachDiskFaultIsSaidAndTheFileHoldsWhatWasSaid)
{
    for (const FaultJob& job : FaultJobs())
        for (const DiskFault fault : AllDiskFaults)
        {
            SCOPED_TRACE(std::string(job.Name) + " with " + NameOf(fault));
            JobRig r;
            const fs::path folder = job.Folder(r);
            fs::create_directories(folder);
            r.digitiseFile = (r.DigitiseFolder() / "scan.txt").string();
            if (job.Prepare) job.Prepare(r);
            const FaultCase c{r, fault, folder, job.File};
            bool ran = false, struck = false;
            {
                DiskFaultOn on(fault, folder, job.FaultAt, 5);
                ran = job.Run(r);
                struck = on.Struck();
            }
            EXPECT_TRUE(ran) << Dump(r);
            EXPECT_TRUE(struck) << "the job wrote nothing into " << folder;
            if (ran && struck) job.Judge(c);
        }
}

namespace
{
// A program that digitises n touches, then moves on in X once M41 has closed the file.
std::string Touches(int n)
{
    std::string program = "G21 G90\nM40\nG31 Z-5 F600\nG0 Z0\n";
    for (int i = 1; i < n; ++i)
        program += "G31 Z-5\nG0 Z0\n";
    return program + "M41\nG0 X7\nM30\n";
}

// The number in "... with 12 points in the file." of what the job said; -1 when it says none.
int PointsSaid(const std::string& said)
{
    std::smatch m;
    static const std::regex points(R"(stopped with (\d+) points? in the file\.$)");
    return std::regex_search(said, m, points) ? std::stoi(m[1].str()) : -1;
}

// A program of five touches loaded and run until two of its points are in its file.
bool RunTouchesForTwoPoints(JobRig& r)
{
    const fs::path program = r.Dir() / "job.tap";
    std::ofstream(program) << Touches(5);
    if (!r.engine->LoadFile(program.string()) ||
        !r.TickUntil([&] { return r.engine->ToolPathRegenerating == 0 && r.Idle(); }, 600))
        return false;
    r.engine->CycleStart();
    return r.TickUntil([&] { return r.engine->Digitise.Written >= 2; }, 3000);
}
} // namespace

// The same jobs on real disks of their own (root only; skipped, saying why, otherwise): ext2 with
// 1 KiB blocks filled but for about a block, ext2 over a backing disk that refuses the write-back,
// and a disk mounted read-only. Judged by what is on the disk after a remount against what the
// job said.
TEST(JobFiles, OnRealDisksEachJobSaysWhatTheDiskKept)
{
    using testing_support::SmallDisk;
    // A digitise file on a disk that fills part-way: the job stops with as many points in the
    // file as it says, each line whole.
    {
        JobRig r;
        SmallDisk disk = SmallDisk::Ext2(r.DigitiseFolder(), 4 << 20);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        ASSERT_TRUE(disk.FillLeaving(1024));
        ASSERT_TRUE(RunFile(r, Touches(300))) << Dump(r);
        const std::string said = r.engine->StatusLine();
        const int points = PointsSaid(said);
        ASSERT_GT(points, 0) << said;
        EXPECT_EQ(said, "Digitize file " + r.digitiseFile +
                            " could not be written: " + std::strerror(ENOSPC) + ". The job is stopped with " +
                            std::to_string(points) + " points in the file.");
        EXPECT_EQ(r.Program(0), 0.0);
        ASSERT_TRUE(disk.Remount()) << disk.Why();
        const std::string bytes = FileBytes(r.digitiseFile);
        EXPECT_TRUE(std::regex_match(bytes, Lines(points, Touch)))
            << bytes.substr(bytes.size() > 80 ? bytes.size() - 80 : 0);
    }
    // A macro's Print # on a disk that fills part-way: Disk full at the Print, whole records.
    {
        JobRig r;
        SmallDisk disk = SmallDisk::Ext2(r.Dir() / "data", 4 << 20);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        ASSERT_TRUE(disk.FillLeaving(1024));
        ASSERT_TRUE(
            RunScript(r, "Open \"data/out.txt\" For Output As #1\nFor i = 1 To 1000\n"
                         "Print #1, \"record \" & Format(i, \"0000\")\nNext\nClose #1\nCode \"G0 X5\"\n"));
        EXPECT_EQ(r.engine->StatusLine(), "Script error 61 on line 3 of HiddenScript.m1s: Disk full");
        EXPECT_EQ(r.Program(0), 0.0);
        ASSERT_TRUE(disk.Remount()) << disk.Why();
        const std::string bytes = FileBytes(r.Dir() / "data" / "out.txt");
        EXPECT_TRUE(std::regex_match(bytes, Lines(0, "record \\d{4}"))) << bytes.size() << " bytes";
    }
    // Write-back refused: the writes are taken and the disk refuses them at the sync. The job
    // says the file did not reach the disk; after a remount it does not hold what was written.
    {
        JobRig r;
        SmallDisk disk = SmallDisk::Ext2OverFullDisk(r.DigitiseFolder(), 0);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        ASSERT_TRUE(RunFile(r, Touches(3))) << Dump(r);
        const std::string said = r.engine->StatusLine();
        EXPECT_EQ(said.rfind("Digitize file " + r.digitiseFile + " could not be written to the disk: ", 0),
                  0u)
            << said;
        EXPECT_EQ(r.Program(0), 0.0);
        ASSERT_TRUE(disk.Remount()) << disk.Why();
        EXPECT_FALSE(std::regex_match(FileBytes(r.digitiseFile), Lines(3, Touch)));
    }
    {
        JobRig r;
        SmallDisk disk = SmallDisk::Ext2OverFullDisk(r.Dir() / "data", 0);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        ASSERT_TRUE(RunScript(
            r, ScriptWriting("Open \"data/out.txt\" For Output As #1", "Print #1, String(1000, \"r\")")));
        const std::string said = r.engine->StatusLine();
        EXPECT_TRUE(said == "Script error 57 on line 5 of HiddenScript.m1s: Device I/O error" ||
                    said == "Script error 61 on line 5 of HiddenScript.m1s: Disk full")
            << said;
        EXPECT_EQ(r.Program(0), 0.0);
    }
    // A disk mounted read-only: neither file is made, and the jobs say why.
    {
        JobRig r;
        SmallDisk disk = SmallDisk::Tmpfs(r.DigitiseFolder(), 1 << 20);
        if (!disk.Made()) GTEST_SKIP() << disk.Why();
        fs::create_directories(r.Dir() / "data");
        SmallDisk data = SmallDisk::Tmpfs(r.Dir() / "data", 1 << 20);
        ASSERT_TRUE(disk.MakeReadOnly() && data.MakeReadOnly());
        ASSERT_TRUE(RunFile(r, Touches(3))) << Dump(r);
        EXPECT_EQ(r.engine->StatusLine(),
                  "Digitize file " + r.digitiseFile + " could not be created: " + std::strerror(EROFS) + ".");
        ASSERT_TRUE(RunScript(r, ScriptWriting("Open \"data/out.txt\" For Output As #1", "Print #1, i")));
        EXPECT_EQ(r.engine->StatusLine(), "Script error 70 on line 1 of HiddenScript.m1s: Permission denied");
        EXPECT_EQ(r.Program(0), 0.0);
    }
}

namespace
{

// What becomes of a job's file between two of its lines, done from outside as another program
// or the operator would.
enum class Disturbance
{
    FolderRemoved,
    FolderRenamed,
    FileReplaced, // another file put at its name
};
const Disturbance Disturbances[] = {Disturbance::FolderRemoved, Disturbance::FolderRenamed,
                                    Disturbance::FileReplaced};
const char* NameOf(Disturbance d)
{
    return d == Disturbance::FolderRemoved   ? "its folder removed"
           : d == Disturbance::FolderRenamed ? "its folder renamed"
                                             : "another file put at its name";
}

void Disturb(Disturbance d, const fs::path& file)
{
    const fs::path folder = file.parent_path();
    std::error_code ec;
    switch (d)
    {
    case Disturbance::FolderRemoved:
        fs::remove_all(folder, ec);
        break;
    case Disturbance::FolderRenamed:
        fs::rename(folder, folder.string() + ".moved", ec);
        break;
    case Disturbance::FileReplaced:
        std::ofstream(file.string() + ".new") << "another file\n";
        fs::rename(file.string() + ".new", file, ec);
        break;
    }
    ASSERT_FALSE(ec) << ec.message();
}

// How a job ends once its file was disturbed.
enum class Ending
{
    ItsOwnEnd,
    Stop,
    Emergency,
};
const Ending Endings[] = {Ending::ItsOwnEnd, Ending::Stop, Ending::Emergency};
const char* NameOf(Ending e)
{
    return e == Ending::ItsOwnEnd ? "its own end" : e == Ending::Stop ? "Stop" : "the emergency";
}

// The program holds a file open that was made as path (also under the name it went to).
bool HeldOpen(const fs::path& path)
{
    const std::string name = path.filename().string();
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
    {
        std::error_code le;
        const std::string target = fs::read_symlink(fd.path(), le).string();
        if (!le && target.find("/" + name) != std::string::npos &&
            target.find(path.parent_path().filename().string()) != std::string::npos)
            return true;
    }
    return false;
}

// The number in "... holds 3 of 9 grid points" (or "measured 3 of 9"), -1 when none.
int CountSaid(const std::string& text, const char* word)
{
    std::smatch m;
    const std::regex count(std::string(word) + R"( (\d+) of \d+ grid points)");
    return std::regex_search(text, m, count) ? std::stoi(m[1].str()) : -1;
}

} // namespace

// A scan's digitise file removed, moved or replaced between two of its lines, then the scan ends
// each way: the file is closed at that moment (nothing of the program holds it open after), the
// box says what became of it, and its count is the count of the file on the disk where it now
// stands, the line written into a moved file counted and not named as not reached.
TEST(JobFiles, AScanEndsSayingWhatTheDiskHoldsOfItsFile)
{
    for (const Disturbance d : Disturbances)
        for (const Ending ending : Endings)
            for (const int after : {1, 3})
            {
                SCOPED_TRACE(std::string(NameOf(d)) + " after " + std::to_string(after) + " lines, then " +
                             NameOf(ending));
                JobRig r;
                const fs::path file = r.digitiseFile;
                StartScan(r, {2, 2, 1});
                ASSERT_TRUE(r.TickUntil([&] { return r.engine->Digitise.Written >= after; }, 4000))
                    << Dump(r);
                Disturb(d, file);
                if (ending == Ending::Stop) r.engine->Stop();
                if (ending == Ending::Emergency) r.engine->Block.Inputs[InEStop].State = 1;
                ASSERT_TRUE(r.TickUntil([&] { return ScanEnded(r); }, 6000)) << Dump(r);
                const std::string end = r.boxes.back();
                EXPECT_FALSE(HeldOpen(file)) << "the digitise file is still open after the scan's end";
                EXPECT_EQ(end.find("Sequence complete..!"), std::string::npos) << end;
                // What became of the file is said, in the engine's words.
                const std::string moved =
                    (fs::path(file.parent_path().string() + ".moved") / file.filename()).string();
                const std::string lost =
                    d == Disturbance::FolderRenamed
                        ? "Digitize file " + file.string() + " is lost: it was moved to " + moved
                        : "Digitize file " + file.string() + " is lost: it was deleted";
                EXPECT_NE(end.find(lost), std::string::npos) << end;
                if (d == Disturbance::FolderRenamed)
                {
                    // Counted from the moved file: every line there is a grid point (a flat floor).
                    const std::string bytes = FileBytes(moved);
                    const int lines = int(std::count(bytes.begin(), bytes.end(), '\n'));
                    EXPECT_GE(lines, after);
                    EXPECT_EQ(CountSaid(end, "holds"), lines) << end << "\n" << bytes;
                    EXPECT_NE(end.find(std::to_string(lines) + (lines == 1 ? " point is" : " points are") +
                                       " in it there"),
                              std::string::npos)
                        << end;
                }
                else
                {
                    // Nothing of it is left to count: the count is what the probe measured, all of
                    // it gone with the file; a file put at its name is not the scan's.
                    EXPECT_EQ(CountSaid(end, "measured"), int(r.engine->Digitise.Written)) << end;
                    if (d == Disturbance::FileReplaced)
                    {
                        EXPECT_EQ(FileBytes(file), "another file\n");
                    }
                }
                // The text names every grid point not counted, and none twice.
                const auto named = PointsNamed(end, GridOf(2, 2, 1, 1));
                size_t listed = 0;
                for (const auto& n : named)
                    listed += n.Points.size();
                const int counted = std::max(CountSaid(end, "holds"), CountSaid(end, "measured"));
                EXPECT_EQ(int(listed) + counted, 9) << end;
                if (ending == Ending::Emergency)
                {
                    r.engine->Block.Inputs[InEStop].State = 0;
                    r.Reset();
                }
                const size_t handed = r.handed.Lines.size();
                for (int i = 0; i < 20; ++i)
                    r.Tick();
                EXPECT_EQ(r.handed.Lines.size(), handed) << "lines handed over after the scan's end";
            }
}

// A program that digitises, its file removed or moved between two of its points, then stopped or
// ended by the emergency: the file is closed then and the status line says what the disk holds.
TEST(JobFiles, AProgramRunStoppedSaysWhatTheDiskHoldsOfItsDigitiseFile)
{
    for (const Disturbance d : {Disturbance::FolderRemoved, Disturbance::FolderRenamed})
        for (const Ending ending : {Ending::Stop, Ending::Emergency})
        {
            SCOPED_TRACE(std::string(NameOf(d)) + ", then " + NameOf(ending));
            JobRig r;
            const fs::path file = r.digitiseFile;
            ASSERT_TRUE(RunTouchesForTwoPoints(r)) << Dump(r);
            Disturb(d, file);
            if (ending == Ending::Stop)
                r.engine->Stop();
            else
                r.engine->Block.Inputs[InEStop].State = 1;
            for (int i = 0; i < 5; ++i)
                r.Tick();
            EXPECT_FALSE(HeldOpen(file)) << "the digitise file is still open after the run's end";
            const std::string moved =
                (fs::path(file.parent_path().string() + ".moved") / file.filename()).string();
            EXPECT_EQ(
                r.engine->StatusLine(),
                d == Disturbance::FolderRenamed
                    ? "Digitize file " + file.string() + " is lost: it was moved to " + moved +
                          " (it or its folder was renamed) while it was written. 2 points are in it there."
                    : "Digitize file " + file.string() +
                          " is lost: it was deleted (it or its folder was removed) while it was written. "
                          "The 2 points written went with it.")
                << Dump(r);
            if (d == Disturbance::FolderRenamed)
            {
                EXPECT_TRUE(std::regex_match(FileBytes(moved), Lines(2, Touch)));
            }
            r.engine->Block.Inputs[InEStop].State = 0;
        }
}

// A teach file that failed and is still open refuses every line: a scan or Center of Hole started
// then stops at its first line, and its box names the teach file and the way on; nothing moves.
TEST(JobFiles, ASequenceWhoseLinesTheTeachFileRefusesStopsNamingIt)
{
    for (const bool scan : {true, false})
    {
        SCOPED_TRACE(scan ? "Probe Object" : "Center of Hole");
        JobRig r;
        ASSERT_EQ(r.engine->OpenTeachFile("taught.tap"), 1);
        const fs::path folder = r.Dir() / "GCode";
        const std::string path = (folder / "taught.tap").string();
        fs::remove_all(folder);
        r.engine->TeachLine("G0 X1"); // the teach file learns it is lost
        ASSERT_NE(r.engine->Teach.Failed, 0);
        r.boxes.clear();
        const std::string lost =
            "Teach file " + path +
            " is lost: it was deleted (it or its folder was removed) while it was written.";
        if (scan)
            StartScan(r, {2, 2, 1});
        else
        {
            r.dialogs["OkayToMove"] = Press(6);
            r.Choose(1);
            r.engine->CycleStart();
        }
        ASSERT_TRUE(r.TickUntil(
            [&]
            {
                return !r.boxes.empty() && (r.boxes.back().rfind("Probe Sequence", 0) == 0 ||
                                            r.boxes.back().rfind("Center of Hole canceled", 0) == 0);
            },
            600))
            << Dump(r);
        const std::string first = scan ? "M40" : "G31X100.0000";
        ASSERT_FALSE(r.handed.Lines.empty());
        EXPECT_EQ(r.handed.Lines.size(), 1u) << Dump(r);
        EXPECT_EQ(r.handed.Lines.front(), first);
        const std::string said = lost + " \"" + first + "\" is not recorded; close the teach file.";
        EXPECT_EQ(r.boxes.back(),
                  scan ? "Probe Sequence Canceled: " + said + "\nNothing was probed."
                       : "Center of Hole canceled: " + said +
                             "\nIt was canceled while probing towards +X for the hole's first X "
                             "edge: the probing move did not run (at X 0.0000). The machine stands "
                             "where it stopped; no centre was found.")
            << Dump(r);
        EXPECT_EQ(r.engine->StatusLine(), said);
        EXPECT_EQ(r.Program(0), 0.0);
        EXPECT_EQ(r.Program(2), 0.0);
    }
}

// Teaching from the MDI line into a teach file lost meanwhile: the line is neither taught nor
// run, it stays on the MDI line, and the status line says why and the way on, every time.
TEST(JobFiles, AnMdiLineTheTeachFileDoesNotTakeIsRefusedAloud)
{
    JobRig r;
    corvane::MdiEdit* mdi = MdiLineOf(r);
    ASSERT_NE(mdi, nullptr);
    ASSERT_EQ(r.engine->OpenTeachFile("taught.tap"), 1);
    const std::string path = (r.Dir() / "GCode" / "taught.tap").string();
    mdi->Activate();
    mdi->setText("G0 X1");
    mdi->Submit();
    ASSERT_TRUE(r.TickUntil([&] { return r.Idle() && std::abs(r.Program(0) - 1.0) < 1e-6; }, 600)) << Dump(r);
    fs::remove_all(r.Dir() / "GCode");
    for (const char* line : {"G0 X2", "G0 X3"})
    {
        SCOPED_TRACE(line);
        mdi->setText(line);
        mdi->Submit();
        for (int i = 0; i < 20; ++i)
            r.Tick();
        EXPECT_EQ(r.engine->StatusLine(),
                  "Teach file " + path +
                      " is lost: it was deleted (it or its folder was removed) while it "
                      "was written. \"" +
                      line + "\" is not recorded; close the teach file.");
        EXPECT_EQ(mdi->text().toStdString(), line) << "the refused line is not kept on the MDI line";
        EXPECT_DOUBLE_EQ(r.Program(0), 1.0) << "a line the teach file did not take ran";
    }
}

// A table saved by a button's code from a script, its file's disk refusing it and the error
// log on that disk too: the status line says which table was not saved and what is left.
TEST(JobFiles, ATableNotSavedIsSaidOnTheStatusLineWhenTheLogCannotTakeIt)
{
    for (const int code : {316, 317})
    {
        SCOPED_TRACE(code);
        JobRig r;
        const fs::path macros = r.Dir() / "Macros" / "Vexa3Mill";
        const char* name = code == 316 ? "tools3.dat" : "fixtures.dat";
        ASSERT_TRUE(code == 316 ? r.engine->Tools.Save() : r.engine->Fixtures.Save());
        const std::string old = FileBytes(macros / name);
        const fs::path log = r.Dir() / "LastErrors.txt";
        fs::remove(log);
        fs::create_symlink("/dev/full", log);
        {
            DiskFaultOn full(DiskFault::NoRoomPartWay, macros, 1, 0);
            ASSERT_TRUE(RunScript(r, "DoOEMButton " + std::to_string(code) + "\n"));
        }
        const std::string said = r.engine->StatusLine();
        EXPECT_EQ(said.rfind(std::string(code == 316 ? "Tool" : "Fixture") +
                                 " table not saved, the old file is kept: ",
                             0),
                  0u)
            << said;
        EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
        EXPECT_EQ(FileBytes(macros / name), old);
        fs::remove(log);
    }
}

namespace
{
// Digitised from the MDI line into the file M40 asked for, with the program of the job loaded:
// n touches, then the file is still open.
bool DigitiseByHand(JobRig& r, int n)
{
    const fs::path program = r.Dir() / "digitising.tap";
    if (!r.engine->LoadFile(program.string()) ||
        !r.TickUntil([&] { return r.engine->ToolPathRegenerating == 0 && r.Idle(); }, 600))
        return false;
    r.engine->ExecuteLine("M40", 0);
    if (!r.TickUntil([&] { return r.Idle() && r.engine->Digitise.IsOpen(); }, 600)) return false;
    for (int i = 0; i < n; ++i)
    {
        r.engine->ExecuteLine("G31 Z-5 F600", 0);
        r.engine->ExecuteLine("G0 Z0", 0);
        if (!r.TickUntil([&] { return r.Idle() && r.engine->Digitise.Written == i + 1; }, 600)) return false;
    }
    return r.engine->Digitise.IsOpen();
}
} // namespace

// A digitise file still open when the program is loaded anew or closed (points taken by hand
// under it, or a scan held between its points): the load and the close end the job that
// digitised. The file is closed then, and what the disk holds of it is said as at any other end
// of a job: on the status line, and in a scan's box, counted from the file where it stands.
TEST(JobFiles, ALoadOrACloseEndsTheJobWhoseDigitiseFileIsOpen)
{
    for (const bool load : {true, false})
        for (const bool moved : {false, true})
        {
            SCOPED_TRACE(std::string(load ? "a load" : "a close") + (moved ? ", its folder renamed" : ""));
            JobRig r;
            const fs::path file = r.digitiseFile;
            ASSERT_TRUE(DigitiseByHand(r, 2)) << Dump(r);
            if (moved) Disturb(Disturbance::FolderRenamed, file);
            const fs::path other = r.Dir() / "other.tap";
            std::ofstream(other) << "G0 X1\nM30\n";
            ASSERT_TRUE(load ? r.engine->LoadFile(other.string()) : r.engine->CloseFile());
            EXPECT_FALSE(HeldOpen(file)) << "the digitise file is still open";
            const fs::path there =
                moved ? fs::path(file.parent_path().string() + ".moved") / file.filename() : file;
            EXPECT_TRUE(std::regex_match(FileBytes(there), Lines(2, Touch))) << FileBytes(there);
            EXPECT_EQ(
                r.engine->StatusLine(),
                moved ? "Digitize file " + file.string() + " is lost: it was moved to " + there.string() +
                            " (it or its folder was renamed) while it was written. 2 points are in it there."
                      : "Digitize file " + file.string() + " closed by the program's " +
                            (load ? "load" : "close") + ": 2 points are in it.");
            // A probe after it records nothing, and says nothing of a file: the job is over.
            ASSERT_TRUE(r.TickUntil([&] { return r.Idle(); }, 600));
            r.engine->ExecuteLine("G31 Z-5 F600", 0);
            ASSERT_TRUE(r.TickUntil([&] { return r.Idle(); }, 600));
            EXPECT_TRUE(std::regex_match(FileBytes(there), Lines(2, Touch)));
        }

    // A scan held between its points, and a program loaded: the scan ends, and its box counts
    // what its file holds.
    JobRig r;
    StartScan(r, {2, 2, 1});
    ASSERT_TRUE(r.TickUntil([&] { return r.engine->Digitise.Written >= 3; }, 4000)) << Dump(r);
    r.engine->FeedHold();
    ASSERT_TRUE(r.TickUntil([&] { return r.engine->EngineIdle; }, 600)) << Dump(r);
    const fs::path other = r.Dir() / "other.tap";
    std::ofstream(other) << "G0 X1\nM30\n";
    r.boxes.clear();
    const bool loaded = r.engine->LoadFile(other.string());
    ASSERT_TRUE(r.TickUntil([&] { return ScanEnded(r); }, 600)) << loaded << Dump(r);
    EXPECT_FALSE(HeldOpen(r.digitiseFile));
    const std::string bytes = FileBytes(r.digitiseFile);
    const int lines = int(std::count(bytes.begin(), bytes.end(), '\n'));
    const std::string end = r.boxes.back();
    EXPECT_EQ(end.rfind("Probe Sequence Canceled: Digitize file " + r.digitiseFile +
                            " closed by the program's load: " + std::to_string(lines) + " points are in it.",
                        0),
              0u)
        << end;
    EXPECT_EQ(CountSaid(end, "holds"), lines) << end;
    const size_t handed = r.handed.Lines.size();
    r.engine->CycleStart();
    for (int i = 0; i < 20; ++i)
        r.Tick();
    EXPECT_EQ(r.handed.Lines.size(), handed) << "lines handed over after the scan's end";
}

// A program that digitises, stopped (or ended by the emergency) between two of its points: its
// file is closed then. Cycle Start does not take the run up without it, which would probe the
// rest recording nothing: it is refused aloud, naming the file and the ways on, and nothing
// moves. Rewind runs the program again from its start (its M40 asks for a file); a file opened
// again takes the rest of the run.
TEST(JobFiles, ARunWhoseDigitiseFileWasClosedIsNotTakenUpWithoutOne)
{
    for (const Ending ending : {Ending::Stop, Ending::Emergency})
        for (const bool reopen : {false, true})
        {
            SCOPED_TRACE(std::string(NameOf(ending)) + (reopen ? ", a file opened again" : ", Rewind"));
            JobRig r;
            const fs::path file = r.digitiseFile;
            ASSERT_TRUE(RunTouchesForTwoPoints(r)) << Dump(r);
            if (ending == Ending::Stop)
                r.engine->Stop();
            else
                r.engine->Block.Inputs[InEStop].State = 1;
            ASSERT_TRUE(r.TickUntil([&] { return r.engine->EngineIdle; }, 600)) << Dump(r);
            if (ending == Ending::Emergency)
            {
                r.engine->Block.Inputs[InEStop].State = 0;
                r.Reset();
            }
            const std::string kept = FileBytes(file);
            const int written = int(std::count(kept.begin(), kept.end(), '\n'));
            ASSERT_GE(written, 2);
            const double z = r.Program(2);
            const size_t saves = size_t(r.saveAsked);
            r.engine->CycleStart();
            for (int i = 0; i < 20; ++i)
                r.Tick();
            EXPECT_EQ(r.engine->StatusLine(),
                      "Cycle Start refused: digitize file " + file.string() +
                          " was closed when the program stopped, and the rest would probe without recording. "
                          "Rewind, or open a digitize file for the rest.");
            EXPECT_EQ(r.engine->Block.RunState, RunIdle);
            EXPECT_DOUBLE_EQ(r.Program(2), z) << "nothing moves";
            EXPECT_EQ(FileBytes(file), kept);
            if (reopen)
            {
                // The rest into a file of its own.
                r.digitiseFile = (r.DigitiseFolder() / "rest.txt").string();
                r.engine->ExecuteLine("M40", 0);
                ASSERT_TRUE(r.TickUntil([&] { return r.Idle() && r.engine->Digitise.IsOpen(); }, 600))
                    << Dump(r);
                r.engine->CycleStart();
                ASSERT_TRUE(r.TickUntil(
                    [&] { return r.Idle() && r.engine->FileLoaded && std::abs(r.Program(0) - 7) < 1e-6; },
                    3000))
                    << Dump(r);
                const std::string rest = FileBytes(r.digitiseFile);
                const int more = int(std::count(rest.begin(), rest.end(), '\n'));
                EXPECT_TRUE(std::regex_match(rest, Lines(more, Touch))) << rest;
                EXPECT_GE(written + more, 5) << "every touch of the program is in one of the files";
                EXPECT_EQ(FileBytes(file), kept);
            }
            else
            {
                // The probe is lifted off the work first, as the operator clears it by hand.
                r.engine->ExecuteLine("G0 Z0", 0);
                ASSERT_TRUE(r.TickUntil([&] { return r.Idle() && std::abs(r.Program(2)) < 1e-6; }, 600))
                    << Dump(r);
                r.engine->Rewind();
                r.engine->CycleStart();
                ASSERT_TRUE(r.TickUntil([&] { return r.Idle() && std::abs(r.Program(0) - 7) < 1e-6; }, 3000))
                    << Dump(r);
                EXPECT_EQ(size_t(r.saveAsked), saves + 1) << "the program's M40 asked for its file again";
                EXPECT_TRUE(std::regex_match(FileBytes(file), Lines(5, Touch))) << FileBytes(file);
            }
        }
}
