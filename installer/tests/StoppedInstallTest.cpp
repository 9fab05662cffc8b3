// Brevond stopped from outside while it installs a screen set, run as a user runs it (the
// built program in a copy of the program folder, without a display): a signal it catches
// takes the install back at once, or, once the install stands, is told with the success;
// one it cannot catch (kill -9) leaves a record that the next run, whatever it is started
// for, takes the install back from. The moments are hit without timing: strace sends the
// signal as the program makes its Nth write, rename, link, folder, flush or removal, and
// makes a removal fail where the take-back is to meet one that does. The record is read as
// any file is: records damaged, edited or leading through links are refused aloud.

#include "installer/tests/InstallerTestSupport.h"

#include "engine/tests/SanitizedBuild.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/tests/StoppedInstallRecords.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;
namespace records = stopped_install_records;
using namespace installer_test;

namespace
{
// The words that run a program under strace with `inject` (strace's -e argument). A leak
// check cannot run under a tracer: a build with the address sanitizer leaves it to the runs
// without one.
std::vector<std::string> Traced(const std::string& inject)
{
    return {"ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o", "/dev/null", "-e", inject};
}

class StoppedInstall : public Sandbox
{
  protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        Package = Downloads + "/Stop.kvs";
        MakeMachine(Program);
        WriteFile(Program + "/Bitmaps/Jog.bmp", "BM the machine's jog picture");
        // Two files it replaces, new files at the top and in new folders, a new macro.
        // The automation object's activation file is written by the first run only: every
        // run after it makes the same writes, renames and folders, which strace counts.
        Brevond(Downloads + "/Missing.kvs");
        WriteArchive(Package, {{"A.set", "screens A"},
                               {"Sub/B.set", "screens B"},
                               {"1024.set", "new screens"},
                               {"Bitmaps/Jog.bmp", "BM a new jog picture"},
                               {"Addons/Probing/Deep/Probing.set", std::string(200000, 'p')},
                               {"Addons/Probing/Init.m1s", "' init"}});
        Before = Snapshot(Program);
        PackageBytes = ReadFile(Package);
        Pristine = Root + "/pristine";
        fs::copy(Program, Pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // The program folder and the package as they were before the first run.
    void Restore()
    {
        fs::remove_all(Program);
        fs::copy(Pristine, Program, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        WriteFile(Package, PackageBytes);
    }

    // The folder as the untroubled install leaves it; then put back as before.
    std::map<std::string, std::string> Installed()
    {
        const Ran ran = Brevond(Package);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        const auto installed = Snapshot(Program);
        Restore();
        return installed;
    }

    // Brevond without a display, through strace when asked, as a shell starts it.
    Ran Brevond(const std::string& package, const std::string& inject = "") { return Run({package}, inject); }
    Ran Run(const std::vector<std::string>& args, const std::string& inject = "")
    {
        std::vector<std::string> argv = {
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        if (!inject.empty())
        {
            const std::vector<std::string> traced = Traced(inject);
            argv.insert(argv.end(), traced.begin(), traced.end());
        }
        argv.push_back(Sandbox::Brevond);
        argv.insert(argv.end(), args.begin(), args.end());
        return Execute(argv, Program);
    }

    // Brevond without a display under strace with an injection for each call named in injects
    // (strace's -e arguments) and the paths its injections are kept to (-P), its calls written
    // to trace when one is named.
    Ran UnderStrace(const std::vector<std::string>& args, const std::vector<std::string>& injects,
                    const std::string& trace = "", const std::vector<std::string>& paths = {})
    {
        std::vector<std::string> argv = {"env",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         "-u",
                                         "QT_QPA_PLATFORM",
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         "strace",
                                         "-f",
                                         "-qq",
                                         "-o",
                                         trace.empty() ? "/dev/null" : trace};
        if (!trace.empty()) argv.insert(argv.end(), {"-y", "-e", "trace=%file,%desc"});
        for (const std::string& inject : injects)
            argv.insert(argv.end(), {"-e", inject});
        for (const std::string& path : paths)
            argv.insert(argv.end(), {"-P", path});
        argv.push_back(Sandbox::Brevond);
        argv.insert(argv.end(), args.begin(), args.end());
        return Execute(argv, Program);
    }

    std::string Package; // in the sandbox's download folder
    std::string PackageBytes, Pristine;
    std::map<std::string, std::string> Before;
};

// Where the signal comes. The run writes its record (write 1, renameat 1), then each file
// under its temporary (writes 2 .. 10; the big one in four), making the folders it needs
// that are not there yet, once each (mkdirat 1 .. 4), keeps the two files
// it replaces (linkat 1, 2), writes its record again (write 11, renameat 2), and puts the
// files in place: the new ones by renameat2 1 .. 4, the replacing ones by renameat 3 and 4.
// Its last step flushes what stands (syncfs 1: a stop there still takes it back) and
// removes the record (unlinkat 1): from there on the install stands.
struct Moment
{
    std::string At;
    bool Stands = false; // a signal Brevond catches here no longer takes the install back
};
const std::vector<Moment> Moments = {{"write:when=1"},     {"mkdirat:when=1"},       {"write:when=3"},
                                     {"mkdirat:when=3"},   {"write:when=7"},         {"write:when=10"},
                                     {"linkat:when=1"},    {"linkat:when=2"},        {"renameat:when=2"},
                                     {"renameat2:when=1"}, {"renameat2:when=2"},     {"renameat:when=3"},
                                     {"renameat:when=4"},  {"renameat2:when=3"},     {"renameat2:when=4"},
                                     {"syncfs:when=1"},    {"unlinkat:when=1", true}};

// The entries in which two snapshots of a folder differ, by name.
std::string Differences(const std::map<std::string, std::string>& now,
                        const std::map<std::string, std::string>& before)
{
    std::string text;
    for (const auto& [name, what] : now)
        if (!before.count(name) || before.at(name) != what) text += "+" + name + " ";
    for (const auto& [name, what] : before)
        if (!now.count(name)) text += "-" + name + " ";
    return text;
}

std::string Injected(const std::string& moment, const char* signal)
{
    const size_t colon = moment.find(':');
    return "inject=" + moment.substr(0, colon) + ":signal=" + signal + moment.substr(colon);
}

// One call a run makes on the disk in the program folder, as strace traced it: its name and
// its ordinal among the run's calls of that name (what an injection's when= counts).
struct Step
{
    std::string Call;
    int When = 0;
    std::string Line;
};

// The calls that change what is on the disk. An open changes it when it creates, writes or
// empties; a close, when it closes a file opened so (its close can report a lost write).
const std::set<std::string> Changing = {
    "write",           "pwrite64",  "writev",    "fsync",           "fdatasync",   "syncfs",
    "sync_file_range", "rename",    "renameat",  "renameat2",       "link",        "linkat",
    "symlink",         "symlinkat", "unlink",    "unlinkat",        "rmdir",       "mkdir",
    "mkdirat",         "open",      "openat",    "creat",           "fchmod",      "fchmodat",
    "chmod",           "fchown",    "fchownat",  "chown",           "lchown",      "ftruncate",
    "truncate",        "close",     "fallocate", "copy_file_range", "sendfile",    "utimensat",
    "setxattr",        "fsetxattr", "lsetxattr", "removexattr",     "fremovexattr"};
// The calls that only look.
const std::set<std::string> Looking = {
    "newfstatat", "fstat",     "statx",      "lstat",      "stat",
    "read",       "pread64",   "readv",      "getdents64", "faccessat",
    "faccessat2", "access",    "readlink",   "readlinkat", "lseek",
    "fcntl",      "flock",     "ioctl",      "fstatfs",    "statfs",
    "mmap",       "getcwd",    "chdir",      "fchdir",     "dup",
    "dup2",       "dup3",      "fadvise64",  "getxattr",   "lgetxattr",
    "fgetxattr",  "listxattr", "flistxattr", "execve",     "poll",
    "ppoll",      "select",    "pselect6",   "epoll_ctl",  "inotify_add_watch"};

// The call a line of a trace shows (after its process's number), and where its arguments
// begin; false for a line that shows none (a signal, an exit).
bool CallOf(const std::string& line, std::string& call, size_t& open)
{
    const size_t name = line.find_first_not_of("0123456789 ");
    open = line.find('(', name);
    if (name == std::string::npos || open == std::string::npos) return false;
    call = line.substr(name, open - name);
    return !call.empty() &&
           call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// The calls on the program folder in a trace (strace -y), each changing one with its ordinal,
// from the call an injection failed on (when after is set) or from the start. A call that
// neither changes nor only looks is put in unknown: the sweep names every call it meets.
std::vector<Step> StepsOnTheDisk(const std::string& trace, const std::string& program, bool after,
                                 std::set<std::string>& unknown)
{
    // strace shows a path's bytes past ASCII as escapes: the program folder by what comes before.
    const std::string at = program.substr(
        0, size_t(std::find_if(program.begin(), program.end(), [](char c) { return c & 0x80; }) -
                  program.begin()));
    std::map<std::string, int> count;
    std::set<std::string> writing;
    std::vector<Step> steps;
    bool started = !after;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
    {
        std::string call;
        size_t open = 0;
        if (!CallOf(line, call, open)) continue;
        const int when = ++count[call];
        if (line.find("(INJECTED)") != std::string::npos)
        {
            started = true;
            continue;
        }
        // A write's bytes, and the folder the run started in, say nothing of where it writes.
        std::string where = std::regex_replace(line.substr(open), std::regex("AT_FDCWD<[^>]*>"), "AT_FDCWD");
        if (call == "write" || call == "pwrite64" || call == "writev" || call == "read" || call == "pread64")
            where = where.substr(0, where.find(", "));
        if (where.find(at) == std::string::npos) continue;
        const auto path = [](const std::string& text, size_t from)
        {
            const size_t lt = text.find('<', from), gt = text.find('>', lt);
            return lt == std::string::npos || gt == std::string::npos ? std::string()
                                                                      : text.substr(lt + 1, gt - lt - 1);
        };
        bool changes = Changing.count(call) != 0;
        if (call == "open" || call == "openat" || call == "creat")
        {
            changes =
                call == "creat" || std::regex_search(where, std::regex("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC"));
            if (changes) writing.insert(path(line, line.rfind(" = ")));
        }
        else if (call == "close")
            changes = writing.count(path(line, open)) != 0;
        else if (!changes && !Looking.count(call))
            unknown.insert(call + ": " + line);
        if (changes && started) steps.push_back({call, when, line});
    }
    return steps;
}

// The install's own words (its error, or where it stands its whole closing message), each
// sentence judged against the program folder as it was before the install and is now: the
// outcome they claim.
records::Outcome ExpectOwnSentencesHold(const Ran& ran, const std::string& program,
                                        const std::map<std::string, std::string>& before)
{
    std::string told = ran.Status == 0 ? ran.Err : "";
    if (const size_t error = ran.Err.find("Error: "); ran.Status != 0 && error != std::string::npos)
        told = ran.Err.substr(error, ran.Err.find('\n', error) - error);
    const records::Outcome own = records::OwnOutcome(told);
    for (const std::string& fault : records::Judge(told, own, ::geteuid(), program, before, Snapshot(program),
                                                   platform::RecordOf::ThisRun))
        ADD_FAILURE() << "said, and not so: " << fault << "\n" << told;
    return own;
}

// Each sentence of what a run said first (the take-back's box), judged against the program
// folder as it was before the run and is now.
void ExpectEachSentenceHolds(const Ran& ran, records::Outcome what, const std::string& program,
                             const std::map<std::string, std::string>& before)
{
    // Its first line from Brevond: strace may speak before it.
    std::string told;
    for (size_t at = 0; at < ran.Err.size() && told.empty();)
    {
        const size_t end = std::min(ran.Err.find('\n', at), ran.Err.size());
        const std::string line = ran.Err.substr(at, end - at);
        if (line.rfind("Brevond: ", 0) == 0 || line.rfind("Error: ", 0) == 0) told = line;
        at = end + 1;
    }
    for (const std::string& fault :
         records::Judge(told, what, ::geteuid(), program, before, Snapshot(program)))
        ADD_FAILURE() << "said, and not so: " << fault << "\n" << told;
}
} // namespace

TEST_F(StoppedInstall, ASignalTakesItBackOrEndsWithTheSuccessAtEveryMoment)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const auto installed = Installed();
    for (const char* signal : {"SIGINT", "SIGTERM", "SIGHUP"})
        for (const Moment& moment : Moments)
        {
            SCOPED_TRACE(std::string(signal) + " at " + moment.At);
            const Ran ran = Brevond(Package, Injected(moment.At, signal));
            if (!moment.Stands)
            {
                EXPECT_EQ(ran.Status, 1);
                EXPECT_EQ(ran.Err, "Error: " + Package + " cannot be installed: Brevond was stopped (" +
                                       signal + "); nothing was installed\n");
                EXPECT_EQ(ExpectOwnSentencesHold(ran, Program, Before), records::Outcome::TakenBack);
                EXPECT_TRUE(fs::exists(Package));
                continue;
            }
            // The install stands: it is told as it is, the stop with it, and the package is spent.
            EXPECT_EQ(ran.Status, 0) << ran.Err;
            EXPECT_EQ(ran.Err.rfind("Brevond: ScreenSet Installed!\nIt replaced these files", 0), 0u)
                << ran.Err;
            EXPECT_NE(ran.Err.find(std::string("\nBrevond was stopped (") + signal +
                                   ") once the package stood installed; it stays installed.\n"),
                      std::string::npos)
                << ran.Err;
            EXPECT_EQ(Differences(Snapshot(Program), installed), "");
            EXPECT_FALSE(fs::exists(Package));
            Restore();
        }
    // A record that cannot be removed would have the next run take a standing install back:
    // the install fails instead, and is taken back now.
    const Ran ran = Brevond(Package, "inject=unlinkat:error=EIO:when=1");
    EXPECT_EQ(ran.Status, 1);
    EXPECT_EQ(ran.Err, "Error: " + Package +
                           " cannot be installed: its record in the program folder could not be removed (" +
                           std::strerror(EIO) + "); nothing was installed\n");
    EXPECT_EQ(Differences(Snapshot(Program), Before), "");
}

TEST_F(StoppedInstall, KilledAnywhereTheNextRunTakesItBack)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    for (const Moment& moment : Moments)
    {
        SCOPED_TRACE("SIGKILL at " + moment.At);
        const Ran killed = Brevond(Package, Injected(moment.At, "SIGKILL"));
        EXPECT_EQ(killed.Status, 128 + 9);
        const auto left = Snapshot(Program);
        EXPECT_NE(Differences(left, Before), "") << "the kill left nothing to take back";

        // The next run, whatever it is given, takes the stopped install back first.
        const Ran next = Brevond(Downloads + "/Missing.kvs");
        // Killed as it wrote its record, the run had not begun: only the record's temporary is left.
        ExpectEachSentenceHolds(next,
                                moment.At == "write:when=1" ? records::Outcome::TemporaryRemoved
                                                            : records::Outcome::TakenBack,
                                Program, left);
        EXPECT_EQ(next.Status, 1);
        EXPECT_EQ(next.Err.rfind("Brevond: ", 0), 0u) << next.Err;
        EXPECT_NE(next.Err.find(moment.At == "write:when=1"
                                    ? "An install by Brevond ended while it wrote its record"
                                    : " by Brevond did not finish; it was taken back: "),
                  std::string::npos)
            << next.Err;
        EXPECT_NE(next.Err.find(".\nError: " + Downloads + "/Missing.kvs not found\n"), std::string::npos)
            << next.Err;
        EXPECT_FALSE(fs::exists(Program + "/" + platform::InstallJournalName));
        EXPECT_EQ(Differences(Snapshot(Program), Before), "");
    }

    // A plug-in killed as its library is written (write 1 is the record): its temporary
    // in the plug-ins folder goes with the next run.
    const std::string plugIn = Downloads + "/Probe.kvp";
    WriteFile(plugIn, ReadFile(TEST_PLUGIN));
    EXPECT_EQ(Brevond(plugIn, Injected("write:when=2", "SIGKILL")).Status, 128 + 9);
    EXPECT_NE(Differences(Snapshot(Program), Before), "");
    const Ran next = Brevond(Downloads + "/Missing.kvs");
    EXPECT_NE(next.Err.find("; it was taken back: 1 temporary removed. The folder is as it was before."),
              std::string::npos)
        << next.Err;
    EXPECT_EQ(Differences(Snapshot(Program), Before), "");
}

// A plug-in stopped or killed at any moment: until the install stands, the plug-ins folder
// is taken back to the library there was (or to none); from then on the new library stands,
// and no backup of the old one is left. The run writes its record (fsync 1, renameat 1, the
// folder fsync 2), the library under its temporary (fsync 3), keeps the library it replaces
// by a second name (linkat 1), writes its record again (fsync 4, renameat 2, fsync 5), puts
// the library in place (renameat 3, or renameat2 1 where there was none; fsync 6) and
// flushes (syncfs 1). A new library stands once the record goes (unlinkat 1). One that
// replaced another stands once the record says so (renameat 4); then the old library's
// backup goes (unlinkat 1), then the record (unlinkat 2).
TEST_F(StoppedInstall, APlugInStoppedAnywhereIsTakenBackOrStands)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string plugIn = Downloads + "/Probe.kvp";
    const std::string library = ReadFile(TEST_PLUGIN);
    struct PlugInMoment
    {
        std::string At;
        bool Stands = false;       // a signal Brevond catches here no longer takes the install back
        bool KilledStands = false; // nor does a kill: the step it comes before is not made
    };
    for (const bool replaces : {true, false})
    {
        const auto prepare = [&]
        {
            Restore();
            if (!replaces) fs::remove(Program + "/PlugIns/Probe.so");
            WriteFile(plugIn, library);
        };
        prepare();
        const auto before = Snapshot(Program);
        ASSERT_EQ(Brevond(plugIn).Status, 0);
        const auto installed = Snapshot(Program);
        ASSERT_EQ(ReadFile(Program + "/PlugIns/Probe.so"), library);
        ASSERT_EQ(Differences(installed, before), "+PlugIns/Probe.so ");
        std::vector<PlugInMoment> moments = {{"fsync:when=1"},    {"renameat:when=1"}, {"fsync:when=3"},
                                             {"renameat:when=2"}, {"fsync:when=5"},    {"syncfs:when=1"}};
        if (replaces)
            moments.insert(moments.end(), {{"linkat:when=1"},
                                           {"renameat:when=3"},
                                           {"renameat:when=4", true},
                                           {"unlinkat:when=1", true, true},
                                           {"unlinkat:when=2", true, true}});
        else
            moments.insert(moments.end(),
                           {{"renameat2:when=1"}, {"unlinkat:when=1", true}, {"fsync:when=7", true, true}});
        for (const PlugInMoment& moment : moments)
        {
            SCOPED_TRACE(std::string(replaces ? "replacing" : "new") + ", SIGINT at " + moment.At);
            prepare();
            const Ran ran = Brevond(plugIn, Injected(moment.At, "SIGINT"));
            if (moment.Stands)
            {
                EXPECT_EQ(ran.Status, 0) << ran.Err;
                EXPECT_EQ(ran.Err,
                          "Brevond: PlugIn Installed!\nBrevond was stopped (SIGINT) once the package "
                          "stood installed; it stays installed.\n");
                EXPECT_EQ(Differences(Snapshot(Program), installed), "");
                EXPECT_FALSE(fs::exists(plugIn));
                continue;
            }
            EXPECT_EQ(ran.Status, 1);
            EXPECT_NE(ran.Err.find("(Brevond was stopped by SIGINT); the plug-ins folder is as it was\n"),
                      std::string::npos)
                << ran.Err;
            EXPECT_EQ(ExpectOwnSentencesHold(ran, Program, before), records::Outcome::TakenBack);
            EXPECT_EQ(Differences(Snapshot(Program), before), "");
            EXPECT_TRUE(fs::exists(plugIn));
        }
        // Killed, the next run takes the install back, or, once it stood, finishes it: the
        // old library's backup, which the record still names, goes.
        for (const PlugInMoment& moment : moments)
        {
            SCOPED_TRACE(std::string(replaces ? "replacing" : "new") + ", SIGKILL at " + moment.At);
            prepare();
            EXPECT_EQ(Brevond(plugIn, Injected(moment.At, "SIGKILL")).Status, 128 + 9);
            const Ran next = Brevond(Downloads + "/Missing.kvs");
            EXPECT_EQ(Differences(Snapshot(Program), moment.KilledStands ? installed : before), "")
                << next.Err;
            EXPECT_FALSE(fs::exists(Program + "/" + platform::InstallJournalName));
            if (next.Err.find("taken back") != std::string::npos)
            {
                EXPECT_NE(next.Err.find("The folder is as it was before."), std::string::npos) << next.Err;
            }
            if (moment.KilledStands && replaces)
            {
                EXPECT_EQ(next.Err.rfind("Brevond: The install of " + plugIn +
                                             " by Brevond stood but did not finish: it stays installed",
                                         0),
                          0u)
                    << next.Err;
            }
            if (moment.KilledStands && !replaces)
            {
                EXPECT_EQ(next.Err.find("stopped"), std::string::npos) << next.Err;
            }
        }
    }
}

// While one Brevond installs, another leaves its install alone: it is refused and takes
// nothing back. The first is held (SIGSTOP) as it puts its first file in place.
TEST_F(StoppedInstall, AnInstallUnderWayIsLeftToItsOwnBrevond)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    std::vector<std::string> argv = {
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    const std::vector<std::string> traced = Traced(Injected("renameat2:when=1", "SIGSTOP"));
    argv.insert(argv.end(), traced.begin(), traced.end());
    argv.insert(argv.end(), {Sandbox::Brevond, Package});
    Started first(argv, Program);
    const std::string journal = Program + "/" + platform::InstallJournalName;
    // A minute at most, so that a run that never gets there fails instead of hanging.
    for (int look = 0;
         look < 3000 && first.Running() && ReadFile(journal).find("phase\tplacing") == std::string::npos;
         ++look)
        ::usleep(20000);
    ASSERT_TRUE(first.Running());
    const Ran second = Brevond(Downloads + "/Missing.kvs");
    EXPECT_EQ(second.Status, 1);
    EXPECT_NE(second.Err.find("another Brevond is installing"), std::string::npos) << second.Err;
    EXPECT_EQ(second.Err.find("taken back"), std::string::npos) << second.Err;
    ::kill(-first.Group(), SIGCONT);
    const Ran ran = first.Wait();
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(ReadFile(Program + "/1024.set"), "new screens");
    EXPECT_EQ(ReadFile(Program + "/Sub/B.set"), "screens B");
    EXPECT_FALSE(fs::exists(journal));
}

// A program folder the user running may not read cannot be held for an install: the install
// is refused with that reason, not as one another Brevond is making there.
TEST_F(StoppedInstall, AProgramFolderItsUserMayNotReadIsSaid)
{
    records::NobodysFolder nobodys;
    if (!nobodys.Why.empty()) GTEST_SKIP() << nobodys.Why;
    fs::copy_file(Sandbox::Brevond, nobodys.Program + "/brevond");
    const std::string package = nobodys.Home + "/Stop.kvs";
    fs::copy_file(Package, package);
    ASSERT_EQ(::chown(package.c_str(), nobodys.Uid, nobodys.Gid), 0);
    ASSERT_EQ(::chown(nobodys.Program.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(nobodys.Program.c_str(), 0711), 0);
    const Ran ran =
        Execute({"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + nobodys.Home, "setpriv",
                 "--reuid=" + std::to_string(nobodys.Uid), "--regid=" + std::to_string(nobodys.Gid),
                 "--clear-groups", nobodys.Program + "/brevond", package},
                nobodys.Home);
    EXPECT_EQ(ran.Status, 1);
    EXPECT_NE(ran.Err.find("Error: " + package + " is not installed: the program folder " + nobodys.Program +
                           " cannot be opened (" + std::strerror(EACCES) + ")\n"),
              std::string::npos)
        << ran.Err;
    EXPECT_TRUE(fs::exists(package));
}

// Whether the Brevond of a process group is held by a stop signal: stopped in the same place
// for a while, not merely between two calls the tracer looks at.
bool HeldBrevond(pid_t group)
{
    std::string last;
    int same = 0;
    for (int look = 0; look < 3000 && same < 10; ++look)
    {
        ::usleep(20000);
        std::string now;
        for (const auto& entry : fs::directory_iterator("/proc"))
        {
            const std::string stat = ReadFile(entry.path().string() + "/stat");
            const size_t close = stat.rfind(')');
            if (stat.find("(brevond)") == std::string::npos || close == std::string::npos) continue;
            char state = 0;
            int parent = 0, pgrp = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3 ||
                pgrp != group)
                continue;
            if (state == 't' || state == 'T')
                now = entry.path().string() + ReadFile(entry.path().string() + "/syscall");
        }
        same = !now.empty() && now == last ? same + 1 : 0;
        last = now;
    }
    return same >= 10;
}

// A folder moved while Brevond installs, at every step it takes on the disk (read from a trace
// of the install itself): renamed away, or swapped for a link to a folder outside. The
// folders are the program folder itself, a folder of the machine the install works in
// (Bitmaps, where a screen set replaces a picture; PlugIns) and one the install makes
// (Addons). Brevond is held (SIGSTOP) as it has made the step, the folder moved, and Brevond
// let go. Every write reaches its place from the program folder one real folder at a time,
// so nothing is written where a link leads; what Brevond says is judged sentence by sentence
// against the program folder once the folder is back: what it made in the folder moved away
// and could not take back is named, never told as gone, and the record stays for it. The
// next run, with the folder back, is judged too, and leaves the folder as it was before the
// install (or as the install left it, where it stood). Killed at a step instead, with a
// folder of the machine renamed away before the next run, the record stays while what the
// install may have made there cannot be found, and the run after the folder is back
// finishes the take-back.
namespace
{
enum class Move
{
    RenamedAway,
    SwappedForALink,
    RenamedAwayOnceKilled,
};
struct Moved
{
    const char* Name; // for ctest
    bool PlugIn;
    std::string Folder; // below the program folder; empty for the program folder itself
    Move How;
};
// A folder the install makes and that is moved away before a later run takes a killed
// install back is not swept: its record cannot tell such a folder from one the install had
// not made yet, or that an earlier take-back removed, and the take-back counts it as gone.
const Moved MovedFolders[] = {
    {"ScreenSetProgramFolderRenamedAway", false, "", Move::RenamedAway},
    {"ScreenSetProgramFolderSwappedForALink", false, "", Move::SwappedForALink},
    {"ScreenSetBitmapsRenamedAway", false, "Bitmaps", Move::RenamedAway},
    {"ScreenSetBitmapsSwappedForALink", false, "Bitmaps", Move::SwappedForALink},
    {"ScreenSetBitmapsRenamedAwayOnceKilled", false, "Bitmaps", Move::RenamedAwayOnceKilled},
    {"ScreenSetNewFolderRenamedAway", false, "Addons", Move::RenamedAway},
    {"ScreenSetNewFolderSwappedForALink", false, "Addons", Move::SwappedForALink},
    {"PlugInProgramFolderRenamedAway", true, "", Move::RenamedAway},
    {"PlugInProgramFolderSwappedForALink", true, "", Move::SwappedForALink},
    {"PlugInsRenamedAway", true, "PlugIns", Move::RenamedAway},
    {"PlugInsSwappedForALink", true, "PlugIns", Move::SwappedForALink},
    {"PlugInsRenamedAwayOnceKilled", true, "PlugIns", Move::RenamedAwayOnceKilled},
};

// What the take-back of a stopped install said it came to, from its text (empty: there was
// none to take back).
records::Outcome StoppedOutcome(const std::string& text)
{
    if (text.find(" by Brevond ") == std::string::npos) return records::Outcome::None;
    if (text.find("ended while it wrote its record") != std::string::npos)
        return records::Outcome::TemporaryRemoved;
    if (text.find(" stood but did not finish") != std::string::npos)
        return text.find(" stays, and Brevond installs nothing") != std::string::npos
                   ? records::Outcome::StoodInPart
                   : records::Outcome::Stood;
    if (text.find(" could not be taken back whole") != std::string::npos)
        return records::Outcome::TakenBackInPart;
    return records::Outcome::TakenBack;
}

// A case is shown by its name.
void PrintTo(const Moved& moved, std::ostream* out)
{
    *out << moved.Name;
}

class FolderMoved : public StoppedInstall, public ::testing::WithParamInterface<Moved>
{
};
} // namespace

TEST_P(FolderMoved, AtEveryStepWhatItMadeThereIsNamedUntilItIsTakenBack)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const Moved& c = GetParam();
    const std::string plugIn = Downloads + "/Probe.kvp";
    const std::string package = c.PlugIn ? plugIn : Package;
    const std::string library = ReadFile(TEST_PLUGIN);
    const std::string folder = c.Folder.empty() ? Program : Program + "/" + c.Folder;
    const std::string outside = Root + "/outside", away = Root + "/away";
    const auto prepare = [&]
    {
        Restore();
        WriteFile(plugIn, library);
        fs::remove_all(outside);
        fs::remove_all(away);
        fs::create_directories(outside);
        WriteFile(outside + "/kept elsewhere.txt", "another folder's");
    };
    prepare();
    // The new folder, there once the install made it, is in the way of nothing before.
    const std::string trace = Root + "/trace";
    ASSERT_EQ(UnderStrace({package}, {}, trace).Status, 0);
    const auto installed = Snapshot(Program);
    std::set<std::string> unknown;
    const std::vector<Step> steps = StepsOnTheDisk(ReadFile(trace), Program, false, unknown);
    ASSERT_GT(steps.size(), 10u);
    const auto moveBack = [&]
    {
        if (fs::is_symlink(folder)) fs::remove(folder);
        if (!fs::exists(away)) return;
        // Nothing was made anew where the folder was.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << "made anew while it was away: " << folder;
        fs::remove_all(folder);
        fs::rename(away, folder);
    };
    // The sanitizer's pass takes every fourth step, within its time.
    for (size_t i = 0; i < steps.size(); i += testing_support::SanitizedBuild ? 4 : 1)
    {
        const Step& step = steps[i];
        const std::string at = step.Call + ":when=" + std::to_string(step.When);
        SCOPED_TRACE(c.Folder + " moved after " + at + ": " + step.Line);
        prepare();
        const auto before = Snapshot(Program);
        const auto elsewhere = Snapshot(outside);
        const auto moveAway = [&]
        {
            // The install makes the new folder on its way: before it did, there is none to move.
            if (!fs::exists(folder)) return false;
            fs::rename(folder, away);
            if (c.How == Move::SwappedForALink) fs::create_directory_symlink(outside, folder);
            return true;
        };

        if (c.How == Move::RenamedAwayOnceKilled)
        {
            const Ran killed = Brevond(package, Injected(at, "SIGKILL"));
            EXPECT_EQ(killed.Status, 128 + 9) << killed.Err;
            ASSERT_TRUE(moveAway());
            const auto left = Snapshot(Program), movedAway = Snapshot(away);
            const Ran next = Run({});
            const records::Outcome what = StoppedOutcome(next.Err);
            ExpectEachSentenceHolds(next, what, Program, left);
            // The record names what the install may have made in the folder: it stays, and the
            // folder is never said to be as it was.
            if (what != records::Outcome::None && what != records::Outcome::TemporaryRemoved)
            {
                EXPECT_TRUE(what == records::Outcome::TakenBackInPart ||
                            what == records::Outcome::StoodInPart)
                    << next.Err;
                EXPECT_NE(
                    next.Err.find("; the folder " + c.Folder + ", where the install worked, cannot be found"),
                    std::string::npos)
                    << next.Err;
                EXPECT_TRUE(fs::exists(Program + "/" + platform::InstallJournalName));
            }
            // Nothing is taken from the folder where it went.
            EXPECT_EQ(Snapshot(away), movedAway);
            moveBack();
            const auto back = Snapshot(Program);
            const Ran last = Run({});
            const bool stood = what == records::Outcome::Stood || what == records::Outcome::StoodInPart ||
                               (what == records::Outcome::None && Differences(back, before) != "");
            if (what == records::Outcome::TakenBackInPart || what == records::Outcome::StoodInPart)
                ExpectEachSentenceHolds(last, stood ? records::Outcome::Stood : records::Outcome::TakenBack,
                                        Program, back);
            EXPECT_EQ(Differences(Snapshot(Program), stood ? installed : before), "") << next.Err << "\n"
                                                                                      << last.Err;
            continue;
        }

        std::vector<std::string> argv = {
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        const std::vector<std::string> traced = Traced(Injected(at, "SIGSTOP"));
        argv.insert(argv.end(), traced.begin(), traced.end());
        argv.insert(argv.end(), {Sandbox::Brevond, package});
        Started run(argv, Program);
        ASSERT_TRUE(HeldBrevond(run.Group()));
        const bool moved = moveAway();
        ::kill(-run.Group(), SIGCONT);
        const Ran ran = run.Wait();
        EXPECT_TRUE(ran.Status == 0 || ran.Status == 1) << ran.Err;
        // Nothing is written where the link leads.
        EXPECT_EQ(Snapshot(outside), elsewhere);
        if (moved && c.How == Move::SwappedForALink && ran.Status == 1 && !c.Folder.empty())
        {
            EXPECT_NE(ran.Err.find("its way passes " + c.Folder + ", a symbolic link"), std::string::npos)
                << ran.Err;
        }
        moveBack();
        // With the folder back, each sentence holds of the program folder.
        const records::Outcome own = ExpectOwnSentencesHold(ran, Program, before);
        const bool stands = ran.Status == 0;
        if (own == records::Outcome::Stood)
        {
            EXPECT_EQ(Differences(Snapshot(Program), installed), "") << ran.Err;
        }
        EXPECT_EQ(fs::exists(package), !stands);

        const auto left = Snapshot(Program);
        const Ran next = Run({});
        const bool found = next.Err.find(" by Brevond ") != std::string::npos;
        if (own == records::Outcome::TakenBack || own == records::Outcome::Stood)
            EXPECT_FALSE(found) << next.Err;
        else
        {
            EXPECT_TRUE(found) << ran.Err << "\n" << next.Err;
            ExpectEachSentenceHolds(next, stands ? records::Outcome::Stood : records::Outcome::TakenBack,
                                    Program, left);
        }
        EXPECT_EQ(Differences(Snapshot(Program), stands ? installed : before), "") << ran.Err << "\n"
                                                                                   << next.Err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, FolderMoved, ::testing::ValuesIn(MovedFolders),
                         [](const auto& info) { return std::string(info.param.Name); });

// A backup whose mark cannot be taken once it is made (its look fails) is removed again and
// the install fails, so that no backup stands that the record cannot show to be the run's;
// where it cannot be removed either, it is named until the next run removes it. A plug-in's
// old library and a screen set's replaced file alike; each text is judged against the folder,
// and the next run leaves it as it was before the install.
TEST_F(StoppedInstall, ABackupWhoseMarkCannotBeTakenIsUndone)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string plugIn = Downloads + "/Probe.kvp";
    for (const bool screenSet : {false, true})
        for (const bool undone : {true, false})
        {
            // The backup's name as the install looks at it in its own folder (strace keeps to
            // the name as a call gives it): the look fails, then, where asked, its removal.
            const std::string backup = screenSet ? "1024.set.bak" : "Probe.so.bak";
            SCOPED_TRACE(backup + (undone ? "" : ", which cannot be removed either"));
            Restore();
            if (screenSet) fs::remove(Program + "/1024.set.bak");
            WriteFile(plugIn, ReadFile(TEST_PLUGIN));
            const auto before = Snapshot(Program);
            std::vector<std::string> injects = {"inject=newfstatat:error=EIO:when=1"};
            if (!undone) injects.push_back("inject=unlinkat:error=EBUSY");
            const Ran ran = UnderStrace({screenSet ? Package : plugIn}, injects, "", {backup});
            EXPECT_EQ(ran.Status, 1) << ran.Err;
            EXPECT_NE(ran.Err.find("its backup " + std::string(screenSet ? "" : "PlugIns/") + backup +
                                   " could not be examined once made (" + std::strerror(EIO) + ")"),
                      std::string::npos)
                << ran.Err;
            const records::Outcome own = ExpectOwnSentencesHold(ran, Program, before);
            EXPECT_EQ(own, undone ? records::Outcome::TakenBack : records::Outcome::TakenBackInPart)
                << ran.Err;
            const auto left = Snapshot(Program);
            const Ran next = Run({});
            if (!undone) ExpectEachSentenceHolds(next, records::Outcome::TakenBack, Program, left);
            EXPECT_EQ(Differences(Snapshot(Program), before), "") << ran.Err << "\n" << next.Err;
        }
}

// A package Brevond cannot examine, open or read, at every call it makes on the package (read
// from a trace of the install itself), each failing in turn as the system fails it: a right
// refused, no descriptor left, a disk's error. Every failure is said with the package's path
// and what Brevond was doing, and none is taken for a verdict on the package's bytes: the
// program folder is as it was and the package stays. Where only the spent package's removal
// fails, the install stands and the package is named as left. A good plug-in under a limit
// of seven descriptors installs, or is refused for what Brevond could not do, never as built
// for another kind of machine.
TEST_F(StoppedInstall, APackageThatCannotBeReadIsNamedAndNeverJudged)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string plugIn = Downloads + "/Probe.kvp";
    const std::string library = ReadFile(TEST_PLUGIN);
    const char* const verdicts[] = {" is not a plug-in",
                                    " is not a Corvane plug-in",
                                    " is damaged",
                                    "another kind of machine",
                                    " is not a regular file",
                                    " is a folder",
                                    " not found",
                                    " is not a package",
                                    " changed while it"};
    for (const std::string& package : {Package, plugIn})
    {
        SCOPED_TRACE(package);
        const auto prepare = [&]
        {
            Restore();
            WriteFile(plugIn, library);
        };
        prepare();
        const auto before = Snapshot(Program);
        const std::string trace = Root + "/trace";
        ASSERT_EQ(UnderStrace({package}, {}, trace, {package}).Status, 0);
        const auto installed = Snapshot(Program);
        // Each call on the package with its ordinal among the calls of its name.
        std::vector<Step> steps;
        std::map<std::string, int> count;
        std::istringstream lines(ReadFile(trace));
        for (std::string line; std::getline(lines, line);)
        {
            std::string call;
            size_t open = 0;
            if (CallOf(line, call, open)) steps.push_back({call, ++count[call], line});
        }
        ASSERT_GT(steps.size(), 5u);
        for (const Step& step : steps)
            for (const char* error :
                 step.Call.rfind("open", 0) == 0 ? std::vector<const char*>{"EACCES", "EMFILE"}
                 : step.Call.find("stat") != std::string::npos || step.Call.rfind("access", 0) == 0
                     ? std::vector<const char*>{"EACCES"}
                     : std::vector<const char*>{"EIO"})
            {
                SCOPED_TRACE(step.Call + ":when=" + std::to_string(step.When) + " fails with " + error +
                             ": " + step.Line);
                prepare();
                const Ran ran = UnderStrace(
                    {package},
                    {"inject=" + step.Call + ":error=" + error + ":when=" + std::to_string(step.When)}, "",
                    {package});
                if (ran.Status == 0)
                {
                    // Installed; a package left where it was is named as left, but where the look
                    // before its removal failed: a file whose attributes cannot be read is kept,
                    // as one the operator keeps.
                    EXPECT_EQ(Differences(Snapshot(Program), installed), "") << ran.Err;
                    if (fs::exists(package) && step.Call.find("stat") == std::string::npos)
                    {
                        EXPECT_NE(ran.Err.find("Brevond: " + package +
                                               " stays installed, but the package could not be removed ("),
                                  std::string::npos)
                            << ran.Err;
                    }
                    continue;
                }
                EXPECT_EQ(ran.Status, 1) << ran.Err;
                const size_t at = ran.Err.find("Error: ");
                ASSERT_NE(at, std::string::npos) << ran.Err;
                const std::string told = ran.Err.substr(at, ran.Err.find('\n', at) - at);
                EXPECT_EQ(told.rfind("Error: " + package + " ", 0), 0u) << told;
                EXPECT_NE(told.find(std::string("(") + std::strerror(step.Call.rfind("open", 0) == 0 &&
                                                                             std::string(error) == "EMFILE"
                                                                         ? EMFILE
                                                                     : std::string(error) == "EACCES" ? EACCES
                                                                                                      : EIO)),
                          std::string::npos)
                    << told;
                for (const char* verdict : verdicts)
                    EXPECT_EQ(told.find(verdict), std::string::npos) << told;
                EXPECT_EQ(Differences(Snapshot(Program), before), "") << told;
                EXPECT_TRUE(fs::exists(package));
            }
    }

