// The files the program writes while a job is under way (a Probe scan, Center of Hole, a
// program run that digitises and stores offsets, a script that records teach files), read from
// the program: every file written during those jobs, found by looking at the program folder and
// the digitise file's folder before and after each, must be swept below or named with why not.
// A swept file is made to fail each way a file fails on a machine (a full file system, a path
// under a plain file, a folder that is not there, a read-only folder), and its job must end
// saying which file and why: never "Sequence complete..!", nothing left moving or run after it.

#include "ProbeRig.h"
#include "StandInProbe.h"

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
     "file and says so in the error log, and the values stay in force"},
    {"Macros/<profile>/fixtures.dat",
     "the work offsets a program's G10 L2 stores; a save that fails keeps the "
     "old file and says so in the error log, and the values stay in force"},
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
                    (created ? "\nThe scan is not complete: the digitise file holds 0 of 9 "
                               "grid points.\nThe scan did not reach 9 grid points"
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
