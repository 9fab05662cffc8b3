// Installing packages in Brevond's own process, with the boxes answered by a script: the
// command line, the two kinds, the installed names, the package deleted or kept, screen
// sets unpacked as tar unpacks them, and installs that fail part-way changing nothing.

#include "installer/BrevondApp.h"
#include "installer/FileTypeAccess.h"
#include "installer/ScreenSetPackage.h"
#include "installer/tests/InstallerTestSupport.h"

#include "platform/core/FileOperation.h"
#include "platform/core/InstallJournal.h"
#include "platform/core/MessageBox.h"
#include "platform/core/tests/StoppedInstallRecords.h"

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace installer_test;

namespace
{
std::string PlugInBytes()
{
    return ReadFile(TEST_PLUGIN);
}

const std::vector<ArchiveMember> LatheScreens = {
    {"Lathe.set", "lathe screens"},
    {"Bitmaps/", ""},
    {"Bitmaps/Lathe/Jog.bmp", "BM jog picture"},
};

// Runs Brevond as the desktop would start it, in this process; every box is recorded and
// answered from the script (then with OK, or the safe answer of a question).
struct Outcome
{
    int Status = -1;
    std::vector<std::string> Boxes; // "caption: text"
};

Outcome RunBrevond(const std::string& program, const std::string& brevond,
                   const std::vector<std::string>& args, const std::vector<int>& answers = {})
{
    platform::ScriptedResponder responder;
    for (int a : answers)
        responder.Answer(a);
    CBrevondApp app;
    app.ProgramFolder = program;
    app.ExecutablePath = brevond;
    Outcome outcome;
    outcome.Status = app.InitInstance(args);
    for (const auto& box : responder.Boxes())
        outcome.Boxes.push_back(box.Caption + ": " + box.Text);
    return outcome;
}

// What a folder holds, without the modes: bytes of files, "d" for folders.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& [name, entry] : Snapshot(folder))
        contents[name] = entry == "d" ? entry : entry.substr(entry.find(':') + 1);
    return contents;
}

struct Row
{
    const char* Name;
    const char* Package; // below the download folder
    std::function<void(const std::string& package, const std::string& program)> Prepare;
    std::vector<int> Answers;
    int Status;
    std::vector<std::string> Boxes;               // "{pkg}" and "{prog}" stand for the paths
    std::map<std::string, std::string> Installed; // below the program folder; "plug-in" for the test plug-in
    bool PackageKept;
    std::function<std::vector<std::string>(const std::string&)> Args = nullptr;
};

void PlugIn(const std::string& package, const std::string&)
{
    WriteFile(package, PlugInBytes());
}