    // Under the sanitizers the runtime itself needs descriptors: it opens a pipe to learn
    // whether memory can be read before it checks an object's type, and with none left it
    // reports every such call. The plain pass runs Brevond at these limits.
    if (testing_support::SanitizedBuild) return;
    // Seven descriptors: the three standard ones, and four for the program folder, its record,
    // the package and the library under way.
    for (const int most : {7, 6, 5})
    {
        SCOPED_TRACE(std::to_string(most) + " descriptors");
        Restore();
        WriteFile(plugIn, library);
        const auto before = Snapshot(Program);
        const Ran ran = Execute({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                 "prlimit", "--nofile=" + std::to_string(most), Sandbox::Brevond, plugIn},
                                Program);
        EXPECT_EQ(ran.Err.find("another kind of machine"), std::string::npos) << ran.Err;
        if (ran.Status == 0)
        {
            EXPECT_EQ(ReadFile(Program + "/PlugIns/Probe.so"), library);
            continue;
        }
        EXPECT_EQ(ran.Status, 1) << ran.Err;
        EXPECT_NE(ran.Err.find("Error: " + plugIn + " "), std::string::npos) << ran.Err;
        EXPECT_NE(ran.Err.find(std::strerror(EMFILE)), std::string::npos) << ran.Err;
        EXPECT_EQ(Differences(Snapshot(Program), before), "") << ran.Err;
    }
}

