// Brevond stopped from outside while it installs a screen set, run as a user runs it (the
// built program in a copy of the program folder, without a display): a signal it catches
// takes the install back at once; one it cannot catch (kill -9) leaves a record that the
// next run takes the install back from. The moments are hit without timing: strace sends
// the signal as the program makes its Nth write, rename, link or folder.

#include "installer/tests/InstallerTestSupport.h"

#include "platform/core/InstallJournal.h"

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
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
    }

    // Brevond without a display, through strace when asked, as a shell starts it.
    Ran Brevond(const std::string& package, const std::string& inject = "")
    {
        std::vector<std::string> argv = {
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        if (!inject.empty())
        {
            const std::vector<std::string> traced = Traced(inject);
            argv.insert(argv.end(), traced.begin(), traced.end());
        }
        argv.insert(argv.end(), {Sandbox::Brevond, package});
        return Execute(argv, Program);
    }

    std::string Package; // in the sandbox's download folder
    std::map<std::string, std::string> Before;
};

// Where the signal comes. The run writes its record (write 1, rename 1), then each file
// under its temporary (writes 2 .. 10; the big one in four), making the folders it needs
// (mkdir 1 .. 5), keeps the two files it replaces (link 1, 2), writes its record again
// (write 11, rename 2), and puts the files in place: the new ones by renameat2 1 .. 4, the
// replacing ones by rename 3 and 4.
const std::vector<std::string> Moments = {
    "write:when=1",     "mkdir:when=1",  "write:when=3",     "mkdir:when=4",    "write:when=7",
    "write:when=10",    "link:when=1",   "link:when=2",      "rename:when=2",   "renameat2:when=1",
    "renameat2:when=2", "rename:when=3", "renameat2:when=3", "renameat2:when=4"};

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
} // namespace

TEST_F(StoppedInstall, ASignalTakesItBackAtEveryMoment)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    for (const char* signal : {"SIGINT", "SIGTERM", "SIGHUP"})
        for (const std::string& moment : Moments)
        {
            SCOPED_TRACE(std::string(signal) + " at " + moment);
            const Ran ran = Brevond(Package, Injected(moment, signal));
            EXPECT_EQ(ran.Status, 1);
            EXPECT_EQ(ran.Err, "Error: " + Package + " cannot be installed: Brevond was stopped (" + signal +
                                   "); nothing was installed\n");
            EXPECT_EQ(Differences(Snapshot(Program), Before), "");
            EXPECT_TRUE(fs::exists(Package));
        }
    // Untroubled, the same package installs.
    const Ran ran = Brevond(Package);
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    EXPECT_EQ(ReadFile(Program + "/1024.set"), "new screens");
}

TEST_F(StoppedInstall, KilledAnywhereTheNextRunTakesItBack)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    for (const std::string& moment : Moments)
    {
        SCOPED_TRACE("SIGKILL at " + moment);
        const Ran killed = Brevond(Package, Injected(moment, "SIGKILL"));
        EXPECT_EQ(killed.Status, 128 + 9);
        EXPECT_NE(Differences(Snapshot(Program), Before), "") << "the kill left nothing to take back";

        // The next run, whatever it is given, takes the stopped install back first.
        const Ran next = Brevond(Downloads + "/Missing.kvs");
        EXPECT_EQ(next.Status, 1);
        EXPECT_EQ(next.Err.rfind("Brevond: ", 0), 0u) << next.Err;
        EXPECT_NE(next.Err.find(" by Brevond was stopped before "), std::string::npos) << next.Err;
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

// A take-back that cannot put everything back says what stands in the folder, and keeps
// its record for the next run, which finishes once the way is clear.
TEST_F(StoppedInstall, WhatCannotBePutBackIsNamed)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << Missing("strace", "strace");
    // Killed as the first file it replaces is put in place (A.set, Sub/B.set stand already).
    const Ran killed = Brevond(Package, Injected("rename:when=3", "SIGKILL"));
    ASSERT_EQ(killed.Status, 128 + 9);
    ASSERT_EQ(ReadFile(Program + "/A.set"), "screens A");
    // Another program puts a folder with a file in it where A.set stood.
    fs::remove(Program + "/A.set");
    WriteFile(Program + "/A.set/kept", "another program's");

    const Ran blocked = Brevond(Package);
    EXPECT_EQ(blocked.Status, 1);
    EXPECT_NE(blocked.Err.find("A.set (the package's, which could not be removed: Is a directory)"),
              std::string::npos)
        << blocked.Err;
    EXPECT_EQ(blocked.Err.find("The folder is as it was before"), std::string::npos) << blocked.Err;
    EXPECT_NE(blocked.Err.find(Package + " is not installed until it is."), std::string::npos) << blocked.Err;
    EXPECT_TRUE(fs::exists(Program + "/" + platform::InstallJournalName));

    fs::remove_all(Program + "/A.set");
    const Ran cleared = Brevond(Downloads + "/Missing.kvs");
    EXPECT_NE(cleared.Err.find("The folder is as it was before."), std::string::npos) << cleared.Err;
    EXPECT_EQ(Differences(Snapshot(Program), Before), "");
}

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