const Row Rows[] = {
    {"QuotesRoundTheArgument",
     "Probe[1].kvp",
     PlugIn,
     {},
     0,
     {"Brevond: PlugIn Installed!"},
     {{"PlugIns/Probe.so", "plug-in"}},
     false,
     [](const std::string& p) { return std::vector<std::string>{"\"" + p + "\""}; }},
    {"UpperCaseExtension",
     "PROBE.KVP",
     PlugIn,
     {},
     0,
     {"Brevond: PlugIn Installed!"},
     {{"PlugIns/PROBE.so", "plug-in"}},
     false},
    {"BlanksNonAsciiAndSeveralMarks",
     "Pr\xc3\xb6"
     "be Kit[1][1].kvp",
     PlugIn,
     {},
     0,
     {"Brevond: PlugIn Installed!"},
     {{"PlugIns/Pr\xc3\xb6"
       "be Kit.so",
       "plug-in"}},
     false},
    {"ReinstallReplacesWithoutAQuestion",
     "Probe[1].kvp",
     [](const std::string& package, const std::string& program)
     {
         PlugIn(package, program);
         WriteFile(program + "/PlugIns/Probe.so", "the library installed before");
     },
     {},
     0,
     {"Brevond: PlugIn Installed!"},
     {{"PlugIns/Probe.so", "plug-in"}},
     false},
    {"ScreenSetInAFolderNamedKvp",
     "kvp files/Lathe.kvs",
     [](const std::string& package, const std::string&) { WriteArchive(package, LatheScreens); },
     {},
     0,
     {"Brevond: ScreenSet Installed!"},
     {{"Lathe.set", "lathe screens"},
      {"Bitmaps", "d"},
      {"Bitmaps/Lathe", "d"},
      {"Bitmaps/Lathe/Jog.bmp", "BM jog picture"}},
     false},
    // ".." inside the package's own folders is taken out of the name: the file goes where
    // the name leads, and no folder the name passed through is made.
    {"DotDotThatStaysInside",
     "Mill.kvs",
     [](const std::string& package, const std::string&) {
         WriteArchive(package, {{"Bitmaps/Mill/../../Inside.set", "inside"}, {"./Skins/./Jog.bmp", "BM"}});
     },
     {},
     0,
     {"Brevond: ScreenSet Installed!"},
     {{"Inside.set", "inside"}, {"Skins", "d"}, {"Skins/Jog.bmp", "BM"}},
     false},
    {"MissingPackage", "Missing.kvp", nullptr, {}, 1, {"Error: {pkg} not found"}, {}, false},
    {"MissingPlugInsFolder",
     "Probe.kvp",
     [](const std::string& package, const std::string& program)
     {
         PlugIn(package, program);
         fs::remove(program + "/PlugIns");
     },
     {},
     1,
     {"Error: {prog}/PlugIns not found"},
     {},
     true},
    {"ReadOnlyPackageAnsweredNo",
     "Probe[1].kvp",
     [](const std::string& package, const std::string& program)
     {
         PlugIn(package, program);
         fs::permissions(package, fs::perms(0444));
     },
     {platform::IDOK, platform::IDNO},
     0,
     {"Brevond: PlugIn Installed!", "Warning: Probe[1].kvp is read olny. Do you want delete it?"},
     {{"PlugIns/Probe.so", "plug-in"}},
     true},
    {"UnknownKind",
     "notes.txt",
     [](const std::string& package, const std::string&) { WriteFile(package, "notes"); },
     {},
     1,
     {"Error: {pkg} is not a package Brevond installs: plug-ins end in \".kvp\", screen sets in \".kvs\""},
     {},
     true},
    {"EmptyPackage",
     "Empty.kvp",
     [](const std::string& package, const std::string&) { WriteFile(package, ""); },
     {},
     1,
     {"Error: {pkg} is not a plug-in for this machine: it is empty"},
     {},
     true},
    {"FolderNamedLikeAPackage",
     "Folder.kvp",
     [](const std::string& package, const std::string&) { fs::create_directories(package); },
     {},
     1,
     {"Error: {pkg} is a folder, not a package"},
     {},
     true},
    {"NothingLeftOfTheName",
     "[1].kvp",
     PlugIn,
     {},
     1,
     {"Error: {pkg} has no name to install the plug-in under"},
     {},
     true},
    {"TwoPackagesAtOnce",
     "Probe.kvp",
     PlugIn,
     {},
     1,
     {"Error: Brevond installs one package at a time; it was given: {pkg} {pkg}"},
     {},
     true,
     [](const std::string& p) {
         return std::vector<std::string>{p, p};
     }},
};