// Whatever it is started for, Brevond first takes back an install a run killed left half
// done, and says so: registering the package types, serving the automation object (here
// without a session bus, which it then says), given two packages or no package at all.
TEST_F(StoppedInstall, EveryRunTakesAStoppedInstallBackFirst)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const struct
    {
        std::vector<std::string> Args;
        int Status;
        std::string Then; // what the run says after the take-back
    } runs[] = {
        {{}, 0, ""},
        {{"-Automation"}, 1, "Brevond: no session bus to serve the automation object on"},
        {{Package, Package}, 1, "Error: Brevond installs one package at a time"},
        {{Downloads + "/notes.txt"},
         1,
         "Error: " + Downloads + "/notes.txt is not a package Brevond installs"},
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.Args.empty() ? "no arguments" : run.Args.front());
        // Killed between two files put in place: new files and a new folder stand.
        ASSERT_EQ(Brevond(Package, Injected("renameat2:when=2", "SIGKILL")).Status, 128 + 9);
        const auto killed = Snapshot(Program);
        ASSERT_NE(Differences(killed, Before), "");
        const Ran ran = Run(run.Args);
        EXPECT_EQ(ran.Status, run.Status) << ran.Err;
        ExpectEachSentenceHolds(ran, records::Outcome::TakenBack, Program, killed);
        EXPECT_EQ(ran.Err.rfind("Brevond: The install of " + Package +
                                    " by Brevond did not finish; it was taken back: ",
                                0),
                  0u)
            << ran.Err;
        EXPECT_NE(ran.Err.find(". The folder is as it was before.\n" + run.Then), std::string::npos)
            << ran.Err;
        EXPECT_EQ(Differences(Snapshot(Program), Before), "");
    }
}

