// Opening packages the way a user does, under a real X server: xdg-open starts brevond
// through the registration, brevond's box is answered with the Return key.

#include "installer/tests/InstallerTestSupport.h"

#include "platform/core/InstallJournal.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace installer_test;

namespace
{
// The lines of Brevond's boxes among what the run wrote to standard error.
std::string Boxes(const std::string& err)
{
    std::string boxes;
    size_t start = 0;
    while (start < err.size())
    {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        for (const char* caption : {"Brevond: ", "Error: ", "Warning: "})
            if (line.rfind(caption, 0) == 0) boxes += line;
        start = end;
    }
    return boxes;
}

class EndToEnd : public Sandbox
{
  protected:
    // xdg-open's own opener splits a desktop entry's command at blanks, so this program
    // folder has none.
    EndToEnd() : Sandbox("Corvane-\xc3\xbc") {}

    // Opens the package from the download folder, waits for Brevond's box, runs check
    // while it is up, answers it with Return and returns what the run printed.
    Ran OpenAndConfirm(const std::string& package, const std::function<void()>& whileBoxIsUp)
    {
        Started open({"xdg-open", package}, Downloads);
        const Ran found = Execute({"xdotool", "search", "--sync", "--name", "^Brevond$"}, "", 30000);
        if (found.Status != 0 || found.Out.empty())
        {
            ADD_FAILURE() << "no box from Brevond: " << open.Wait(1000).Err;
            return {};
        }
        const std::string window = found.Out.substr(0, found.Out.find('\n'));
        whileBoxIsUp();
        Execute({"xdotool", "windowfocus", "--sync", window}, "", 10000);
        EXPECT_EQ(Execute({"xdotool", "key", "Return"}).Status, 0);
        const Ran ran = open.Wait(30000);
        EXPECT_FALSE(ran.TimedOut) << "Brevond did not end after its box was answered";
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        return ran;
    }
};

TEST_F(EndToEnd, OpeningAPackageInstallsIt)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "run under an X server (tools/with-xserver.sh; Debian package xvfb)";
    for (const auto& [program, package] : {std::pair{"xdg-open", "xdg-utils"},
                                           {"mimetype", "libfile-mimeinfo-perl"},
                                           {"xdotool", "xdotool"},
                                           {"cmp", "diffutils"},
                                           {"tar", "tar"}})
        ASSERT_EQ(Missing(program, package), "");
    const Ran registration = Execute({Brevond});
    ASSERT_EQ(registration.Status, 0) << registration.Err;

    // A plug-in: installed before the box shows, the package deleted after it.
    const std::string installed = Program + "/PlugIns/Probe.so";
    const std::string package = Downloads + "/Probe[1].kvp";
    WriteFile(package, ReadFile(TEST_PLUGIN));
    Ran ran = OpenAndConfirm("Probe[1].kvp",
                             [&]
                             {
                                 EXPECT_EQ(Execute({"cmp", installed, package}).Status, 0);
                                 EXPECT_TRUE(fs::exists(package));
                             });
    EXPECT_EQ(Boxes(ran.Err), "Brevond: PlugIn Installed!\n");
    EXPECT_FALSE(fs::exists(package));
    EXPECT_EQ(Execute({"cmp", installed, TEST_PLUGIN}).Status, 0);

    // Again over the installed one: replaced without a question and without a copy.
    WriteFile(package, ReadFile(TEST_PLUGIN));
    ran = OpenAndConfirm("Probe[1].kvp", [] {});
    EXPECT_EQ(Boxes(ran.Err), "Brevond: PlugIn Installed!\n");
    EXPECT_FALSE(fs::exists(package));
    std::vector<std::string> plugIns;
    for (const auto& e : fs::directory_iterator(Program + "/PlugIns"))
        plugIns.push_back(e.path().filename().string());
    EXPECT_EQ(plugIns, std::vector<std::string>{"Probe.so"});
    EXPECT_EQ(Execute({"cmp", installed, TEST_PLUGIN}).Status, 0);

    // A screen set made with tar: the files tar itself unpacks. Its screens are the program
    // folder's own, so that the main window can load the installed set.
    const std::string source = Root + "/source";
    WriteFile(source + "/Mill.set", ReadFile(SCREEN_SET));
    ASSERT_GT(fs::file_size(source + "/Mill.set"), 0u) << SCREEN_SET;
    WriteFile(source + "/Bitmaps/Mill/Cycle Start.bmp", "BM button");
    ASSERT_EQ(Execute({"tar", "czf", Downloads + "/Mill.kvs", "-C", source, "."}).Status, 0);
    const std::string reference = Root + "/reference";
    fs::copy(Program, reference, fs::copy_options::recursive);
    ASSERT_EQ(Execute({"tar", "-xf", Downloads + "/Mill.kvs", "-C", reference}).Status, 0);
    ran = OpenAndConfirm("Mill.kvs", [] {});
    EXPECT_EQ(Boxes(ran.Err), "Brevond: ScreenSet Installed!\n");
    const Ran diff = Execute({"diff", "-r", Program, reference});
    EXPECT_EQ(diff.Status, 0) << diff.Out;
    EXPECT_FALSE(fs::exists(Downloads + "/Mill.kvs"));