std::string Fill(std::string text, const std::string& package, const std::string& program)
{
    for (const auto& [key, value] :
         {std::pair{std::string("{pkg}"), package}, {std::string("{prog}"), program}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// ctest names each case by its row.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.Name;
}

class InstallTable : public Sandbox, public ::testing::WithParamInterface<Row>
{
};

TEST_P(InstallTable, Runs)
{
    const Row& row = GetParam();
    const std::string package = Downloads + "/" + row.Package;
    if (row.Prepare) row.Prepare(package, Program);
    std::map<std::string, std::string> expected = Contents(Program);
    for (const auto& [name, bytes] : row.Installed)
        expected[name] = bytes == "plug-in" ? PlugInBytes() : bytes;
    const std::string packageBytes = ReadFile(package);

    const Outcome outcome = RunBrevond(
        Program, Brevond, row.Args ? row.Args(package) : std::vector<std::string>{package}, row.Answers);

    EXPECT_EQ(outcome.Status, row.Status);
    std::vector<std::string> boxes;
    for (const std::string& b : row.Boxes)
        boxes.push_back(Fill(b, package, Program));
    EXPECT_EQ(outcome.Boxes, boxes);
    EXPECT_EQ(Contents(Program), expected);
    EXPECT_EQ(fs::exists(package), row.PackageKept);
    if (row.PackageKept && fs::is_regular_file(package))
    {
        EXPECT_EQ(ReadFile(package), packageBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, InstallTable, ::testing::ValuesIn(Rows),
                         [](const auto& info) { return std::string(info.param.Name); });

// A screen set made with tar installs exactly what tar itself unpacks, compressed or not;
// an older file of the same name is kept beside it as a backup.
class ScreenSetTar : public Sandbox, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ScreenSetTar, InstallsWhatTarUnpacks)
{
    ASSERT_EQ(Missing("tar", "tar"), "");
    const std::string source = Root + "/source";
    WriteFile(source + "/Mill.set", "mill screens");
    WriteFile(source + "/Bitmaps/Mill/\xc3\xbc Button.bmp", "BM button");
    WriteFile(source + "/Macros/Vexa3Mill/M6Start.m1s", "Sub Main\nEnd Sub\n");
    fs::create_directories(source + "/Empty Folder");
    WriteFile(Program + "/Mill.set", "older screens");
    WriteFile(Program + "/Bitmaps/Mill/kept.bmp", "a picture the package does not name");

    const std::string package = Downloads + "/Mill.kvs";
    ASSERT_EQ(Execute({"tar", GetParam(), package, "-C", source, "."}).Status, 0);
    const std::string reference = Root + "/reference";
    fs::copy(Program, reference, fs::copy_options::recursive);
    ASSERT_EQ(Execute({"tar", "-xf", package, "-C", reference}).Status, 0);
    WriteFile(reference + "/Mill.set.bak", "older screens");

    const Outcome outcome = RunBrevond(Program, Brevond, {package});
    EXPECT_EQ(outcome.Status, 0);
    EXPECT_EQ(outcome.Boxes,
              std::vector<std::string>{"Brevond: ScreenSet Installed!\nIt replaced these files, "
                                       "whose old versions are kept beside them:\n"
                                       "Mill.set (kept as Mill.set.bak)"});
    const Ran diff = Execute({"diff", "-r", Program, reference});
    EXPECT_EQ(diff.Status, 0) << diff.Out << diff.Err;
    EXPECT_FALSE(fs::exists(package));
}

INSTANTIATE_TEST_SUITE_P(Archives, ScreenSetTar, ::testing::Values("czf", "cf"),
                         [](const auto& info) { return std::string(info.param); });

// A screen set installed over a machine: its screens, pictures, add-on folder and new
// macros go in; every file it replaces is kept under a backup name of its own, each
// install's apart; files it brings unchanged and macros the machine has in the same words
// are left alone, so a second install of the same package changes nothing. The machine's
// profile, tables, programs and plug-ins stay as they were.
class ScreenSetOverAMachine : public Sandbox
{
};

TEST_F(ScreenSetOverAMachine, KeepsWhatItReplacesAndLeavesTheMachineAlone)
{
    MakeMachine(Program);
    WriteFile(Program + "/Bitmaps/Jog.bmp", "BM the machine's jog picture");
    WriteFile(Program + "/Bitmaps/Stop.bmp", "BM stop");
    const auto machine = Contents(Program);
    const std::vector<ArchiveMember> version1 = {
        {"1024.set", "new screens"},
        {"Lathe.lset", "lathe screens"},
        {"Bitmaps/", ""},
        {"Bitmaps/Jog.bmp", "BM a new jog picture"},
        {"Bitmaps/Stop.bmp", "BM stop"},
        {"Addons/Probing/Probing.set", "add-on screen"},
        {"Addons/Probing/Probing.set.def", "add-on values"},
        {"Addons/Probing/Init.m1s", "' init"},
        {"Macros/Vexa3Mill/M6Start.m1s", "' the machine's tool change"},
        {"Macros/Vexa3Mill/M901.m1s", "' a new macro"},
        {"M1076.m1s", "' threading"},
    };
    const std::string package = Downloads + "/Mill.kvs";
    WriteArchive(package, version1);
    Outcome outcome = RunBrevond(Program, Brevond, {package});
    EXPECT_EQ(outcome.Status, 0);
    const std::string replaced =
        "Brevond: ScreenSet Installed!\nIt replaced these files, whose old versions are "
        "kept beside them:\n";
    EXPECT_EQ(outcome.Boxes,
              std::vector<std::string>{replaced + "1024.set (kept as 1024.set.bak)\n"
                                                  "Bitmaps/Jog.bmp (kept as Bitmaps/Jog.bmp.bak)"});
    auto expected = machine;
    for (const ArchiveMember& m : version1)
        if (m.Name.back() != '/') expected[m.Name] = m.Bytes;
    expected["Addons"] = expected["Addons/Probing"] = "d";
    expected["Macros/Vexa3Mill/M6Start.m1s"] = "' the machine's tool change";
    expected["1024.set.bak"] = "the machine's screens";
    expected["Bitmaps/Jog.bmp.bak"] = "BM the machine's jog picture";
    EXPECT_EQ(Contents(Program), expected);
    EXPECT_EQ(fs::status(Program + "/Macros/Vexa3Mill/M901.m1s").permissions() & fs::perms::all,
              fs::perms(0644));

    // The same package again: nothing to replace, nothing written.
    WriteArchive(package, version1);
    outcome = RunBrevond(Program, Brevond, {package});
    EXPECT_EQ(outcome.Boxes, std::vector<std::string>{"Brevond: ScreenSet Installed!"});
    EXPECT_EQ(Contents(Program), expected);

    // A newer version: the first backup stays, the second gets a name of its own.
    WriteArchive(package, {{"1024.set", "newer screens"}});
    outcome = RunBrevond(Program, Brevond, {package});
    EXPECT_EQ(outcome.Boxes, std::vector<std::string>{replaced + "1024.set (kept as 1024.set.bak2)"});
    expected["1024.set"] = "newer screens";
    expected["1024.set.bak2"] = "new screens";
    EXPECT_EQ(Contents(Program), expected);
}

// A disk that fills part-way: a file-size limit set by the user's shell stops the writes.
// Brevond ends with a message and no temporary is left, nothing of a screen set is half
// there, the old files stay whole and the package stays.
class FullDisk : public Sandbox
{
  protected:
    Ran RunWithLimit(const std::string& package, size_t bytes)
    {
        return Execute({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "prlimit",
                        "--fsize=" + std::to_string(bytes), Brevond, package});
    }
};

TEST_F(FullDisk, NothingIsHalfWritten)
{
    WriteFile(Program + "/PlugIns/Probe.so", "the library installed before");
    const std::string plugIn = Downloads + "/Probe.kvp";
    WriteFile(plugIn, PlugInBytes());
    const std::string screens = Downloads + "/Big.kvs";
    WriteArchive(screens, {{"A.set", std::string(1024, 'a')}, {"B.set", std::string(64 * 1024, 'b')}});
    // A picture of 300,000 bytes against a limit of 100 KiB, in a new folder.
    const std::string picture = Downloads + "/Picture.kvs";
    WriteArchive(picture, {{"Bitmaps/Big/Picture.bmp", "BM" + std::string(300000, 'x')}});
    const auto before = Snapshot(Program);

    // Each message names the package and what could not be written.
    const std::string tooLarge = std::strerror(EFBIG);
    const Ran plugInRun = RunWithLimit(plugIn, 4096);
    EXPECT_EQ(plugInRun.Status, 1);
    EXPECT_EQ(plugInRun.Err, "Error: " + plugIn + " could not be installed as " + Program +
                                 "/PlugIns/Probe.so (" + tooLarge + "); the plug-ins folder is as it was\n");
    const Ran screensRun = RunWithLimit(screens, 16 * 1024);
    EXPECT_EQ(screensRun.Status, 1);
    EXPECT_EQ(screensRun.Err, "Error: " + screens +
                                  " cannot be installed: the member \"B.set\" could not be written (" +
                                  tooLarge + "); nothing was installed\n");
    const Ran pictureRun = RunWithLimit(picture, 100 * 1024);
    EXPECT_EQ(pictureRun.Status, 1);
    EXPECT_EQ(pictureRun.Err, "Error: " + picture +
                                  " cannot be installed: the member \"Bitmaps/Big/Picture.bmp\" could not be "
                                  "written (" +
                                  tooLarge + "); nothing was installed\n");
    EXPECT_EQ(Snapshot(Program), before);
    EXPECT_EQ(ReadFile(plugIn), PlugInBytes());
    EXPECT_TRUE(fs::exists(screens));
    EXPECT_TRUE(fs::exists(picture));
}

// A reinstall puts a new file in place by a rename: a Corvane that runs keeps the library
// it has loaded, whole and working, and the next start loads the new one.
class Reinstall : public Sandbox
{
};

TEST_F(Reinstall, ACorvaneThatRunsKeepsTheLibraryItLoaded)
{
    const std::string package = Downloads + "/Probe.kvp";
    const std::string installed = Program + "/PlugIns/Probe.so";
    WriteFile(package, PlugInBytes());
    ASSERT_EQ(RunBrevond(Program, Brevond, {package}).Status, 0);

    // Kept mapped to the end, as the program keeps its plug-ins: what the library's own
    // statics hold stays reachable for the leak checker.
    void* library = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto proName = reinterpret_cast<const char* (*)(const char*)>(::dlsym(library, "SetProName"));
    ASSERT_NE(proName, nullptr);
    const int loaded = ::open(installed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(loaded, 0);

    // A newer build of the same plug-in: more bytes after the same library.
    const std::string newer = PlugInBytes() + std::string("\0a newer build", 15);
    WriteFile(package, newer);
    EXPECT_EQ(RunBrevond(Program, Brevond, {package}).Status, 0);

    EXPECT_EQ(ReadFile(installed), newer);
    struct stat was
    {
    }, now{};
    ::fstat(loaded, &was);
    ::stat(installed.c_str(), &now);
    EXPECT_NE(was.st_ino, now.st_ino) << "the library was written over in place";
    EXPECT_EQ(was.st_size, static_cast<off_t>(PlugInBytes().size()));
    EXPECT_STREQ(proName(nullptr), "Probe 3d Digitising by the Corvane developers Version 2.00.046");
    ::close(loaded);
    ::dlclose(library);
}

// Another program writes where a file of the package goes just as that file is put in
// place. Whichever file it is, the install stops and puts the folder back as it was: the
// files already in place go, the ones they replaced come back from their backups, the
// backups and the folders it made go, and no temporary stays. Only what the other program
// wrote is left, with the folders the install made that hold it, and, where it took away
// the machine's file, the backup that holds that file's bytes: those are named, and the
// record stays. Each try runs on a copy of the machine's folder of its own.
class PlacingFails : public Sandbox
{
  protected:
    // What the message says of the record that a take-back which left something keeps.
    static std::string Stays(const std::string& folder)
    {
        return " Its record " + folder + "/" + platform::InstallJournalName +
               " stays, and Brevond installs nothing until it goes: once these are put right, Brevond's "
               "next run, or Corvane's next start, finishes the take-back; to keep them as they stand, "
               "remove the record by hand.";
    }
    // Each sentence of the install's message judged against the folder as it is and as it
    // would be without the install: the machine's, with what the other program wrote at the
    // places meddled with (each taken from the folder as it is now).
    static void ExpectEachSentenceHolds(const std::string& text, const std::string& folder,
                                        std::map<std::string, std::string> machine,
                                        const std::vector<std::string>& meddled)
    {
        const auto after = Snapshot(folder);
        for (const std::string& place : meddled)
        {
            machine.erase(place);
            for (const auto& [name, what] : after)
                if (name == place || name.rfind(place + "/", 0) == 0) machine[name] = what;
        }
        for (const std::string& fault :
             stopped_install_records::Judge(text, stopped_install_records::OwnOutcome(text), ::geteuid(),
                                            folder, machine, after, platform::RecordOf::ThisRun))
            ADD_FAILURE() << "said, and not so: " << fault << "\n" << text;
    }
};

TEST_F(PlacingFails, AtEveryFileTheFolderIsPutBack)
{
    const std::string machine = Root + "/machine";
    MakeMachine(machine);
    WriteFile(machine + "/Bitmaps/Jog.bmp", "BM the machine's jog picture");
    const auto before = Snapshot(machine);
    const std::vector<ArchiveMember> members = {
        {"1024.set", "new screens"},                     // replaces the machine's
        {"Lathe.lset", "lathe screens"},                 // new
        {"Bitmaps/Jog.bmp", "BM a new jog picture"},     // replaces the machine's
        {"Addons/Probing/Probing.set", "add-on screen"}, // new, in new folders
        {"Addons/Probing/Init.m1s", "' init"},           // a new macro, in the same
        {"Macros/Vexa3Lathe/M901.m1s", "' a new macro"}, // a profile's first, in a new folder
    };
    const std::string package = Downloads + "/Mill.kvs";
    WriteArchive(package, members);
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    for (size_t failAt = 0; failAt < members.size(); ++failAt)
    {
        SCOPED_TRACE("the file put in place as number " + std::to_string(failAt + 1) + " fails");
        const std::string folder = Root + "/try" + std::to_string(failAt);
        fs::copy(machine, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        size_t placing = 0;
        std::string inTheWay;
        const auto otherProgram = [&](const std::string& target)
        {
            if (placing++ != failAt) return;
            // A folder with a file in it, in place of the file the machine had there, if
            // any: no rename puts a file over it, not even root's.
            ASSERT_EQ(target.rfind(folder + "/", 0), 0u) << target;
            ASSERT_GT(target.size(), folder.size() + 1);
            inTheWay = target.substr(folder.size() + 1);
            if (fs::is_regular_file(fs::symlink_status(target)))
            {
                ASSERT_TRUE(fs::remove(target));
            }
            ASSERT_TRUE(fs::create_directory(target));
            WriteFile(target + "/written meanwhile", "another program's");
        };
        std::string error;
        try
        {
            brevond::InstallScreenSet(package, fd, folder, otherProgram);
        }
        catch (const CFExeption& e)
        {
            error = e.Text();
        }
        EXPECT_EQ(placing, failAt + 1) << "the install goes no further";
        // A file that replaces one is renamed over it, which a folder refuses; a new one
        // goes only where nothing stands. The backup of a file the other program took away
        // holds the only copy of its bytes, and a new folder that holds the other program's
        // stands: both are named.
        const bool replaces = inTheWay == "1024.set" || inTheWay == "Bitmaps/Jog.bmp";
        std::string stands;
        if (replaces)
            stands = inTheWay + ".bak (the old bytes of " + inTheWay +
                     ", kept: what stands there is not the file they were kept of)";
        for (fs::path above = fs::path(inTheWay).parent_path(); !above.empty(); above = above.parent_path())
            if (!before.count(above.string()))
                stands += (stands.empty() ? "" : ", ") + above.string() +
                          " (a new folder, which could not be removed: " + std::strerror(ENOTEMPTY) + ")";
        EXPECT_EQ(error, package + " cannot be installed: the member \"" + inTheWay +
                             "\" could not be put in place (" + std::strerror(replaces ? EISDIR : EEXIST) +
                             (stands.empty() ? "); nothing was installed"
                                             : "); the folder could not be put back as it was; these stand "
                                               "as they should not: " +
                                                   stands + "." + Stays(folder)));
        ExpectEachSentenceHolds(error, folder, before, {inTheWay});

        // What the other program wrote, and every folder above it that was not there
        // before, are taken out of the picture; the rest is the machine as it was, but for
        // the file the other program took away.
        auto after = Snapshot(folder);
        auto expected = before;
        expected.erase(inTheWay);
        if (replaces)
        {
            EXPECT_EQ(after[inTheWay + ".bak"], before.at(inTheWay));
            after.erase(inTheWay + ".bak");
        }
        EXPECT_EQ(after.count(platform::InstallJournalName), stands.empty() ? 0u : 1u);
        after.erase(platform::InstallJournalName);
        EXPECT_EQ(after[inTheWay], "d");
        EXPECT_EQ(after[inTheWay + "/written meanwhile"], "420:another program's");
        after.erase(inTheWay);
        after.erase(inTheWay + "/written meanwhile");
        for (fs::path above = fs::path(inTheWay).parent_path(); !above.empty(); above = above.parent_path())
            if (!before.count(above.string()))
            {
                EXPECT_EQ(after[above.string()], "d") << above;
                after.erase(above.string());
            }
        EXPECT_EQ(after, expected);
    }

    // Nothing in the way: the same package installs whole.
    const std::string folder = Root + "/untroubled";
    fs::copy(machine, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::vector<brevond::KeptFile> kept = brevond::InstallScreenSet(package, fd, folder);
    EXPECT_EQ(kept, (std::vector<brevond::KeptFile>{{"1024.set", "1024.set.bak"},
                                                    {"Bitmaps/Jog.bmp", "Bitmaps/Jog.bmp.bak"}}));
    for (const ArchiveMember& m : members)
        EXPECT_EQ(ReadFile(folder + "/" + m.Name), m.Bytes) << m.Name;
    ::close(fd);
}

// A take-back that cannot put everything back names exactly what stands: another program
// put folders with files in them where a file the install placed stood and where one of
// its temporaries was, and in the way of the next file. The message never says that
// nothing was installed, and the record stays for the next run.
TEST_F(PlacingFails, WhatCannotBePutBackIsNamed)
{
    const std::string folder = Root + "/machine";
    MakeMachine(folder);
    WriteFile(folder + "/Bitmaps/Jog.bmp", "BM the machine's jog picture");
    const std::string package = Downloads + "/Mill.kvs";
    WriteArchive(package, {{"1024.set", "new screens"},
                           {"Lathe.lset", "lathe screens"},
                           {"Bitmaps/Jog.bmp", "BM a new jog picture"},
                           {"Addons/Probing/Init.m1s", "' init"}});
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto before = Snapshot(folder);
    std::string temporary;
    const auto inTheWay = [](const std::string& path)
    {
        fs::remove(path);
        WriteFile(path + "/written meanwhile", "another program's");
    };
    const auto otherProgram = [&](const std::string& target)
    {
        if (target != folder + "/Bitmaps/Jog.bmp") return;
        inTheWay(folder + "/Lathe.lset");
        inTheWay(target);
        for (const auto& e : fs::directory_iterator(folder + "/Addons/Probing"))
            if (e.path().filename().string().rfind(".Init.m1s.", 0) == 0)
                temporary = e.path().filename().string();
        ASSERT_FALSE(temporary.empty());
        inTheWay(folder + "/Addons/Probing/" + temporary);
    };
    std::string error;
    try
    {
        brevond::InstallScreenSet(package, fd, folder, otherProgram);
    }
    catch (const CFExeption& e)
    {
        error = e.Text();
    }
    ::close(fd);
    const std::string notEmpty =
        std::string(" (a new folder, which could not be removed: ") + std::strerror(ENOTEMPTY) + ")";
    EXPECT_EQ(
        error,
        package + " cannot be installed: the member \"Bitmaps/Jog.bmp\" could not be put in place (" +
            std::strerror(EISDIR) +
            "); the folder could not be put back as it was; these stand as they should not: "
            "Addons/Probing/" +
            temporary +
            " (not the temporary the install wrote; left as it stands), Bitmaps/Jog.bmp.bak (the old bytes "
            "of Bitmaps/Jog.bmp, kept: what stands there is not the file they were kept of), Lathe.lset (not "
            "the file the install put there; left as it stands), Addons/Probing" +
            notEmpty + ", Addons" + notEmpty + "." + Stays(folder));
    ExpectEachSentenceHolds(error, folder, before,
                            {"Lathe.lset", "Bitmaps/Jog.bmp", "Addons/Probing/" + temporary});
    // The file it replaced and had put in place has its old bytes back; the one the other
    // program took away keeps its old bytes in its backup.
    EXPECT_EQ(ReadFile(folder + "/1024.set"), "the machine's screens");
    EXPECT_FALSE(fs::exists(folder + "/1024.set.bak"));
    EXPECT_EQ(ReadFile(folder + "/Bitmaps/Jog.bmp.bak"), "BM the machine's jog picture");
    EXPECT_TRUE(fs::exists(folder + "/" + platform::InstallJournalName));
}

// Names as the operator is shown them: nothing in a name can break the message's line,
// hide in it or turn the text round; a name that is plain stays as it is.
TEST(ShownName, WritesWhatWouldHideAsEscapes)
{
    const struct
    {
        std::string Name, Shown;
    } rows[] = {
        {"Mill.set", "Mill.set"},
        {"Bitmaps/Pr\xc3\xbc"
         "fung \xe6\x8c\x89\xe9\x92\xae.bmp",
         "Bitmaps/Pr\xc3\xbc"
         "fung \xe6\x8c\x89\xe9\x92\xae.bmp"},
        {"Line\nBreak\r.set", "Line\\nBreak\\r.set"},
        {"Tab\there", "Tab\\there"},
        {std::string("Nul\0", 4) + "Bell\x07" + "Esc\x1b[2J" + "Del\x7f",
         "Nul\\x00Bell\\x07Esc\\x1B[2JDel\\x7F"},
        {"Quote\"Back\\slash", "Quote\\\"Back\\\\slash"},
        {"\xe2\x80\xae"
         "gnp.exe",
         "\\u202Egnp.exe"}, // turns what follows right to left
        {"a\xe2\x80\xa8"
         "b\xc2\x85"
         "c",
         "a\\u2028b\\u0085c"},                                         // a line separator, a C1 control
        {"Bad\xff\xc3(\xed\xa0\x80", "Bad\\xFF\\xC3(\\xED\\xA0\\x80"}, // no UTF-8, a surrogate
        {"Over\xc0\xaflong\xf0\x9f\x98\x80",
         "Over\\xC0\\xAFlong\xf0\x9f\x98\x80"}, // overlong; an emoji stays
    };
    for (const auto& row : rows)
        EXPECT_EQ(brevond::ShownName(row.Name), row.Shown) << row.Shown;
}

// "-Automation" and "-Embedding" ask for the automation object, with "/" too and in any case.
TEST(CommandLine, AutomationSwitches)
{
    for (const char* yes : {"-Automation", "/Automation", "-automation", "/EMBEDDING", "-Embedding"})
        EXPECT_TRUE(CBrevondApp::IsAutomationSwitch(yes)) << yes;
    for (const char* no :
         {"Automation", "--Automation", "-Automation.kvp", "-Embed", "-", "/", "", "/home/op/Automation"})
        EXPECT_FALSE(CBrevondApp::IsAutomationSwitch(no)) << no;
}

} // namespace

namespace
{
// Started by hand on a machine without a display: the boxes' texts go to standard error,
// a question gets the safe answer, and the exit status tells success from failure. The
// program folder is wherever Brevond lies, whatever its file is called.
// Its folder's path is longer than any fixed buffer a path might be read into.
class WithoutDisplay : public Sandbox
{
  protected:
    WithoutDisplay() : Sandbox(LongName()) {}
    static std::string LongName()
    {
        std::string name = "Corvane";
        while (name.size() < 230)
            name += " Pr\xc3\xbc"
                    "fstand";
        return name;
    }
};

TEST_F(WithoutDisplay, MessagesGoToStandardErrorAndTheStatusTells)
{
    ASSERT_GT(Program.size(), 255u);
    const std::string renamed = Program + "/Package Installer";
    fs::rename(Brevond, renamed);
    // A display may be named and still be out of reach: one left over in a remote shell.
    auto brevond = [&](const std::string& package, const std::string& display = "")
    {
        std::vector<std::string> argv = {
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        if (!display.empty()) argv.push_back("DISPLAY=" + display);
        argv.insert(argv.end(), {renamed, package});
        return Execute(argv);
    };

    const std::string package = Downloads + "/Probe[1].kvp";
    WriteFile(package, PlugInBytes());
    fs::permissions(package, fs::perms(0444));
    const Ran installed = brevond(package);
    EXPECT_EQ(installed.Status, 0);
    EXPECT_EQ(installed.Err,
              "Brevond: PlugIn Installed!\nWarning: Probe[1].kvp is read olny. Do you want delete it?\n");
    EXPECT_EQ(ReadFile(Program + "/PlugIns/Probe.so"), PlugInBytes());
    EXPECT_TRUE(fs::exists(package)) << "nobody answered, so the package stays";

    for (const char* display : {"", ":59000"})
    {
        const Ran missing = brevond(Downloads + "/Missing.kvs", display);
        EXPECT_EQ(missing.Status, 1) << display;
        EXPECT_EQ(missing.Err, "Error: " + Downloads + "/Missing.kvs not found\n") << display;
    }

    // A name as long as a file's name may be, installed under its own.
    std::string name = "Probe";
    while (name.size() < 235)
        name += "\xc3\xbc";
    WriteFile(Downloads + "/" + name + ".kvp", PlugInBytes());
    const Ran longName = brevond(Downloads + "/" + name + ".kvp");
    EXPECT_EQ(longName.Status, 0) << longName.Err;
    EXPECT_EQ(ReadFile(Program + "/PlugIns/" + name + ".so"), PlugInBytes());

    // A screen set that would replace the machine's profile and work offsets while Corvane
    // runs: refused, both named, the status tells, the machine's files stay as they were.
    MakeMachine(Program);
    const auto machine = Snapshot(Program);
    WriteArchive(Downloads + "/Mill.kvs", {{"Mill.set", "screens"},
                                           {"Vexa3Mill.xml", "<profile/>"},
                                           {"Macros/Vexa3Mill/fixtures.dat", "zeroed offsets"}});
    const Ran hostile = brevond(Downloads + "/Mill.kvs");
    EXPECT_EQ(hostile.Status, 1);
    EXPECT_EQ(
        hostile.Err.rfind("Error: " + Downloads +
                              "/Mill.kvs cannot be installed: the member \"Vexa3Mill.xml\" "
                              "is a machine profile, the member \"Macros/Vexa3Mill/fixtures.dat\" is a table",
                          0),
        0u)
        << hostile.Err;
    EXPECT_EQ(Snapshot(Program), machine);

    // Every start that does not serve the automation object names its own path in the
    // object's activation file.
    EXPECT_EQ(ReadFile(Data + "/dbus-1/services/CGFileType.Application.service"),
              "[D-BUS Service]\nName=CGFileType.Application\nExec=" + brevond::ExecArgument(renamed) +
                  " -Automation\n");
}
} // namespace