// A take-back that cannot put everything back names each thing that stands, every folder
// among them, never says the folder is as it was, and keeps its record: the next run,
// whatever it is started for, tries again and finishes once the way is clear.
TEST_F(StoppedInstall, WhatCannotBePutBackIsNamed)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string busy = std::strerror(EBUSY), notEmpty = std::strerror(ENOTEMPTY);
    const struct
    {
        const char* Case;
        std::string KilledAt;                           // where the install is killed
        std::function<void(const std::string&)> Meddle; // what another program does next
        std::vector<std::string> Args;                  // the next run
        std::string Inject;                             // what fails in that run
        std::vector<std::string> Named;
        std::function<void(const std::string&)> Clear; // the way made clear
    } cases[] = {
        // Killed as the first file it replaces is put in place (A.set, Sub/B.set stand
        // already); another program puts a folder with a file in it where A.set stood.
        {"a folder where a file put in place stood",
         "renameat:when=3",
         [](const std::string& program)
         {
             fs::remove(program + "/A.set");
             WriteFile(program + "/A.set/kept", "another program's");
         },
         {Package},
         "",
         {"A.set (not the file the install put there; left as it stands)"},
         [](const std::string& program) { fs::remove_all(program + "/A.set"); }},
        // Killed once both files it replaces are in place; another program writes one of them
        // anew. That file is not the install's to take away: its old bytes stay in the backup.
        {"a file put in place written anew since",
         "renameat2:when=3",
         [](const std::string& program) { WriteFile(program + "/1024.set", "edited on the machine since"); },
         {},
         "",
         {"1024.set (not the file the install put there; left as it stands; its old bytes are in "
          "1024.set.bak)"},
         [](const std::string& program) { fs::remove(program + "/1024.set"); }},
        // Killed as it keeps the first file it replaces, every temporary written (a moment the
        // sanitizer's own writes do not shift); another program puts a file into a new folder.
        {"a new folder that holds another program's file",
         "linkat:when=1",
         [](const std::string& program)
         { WriteFile(program + "/Addons/Probing/notes.txt", "another program's"); },
         {},
         "",
         {"Addons/Probing (a new folder, which could not be removed: " + notEmpty + ")",
          "Addons (a new folder, which could not be removed: " + notEmpty + ")"},
         [](const std::string& program) { fs::remove(program + "/Addons/Probing/notes.txt"); }},
        // No removal succeeds (a folder in use is busy): the six temporaries and the empty
        // new folders are all named.
        {"nothing can be removed",
         "linkat:when=1",
         [](const std::string&) {},
         {},
         "inject=unlinkat:error=EBUSY",
         {"Sub (a new folder, which could not be removed: " + busy + ")",
          "Addons/Probing/Deep (a new folder, which could not be removed: " + busy + ")",
          "Addons/Probing (a new folder, which could not be removed: " + busy + ")",
          "Addons (a new folder, which could not be removed: " + busy + ")", ".A.set.", "Sub/.B.set.",
          ".1024.set.", "Bitmaps/.Jog.bmp.", "Addons/Probing/Deep/.Probing.set.",
          "Addons/Probing/.Init.m1s."},
         [](const std::string&) {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        ASSERT_EQ(Brevond(Package, Injected(c.KilledAt, "SIGKILL")).Status, 128 + 9);
        c.Meddle(Program);

        const auto meddled = Snapshot(Program);
        const Ran blocked = Run(c.Args, c.Inject);
        EXPECT_EQ(blocked.Status, 1);
        ExpectEachSentenceHolds(blocked, records::Outcome::TakenBackInPart, Program, meddled);
        for (const std::string& named : c.Named)
            EXPECT_NE(blocked.Err.find(named), std::string::npos) << named << "\n" << blocked.Err;
        EXPECT_EQ(blocked.Err.find("The folder is as it was before"), std::string::npos) << blocked.Err;
        if (!c.Args.empty())
        {
            EXPECT_NE(blocked.Err.find(Package + " is not installed until it is."), std::string::npos)
                << blocked.Err;
        }
        EXPECT_TRUE(fs::exists(Program + "/" + platform::InstallJournalName));

        c.Clear(Program);
        const auto clear = Snapshot(Program);
        const Ran cleared = Run({});
        EXPECT_EQ(cleared.Status, 0) << cleared.Err;
        ExpectEachSentenceHolds(cleared, records::Outcome::TakenBack, Program, clear);
        EXPECT_NE(cleared.Err.find("The folder is as it was before."), std::string::npos) << cleared.Err;
        EXPECT_EQ(Differences(Snapshot(Program), Before), "");
    }
}

// A take-back that puts the folder back but cannot remove the record says so, naming the
// record and what to do: a killed install's, made by the next run, and a failing install's
// own (its record's second writing fails). The record stays, and the run after it finds
// nothing left but the record, and says so.
TEST_F(StoppedInstall, ARecordThatCannotBeRemovedIsSaid)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string record = Program + "/" + platform::InstallJournalName;
    const std::string notRemoved = "Its record " + record + " could not be removed (" + std::strerror(EIO) +
                                   "): remove it by hand; else Brevond's next run, or Corvane's next start, "
                                   "removes it.\n";
    for (const bool killed : {true, false})
    {
        SCOPED_TRACE(killed ? "a killed install's take-back" : "a failing install's own take-back");
        Restore();
        if (killed) ASSERT_EQ(Brevond(Package, Injected("renameat2:when=2", "SIGKILL")).Status, 128 + 9);
        const auto before = Snapshot(Program);
        // Only the record's renaming and removal are failed: both go by its name, and its
        // temporary's, in the program folder. The second renaming into place fails; its temporary
        // goes (unlinkat 1), and the record's removal fails (unlinkat 2).
        const std::string temporary = std::string(platform::InstallJournalName) + ".new";
        const Ran ran = UnderStrace(killed ? std::vector<std::string>{} : std::vector<std::string>{Package},
                                    killed ? std::vector<std::string>{"inject=unlinkat:error=EIO"}
                                           : std::vector<std::string>{"inject=renameat:error=EIO:when=2",
                                                                      "inject=unlinkat:error=EIO:when=2"},
                                    "", {platform::InstallJournalName, temporary});
        // Taken back whole, the killed install no longer stands in the way of what Brevond was run for.
        EXPECT_EQ(ran.Status, killed ? 0 : 1) << ran.Err;
        if (killed)
        {
            ExpectEachSentenceHolds(ran, records::Outcome::RecordLeft, Program, before);
            EXPECT_NE(ran.Err.find(". The folder is as it was before. " + notRemoved), std::string::npos)
                << ran.Err;
        }
        else
        {
            const std::string told = ran.Err.substr(ran.Err.find("Error: "));
            EXPECT_EQ(told,
                      "Error: " + Package +
                          " cannot be installed: its record in the program folder could not be written (" +
                          std::strerror(EIO) + "); nothing was installed. " + notRemoved);
            for (const std::string& fault :
                 records::Judge(told, records::Outcome::RecordLeft, ::geteuid(), Program, before,
                                Snapshot(Program), platform::RecordOf::ThisRun))
                ADD_FAILURE() << "said, and not so: " << fault << "\n" << told;
        }
        EXPECT_TRUE(fs::exists(record));
        const auto left = Snapshot(Program);
        const Ran next = Run({});
        ExpectEachSentenceHolds(next, records::Outcome::TakenBack, Program, left);
        EXPECT_NE(
            next.Err.find("The install of " + Package +
                          " by Brevond did not finish; nothing of it was left to take back but its record. "
                          "The folder is as it was before.\n"),
            std::string::npos)
            << next.Err;
        EXPECT_EQ(Differences(Snapshot(Program), Before), "");
    }
}