    // A POSIX (pax) package with names that are not ASCII installs on the desktop as it
    // does without a display.
    const std::string pax = Root + "/pax";
    WriteFile(pax + "/\xe6\x9c\xba\xe5\xba\x8a.set", "x\n");
    WriteFile(pax + "/Bitmaps/\xc3\xbc.bmp", "y\n");
    ASSERT_EQ(Execute({"tar", "--format=posix", "-czf", Downloads + "/Posix.kvs", "-C", pax, "."}).Status, 0);
    ran = OpenAndConfirm("Posix.kvs", [] {});
    EXPECT_EQ(Boxes(ran.Err), "Brevond: ScreenSet Installed!\n");
    EXPECT_EQ(ReadFile(Program + "/\xe6\x9c\xba\xe5\xba\x8a.set"), "x\n");
    EXPECT_EQ(ReadFile(Program + "/Bitmaps/\xc3\xbc.bmp"), "y\n");
}

// A box of Brevond's is open when a signal asks it to end (a shutdown, kill): the box
// closes as refused and Brevond ends with its word, never left waiting for an answer and
// never ended before it said what became of the install. The success box, the error box,
// and the box that tells of a stopped install taken back before the new one begins.
TEST_F(EndToEnd, ASignalClosesEveryBoxAndBrevondSaysWhatBecameOfTheInstall)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "run under an X server (tools/with-xserver.sh; Debian package xvfb)";
    ASSERT_EQ(Missing("xdotool", "xdotool"), "");
    MakeMachine(Program);
    const std::string package = Downloads + "/Mill.kvs";
    const auto before = Snapshot(Program);
    const struct
    {
        const char* Case;
        std::string Title; // of the box the signal finds open
        std::function<void()> Prepare;
        int Status;
        std::string Said;
        bool Installed;
    } cases[] = {
        {"the success box", "Brevond", [] {}, 0, "Brevond: ScreenSet Installed!\n", true},
        {"the error box", "Error",
         [&]
         {
             // A member the check refuses: nothing is written.
             WriteArchive(package, {{"New.set", "screens"}, {"Vexa3Mill.xml", "<profile/>"}});
         },
         1, "Error: " + package + " cannot be installed: the member \"Vexa3Mill.xml\" is a machine profile",
         false},
        {"the box of a stopped install taken back", "Brevond",
         [&]
         {
             // An earlier run was killed once it had put Old.set in place.
             WriteFile(Program + "/Old.set", "an earlier package's");
             platform::InstallJournal journal;
             journal.Package = Downloads + "/Old.kvs";
             journal.Tag = "Ab12Cd";
             journal.Placing = true;
             platform::InstallJournal::File placed;
             placed.Target = "Old.set";
             placed.Temporary = platform::TemporaryBeside("Old.set", journal.Tag);
             placed.Written = platform::MarkOf(Program + "/Old.set");
             placed.Size = placed.Written.Size;
             journal.Files = {placed};
             std::string error;
             ASSERT_TRUE(platform::WriteInstallJournal(Program, journal, error)) << error;
         },
         1,
         "Error: " + package + " cannot be installed: Brevond was stopped (SIGTERM); nothing was installed\n",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Case);
        WriteArchive(package, {{"New.set", "screens"}});
        c.Prepare();
        Started brevond({Brevond, package}, Program);
        const Ran found = Execute({"xdotool", "search", "--sync", "--name", "^" + c.Title + "$"}, "", 30000);
        ASSERT_EQ(found.Status, 0) << "no box: " << brevond.Wait(1000).Err;
        ::kill(brevond.Group(), SIGTERM);
        const Ran ran = brevond.Wait(20000);
        EXPECT_FALSE(ran.TimedOut) << "Brevond waited on with its box";
        EXPECT_EQ(ran.Status, c.Status) << ran.Err;
        EXPECT_NE(Boxes(ran.Err).find(c.Said), std::string::npos) << ran.Err;
        EXPECT_EQ(fs::exists(Program + "/New.set"), c.Installed);
        EXPECT_EQ(fs::exists(package), !c.Installed);
        EXPECT_FALSE(fs::exists(Program + "/Old.set"));
        EXPECT_FALSE(fs::exists(Program + "/" + platform::InstallJournalName));
        fs::remove(Program + "/New.set");
        EXPECT_EQ(Snapshot(Program), before);
    }
}
} // namespace