// Every step an install takes on the disk fails in turn, as a full disk, a disk's error or a
// refused removal fails it; the steps are read from a trace of the install itself, so that a
// step added later is swept too, and a call on the program folder that neither changes the
// disk nor only looks fails the sweep until it is named. The install's own message says what
// became of the program folder, each sentence judged against the folder as it was before the
// install: taken back whole ("nothing was installed"), with the record's path and what to do
// where the record could not be removed; or what stands, with the record the next run works
// from; a plug-in that stands but could not remove its old library's backup, or its record,
// says so with its success. The next run says what it finds, each sentence judged, and the
// folder is then as it was before the install (or as the install left it, where it stood).
// Then each step of the take-back that follows a failure fails in turn as well.
TEST_F(StoppedInstall, EveryStepOnTheDiskFailsInTurnAndEachTextHolds)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string plugIn = Downloads + "/Probe.kvp";
    const std::string library = ReadFile(TEST_PLUGIN);
    const struct
    {
        const char* Case;
        std::string Package;
        bool NewLibrary; // a plug-in where the machine had none
        // A failure late in the install, whose call no step of the take-back makes: it places
        // the last new file (the screen set's, the new library), or, empty here, writes the
        // record that says a plug-in stands (its last write, read from the trace).
        std::string Fails;
    } cases[] = {
        {"a screen set", Package, false, "renameat2:error=EIO:when=4"},
        {"a plug-in replacing a library", plugIn, false, ""},
        {"a new plug-in", plugIn, true, "renameat2:error=EIO:when=1"},
    };
    std::set<std::string> unknown;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        const auto prepare = [&]
        {
            Restore();
            WriteFile(plugIn, library);
            if (c.NewLibrary) fs::remove(Program + "/PlugIns/Probe.so");
        };
        prepare();
        const auto before = Snapshot(Program);
        const std::string trace = Root + "/trace";
        ASSERT_EQ(UnderStrace({c.Package}, {}, trace).Status, 0);
        const auto installed = Snapshot(Program);
        const std::vector<Step> steps = StepsOnTheDisk(ReadFile(trace), Program, false, unknown);
        std::string fails = c.Fails;
        for (const Step& step : steps)
            if (c.Fails.empty() && step.Call == "write" &&
                step.Line.find(std::string(platform::InstallJournalName) + ".new>") != std::string::npos)
                fails = "write:error=ENOSPC:when=" + std::to_string(step.When);
        ASSERT_FALSE(fails.empty());
        prepare();
        ASSERT_EQ(UnderStrace({c.Package}, {"inject=" + fails}, trace).Status, 1);
        const std::vector<Step> takeBack = StepsOnTheDisk(ReadFile(trace), Program, true, unknown);
        EXPECT_GT(steps.size(), 10u);
        EXPECT_GT(takeBack.size(), 2u);

        // The run with the injections given, its words and the next run's judged.
        const auto failing = [&](const std::vector<std::string>& injects, const Step& step)
        {
            SCOPED_TRACE(step.Call + ":when=" + std::to_string(step.When) + " fails: " + step.Line);
            prepare();
            const Ran ran = UnderStrace({c.Package}, injects);
            const auto left = Snapshot(Program);
            const bool stands = ran.Status == 0;
            EXPECT_TRUE(stands || ran.Status == 1) << ran.Err;
            const records::Outcome own = ExpectOwnSentencesHold(ran, Program, before);
            if (own == records::Outcome::Stood) EXPECT_EQ(Differences(left, installed), "") << ran.Err;

            const Ran next = Run({});
            const bool found = next.Err.find(" by Brevond ") != std::string::npos;
            if (own == records::Outcome::TakenBack || own == records::Outcome::Stood)
                EXPECT_FALSE(found) << next.Err;
            else
            {
                EXPECT_TRUE(found) << next.Err;
                ExpectEachSentenceHolds(next, stands ? records::Outcome::Stood : records::Outcome::TakenBack,
                                        Program, left);
            }
            if (own == records::Outcome::RecordLeft)
                EXPECT_NE(next.Err.find(stands ? "nothing of it was left to finish but its record"
                                               : "nothing of it was left to take back but its record"),
                          std::string::npos)
                    << next.Err;
            EXPECT_EQ(Differences(Snapshot(Program), stands ? installed : before), "") << ran.Err << "\n"
                                                                                       << next.Err;
        };
        const auto injected = [](const Step& step, const char* error)
        { return "inject=" + step.Call + ":error=" + error + ":when=" + std::to_string(step.When); };
        for (const Step& step : steps)
            failing({injected(step, step.Call == "write" ? "ENOSPC" : "EIO")}, step);
        for (const Step& step : takeBack)
        {
            if (fails.rfind(step.Call + ":", 0) == 0)
            {
                ADD_FAILURE() << "the take-back makes the call its failure is injected at: " << step.Line;
                continue;
            }
            failing({"inject=" + fails, injected(step, step.Call.rfind("unlink", 0) == 0 ? "EBUSY" : "EIO")},
                    step);
        }
    }
    for (const std::string& call : unknown)
        ADD_FAILURE() << "a call on the program folder the sweep neither fails nor names as one that only "
                         "looks: "
                      << call;
}

// A take-back that leaves many things standing names the first few with their count and
// says where the whole list is: a file in the program folder, gone once all is back.
TEST_F(StoppedInstall, ALongListIsCountedAndWrittenWhole)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    std::vector<ArchiveMember> members;
    for (const char* set : {"A", "B", "C"})
        for (int i = 0; i < 12; ++i)
            members.push_back({std::string("Skins/") + set + "/Pic" + std::to_string(i) + ".bmp", "BM"});
    const std::string package = Downloads + "/Skins.kvs";
    WriteArchive(package, members);
    // Killed as it puts the first file in place: 36 temporaries in 4 new folders stand,
    // and no removal succeeds.
    ASSERT_EQ(Brevond(package, Injected("renameat2:when=1", "SIGKILL")).Status, 128 + 9);
    const auto killed = Snapshot(Program);
    const Ran ran = Run({}, "inject=unlinkat:error=EBUSY");
    EXPECT_EQ(ran.Status, 1);
    ExpectEachSentenceHolds(ran, records::Outcome::TakenBackInPart, Program, killed);
    const std::string list = Program + "/" + platform::TakeBackListName;
    EXPECT_NE(ran.Err.find("; 40 things stand as they should not, the first 10 of them: "), std::string::npos)
        << ran.Err;
    EXPECT_NE(ran.Err.find("; the whole list is in " + list + ". Its record "), std::string::npos) << ran.Err;
    EXPECT_LT(ran.Err.size(), 3000u) << ran.Err;
    const std::string whole = ReadFile(list);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 41) << whole;
    for (const char* folder : {"Skins/A", "Skins/B", "Skins/C", "Skins"})
        EXPECT_NE(whole.find(std::string("\n") + folder +
                             " (a new folder, which could not be removed: " + std::strerror(EBUSY) + ")\n"),
                  std::string::npos)
            << folder;

    const auto blocked = Snapshot(Program);
    const Ran cleared = Run({});
    ExpectEachSentenceHolds(cleared, records::Outcome::TakenBack, Program, blocked);
    EXPECT_NE(cleared.Err.find("36 temporaries and 4 new folders removed. The folder is as it was before."),
              std::string::npos)
        << cleared.Err;
    EXPECT_EQ(Differences(Snapshot(Program), Before), "");
}

// A plug-in that stood with the old library's backup left: killed as the backup was about to
// go, or its own run unable to remove it, which then says so with its success, naming the
// backup and the record that stays. A next run that cannot remove the backup says the plug-in
// stays installed, names the backup and keeps the record; the run after it finishes. Each
// text is judged against the folder.
TEST_F(StoppedInstall, AStandingPlugInsBackupThatCannotGoIsNamed)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    const std::string plugIn = Downloads + "/Probe.kvp";
    const std::string busy = std::strerror(EBUSY);
    const std::string stays = "(the backup of the library replaced, which could not be removed: " + busy +
                              "). Its record " + Program + "/" + platform::InstallJournalName + " stays";
    for (const bool killed : {true, false})
    {
        SCOPED_TRACE(killed ? "killed as the backup was to go" : "the backup's removal refused");
        Restore();
        WriteFile(plugIn, ReadFile(TEST_PLUGIN));
        const auto before = Snapshot(Program);
        const Ran ran = Brevond(plugIn, killed ? Injected("unlinkat:when=1", "SIGKILL")
                                               : "inject=unlinkat:error=EBUSY:when=1");
        const auto left = Snapshot(Program);
        ASSERT_EQ(left.count("PlugIns/Probe.so.bak"), 1u);
        if (!killed)
        {
            // Installed, and told where it is read: the backup and the record are named.
            EXPECT_EQ(ran.Status, 0) << ran.Err;
            EXPECT_EQ(
                ran.Err.rfind("Brevond: PlugIn Installed!\nIt stands, but what it no longer needs could not "
                              "all be removed; these stand as they should not: PlugIns/Probe.so.bak " +
                                  stays + ", and Brevond installs nothing until it goes: ",
                              0),
                0u)
                << ran.Err;
            for (const std::string& fault :
                 records::Judge(ran.Err, records::Outcome::StoodInPart, ::geteuid(), Program, before, left,
                                platform::RecordOf::ThisRun))
                ADD_FAILURE() << "said, and not so: " << fault << "\n" << ran.Err;
            EXPECT_FALSE(fs::exists(plugIn));
        }
        else
            EXPECT_EQ(ran.Status, 128 + 9);

        const Ran blocked = Run({}, "inject=unlinkat:error=EBUSY");
        EXPECT_EQ(blocked.Status, 1);
        EXPECT_NE(blocked.Err.find("The install of " + plugIn +
                                   " by Brevond stood but did not finish: it stays installed; these stand as "
                                   "they should not: PlugIns/Probe.so.bak " +
                                   stays),
                  std::string::npos)
            << blocked.Err;
        ExpectEachSentenceHolds(blocked, records::Outcome::StoodInPart, Program, left);

        const auto still = Snapshot(Program);
        const Ran cleared = Run({});
        EXPECT_EQ(cleared.Status, 0) << cleared.Err;
        ExpectEachSentenceHolds(cleared, records::Outcome::Stood, Program, still);
        EXPECT_NE(
            cleared.Err.find(" by Brevond stood but did not finish: it stays installed; the backup of the "
                             "library it replaced was removed.\n"),
            std::string::npos)
            << cleared.Err;
        EXPECT_EQ(ReadFile(Program + "/PlugIns/Probe.so"), ReadFile(TEST_PLUGIN));
        EXPECT_FALSE(fs::exists(Program + "/PlugIns/Probe.so.bak"));
        EXPECT_FALSE(fs::exists(Program + "/" + platform::InstallJournalName));
    }
}

// On a disk mounted read-only the take-back changes nothing and says so, and what to do; once
// the disk takes changes again, the next run takes the install back. Run in a mount space of
// its own, where the program folder is bound read-only onto itself.
TEST_F(StoppedInstall, ADiskMountedReadOnlyIsSaid)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a folder read-only takes root";
    ASSERT_EQ(Brevond(Package, Injected("renameat2:when=2", "SIGKILL")).Status, 128 + 9);
    const auto killed = Snapshot(Program);
    const Ran ran =
        Execute({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                 "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec env -u "
                 "DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$0/brevond\"",
                 Program},
                Program);
    if (ran.Err.find("Brevond: ") == std::string::npos)
        GTEST_SKIP() << "this system lets no folder be mounted read-only here: " << ran.Err;
    EXPECT_EQ(ran.Status, 1);
    EXPECT_NE(ran.Err.find("is not taken back yet: the program folder " + Program +
                           " lies on a disk mounted read-only (" + std::strerror(EROFS) + ")"),
              std::string::npos)
        << ran.Err;
    EXPECT_NE(
        ran.Err.find("Mount it writable, and Brevond's next run, or Corvane's next start, will take the "
                     "install back. Nothing was removed.\n"),
        std::string::npos)
        << ran.Err;
    ExpectEachSentenceHolds(ran, records::Outcome::Barred, Program, killed);

    const Ran next = Run({});
    EXPECT_EQ(next.Status, 0) << next.Err;
    ExpectEachSentenceHolds(next, records::Outcome::TakenBack, Program, killed);
    EXPECT_EQ(Differences(Snapshot(Program), Before), "");
}

// Every outcome a stopped install's take-back can come to, each with words of its own, is
// swept: by a record of the cases (with root's rights or without them), or by a test named
// here that makes a step fail. One added later fails here until it is swept or named.
TEST(StoppedInstallOutcomes, EachIsSweptOrNamed)
{
    using records::Outcome;
    const std::map<Outcome, std::string> named = {
        {Outcome::None, "no record, nor its temporary: nothing is said (every run in a clean folder)"},
        {Outcome::RecordLeft, "StoppedInstall.ARecordThatCannotBeRemovedIsSaid: the record's removal fails"},
        {Outcome::StoodInPart, "StoppedInstall.AStandingPlugInsBackupThatCannotGoIsNamed: the old library's "
                               "backup's removal fails"},
    };
    for (int o = 0; o < int(Outcome::Count); ++o)
    {
        const Outcome what = Outcome(o);
        const bool swept =
            std::any_of(records::Cases().begin(), records::Cases().end(),
                        [&](const records::Case& c) {
                            return c.AsRoot.What == what || (c.Unprivileged && c.Unprivileged->What == what);
                        });
        EXPECT_TRUE(swept || named.count(what)) << "outcome " << o << " is neither swept nor named";
        EXPECT_FALSE(swept && named.count(what)) << "outcome " << o << " is swept: " << named.at(what);
    }
}

// The record is read as any file is, and held to the install's own rules: records that claim
// what no install makes, name the machine's own files before the placing, lead through links,
// hold a NUL byte in a name, are damaged, larger than any install writes, or could have been
// written by another user; records the user running may not act on (a program folder of
// root's, one made read-only); the record's own temporary, alone or beside its record. The
// next run of Brevond, under an address-space limit, removes only what the record can show
// the install made, and says what it did or why it did nothing, each sentence judged against
// the program folder; nothing outside it changes. Each record is tried with Brevond run as the
// test's user and, where the tests run as root, as a user of no rights (nobody), whose files
// the folders then are.
class BrevondsNextRun : public Sandbox,
                        public ::testing::WithParamInterface<std::tuple<records::Case, records::RunAs>>
{
};

TEST_P(BrevondsNextRun, TakesBackOnlyWhatTheInstallMade)
{
    const records::Case& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam()) == records::RunAs::Nobody;
    // Brevond runs from the program folder: nobody's gets a copy of its own.
    const records::LaidOut laid(c, std::get<1>(GetParam()), Program, Root + "/outside",
                                [&](const std::string& program, uid_t uid, gid_t gid)
                                {
                                    if (program == Program) return;
                                    fs::copy_file(Sandbox::Brevond, program + "/brevond");
                                    ASSERT_EQ(::chown((program + "/brevond").c_str(), uid, gid), 0);
                                });
    if (!laid.Skip.empty()) GTEST_SKIP() << laid.Skip;
    const std::string& program = laid.Program;
    std::vector<std::string> argv = {
        "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    if (asNobody)
        argv = {"env",
                "-i",
                "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                "HOME=" + laid.Nobodys->Home,
                "setpriv",
                "--reuid=" + std::to_string(laid.Uid),
                "--regid=" + std::to_string(laid.Gid),
                "--clear-groups"};
    const records::Expect& e = c.For(laid.Uid);
    const auto& before = laid.Before;

    // A sanitizer's shadow memory needs the whole address space.
    if (!testing_support::SanitizedBuild)
        argv.insert(argv.end(), {"prlimit", "--as=" + std::to_string(256 << 20)});
    argv.push_back(program + "/brevond");
    const Ran ran = Execute(argv, program);
    // A folder a case made read-only is one the sandbox can empty again.
    ::chmod(program.c_str(), 0755);
    EXPECT_EQ(ran.Status, e.Finished() ? 0 : 1) << ran.Err;
    EXPECT_EQ(ran.Err.rfind("Brevond: ", 0), 0u) << ran.Err;
    EXPECT_TRUE(records::Says(ran.Err, e.Said)) << e.Said << "\n" << ran.Err;
    const auto after = records::Hashes(program);
    EXPECT_EQ(after, records::Without(before, e));
    const std::string told = ran.Err.substr(0, ran.Err.find('\n'));
    for (const std::string& fault : records::Judge(told, e.What, laid.Uid, program, before, after))
        ADD_FAILURE() << "said, and not so: " << fault << "\n" << told;
    EXPECT_EQ(records::Hashes(laid.Outside), laid.Elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Records, BrevondsNextRun, ::testing::ValuesIn(records::Runs()),
                         [](const auto& info) { return records::RunName(info.param); });

// A POSIX (pax) archive, as tar --format=posix, bsdtar and Python write them, with names
// that are not ASCII: installed alike in any locale, with or without a display.
TEST_F(StoppedInstall, PaxNamesAreUtf8InEveryLocale)
{
    const std::string pkg = Root + "/pkg";
    WriteFile(pkg + "/\xe6\x9c\xba\xe5\xba\x8a.set", "x\n");
    WriteFile(pkg + "/Bitmaps/\xc3\xbc.bmp", "y\n");
    const std::string package = Downloads + "/Posix.kvs";
    const Ran tar =
        Execute({"tar", "--format=posix", "-czf", package, "\xe6\x9c\xba\xe5\xba\x8a.set", "Bitmaps"}, pkg);
    ASSERT_EQ(tar.Status, 0) << tar.Err;
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, {"LC_ALL=C"}, {"LC_ALL=C.UTF-8"}, {"LANG=C.UTF-8"}})
    {
        SCOPED_TRACE(environment.empty() ? "no locale" : environment.front());
        const std::string copy = Program + "/../posix";
        fs::remove_all(copy);
        fs::copy(Program, copy, fs::copy_options::recursive);
        std::vector<std::string> argv = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + Home};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), {copy + "/brevond", package});
        fs::copy_file(package, package + ".keep", fs::copy_options::overwrite_existing);
        const Ran ran = Execute(argv, copy);
        fs::rename(package + ".keep", package);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        EXPECT_EQ(ReadFile(copy + "/\xe6\x9c\xba\xe5\xba\x8a.set"), "x\n");
        EXPECT_EQ(ReadFile(copy + "/Bitmaps/\xc3\xbc.bmp"), "y\n");
    }
}
