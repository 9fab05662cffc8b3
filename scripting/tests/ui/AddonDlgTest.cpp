// The add-on chooser offscreen over add-on folders in a scratch program folder, their
// screen sets written with the screen-set writer.

#include "scripting/ui/AddonDlg.h"

#include "UiTestApp.h"
#include "app/ScreenSetFile.h"
#include "platform/core/DriverBlock.h"
#include "platform/core/tests/TempFolder.h"

#include <QtTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace corvane;

namespace
{

// Opens the add-on chooser on folders built in a scratch directory and checks what it shows and
// what it hands back. The fixture writes the folders and their entries first, then opens the
// dialog, which fills in the entries and writes the operator's pick into a shared choice record.
// This reader is passed to the dialog to get the code texts out of a screen set; a false return
// ends up as the "damaged" row. A set that lacks only its colours still counts as readable, since
// the code texts are all that is wanted.
bool ReadCodes(const std::string& path, std::vector<std::string>& codes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScreenSetFile file;
    const ScreenSetStatus status = ReadScreenSet(bytes, file);
    if (status != ScreenSetStatus::Ok && status != ScreenSetStatus::ColoursMissing) return false;
    for (const ScreenControlRecord& r : file.Records)
        codes.push_back(r.CodeText);
    return true;
}

struct AddonFixture : ::testing::Test
{
    testing_support::TempFolder dir;
    std::unique_ptr<DriverBlock> block = std::make_unique<DriverBlock>();
    std::vector<AddonEntry> entries;
    AddonChoice choice;
    int loads = 0;

    AddonFixture() { App(); }
    // Must be called before Open, in the order the rows are to have. Only the folder path and name
    // are set here; the tests read the other entry fields after the dialog has worked on them. A
    // null setName leaves the folder without a screen set, while an empty code list still writes a
    // valid set with no records.
    void Addon(const std::string& name, const std::vector<std::string>& codes, const char* setName = "Screen.set")
    {
        const std::string folder = dir.Path() + "/Addons/" + name;
        fs::create_directories(folder);
        if (setName)
        {
            ScreenSetFile f;
            for (const std::string& c : codes)
            {
                ScreenControlRecord r;
                r.Kind = KindButton;
                r.CodeText = c;
                f.Records.push_back(r);
            }
            // The temporary stream closes at the end of this statement, so the file is complete
            // before a dialog reads it.
            std::ofstream(folder + "/" + setName, std::ios::binary) << WriteScreenSet(f);
        }
        AddonEntry e;
        e.FolderPath = folder;
        e.FolderName = name;
        entries.push_back(e);
    }
    std::unique_ptr<AddonDlg> Open()
    {
        // The dialog works on the fixture's own entries and choice, so the tests can inspect both
        // afterwards, even once the dialog is gone. The last argument is the load callback;
        // counting its calls shows how often a choice was really carried out.
        auto d = std::make_unique<AddonDlg>(entries, choice, *block, ReadCodes, [this] { ++loads; });
        d->show();
        return d;
    }
};

TEST_F(AddonFixture, RowsShowWhatTheScreenSetsSay)
{
    Addon("Both", {"Desc: Face a block Author: Ann"});
    Addon("Long", {"None", "Author: A name far longer than thirty characters", "xDesc:Pocket"});
    Addon("NoSet", {}, nullptr);
    Addon("Damaged", {}, "Cut.set");
    // Opening the stream truncates the valid empty set that Addon has just written.
    std::ofstream(dir.Path() + "/Addons/Damaged/Cut.set", std::ios::binary) << "\x05\x00\x00\x00garbage";
    auto d = Open();
    CGridCtrl& g = d->Grid();
    EXPECT_EQ(d->windowTitle(), "Cam Function Addons");
    // The heading row plus four add-ons, so entry i is shown in row i + 1.
    ASSERT_EQ(g.GetRowCount(), 5);
    EXPECT_EQ(g.GetItemText(0, 1), "Description");
    EXPECT_EQ(g.GetItemText(1, 0), "Both");
    // One record holds both; each text stops at the end of the code text.
    EXPECT_EQ(g.GetItemText(1, 1), " Face a block Author: Ann"); // from 5 after the keyword
    EXPECT_EQ(g.GetItemText(1, 2), " Ann");
    // The entry keeps the whole code text that held the keyword; only the grid cell is cut down.
    EXPECT_EQ(entries[0].Author, "Desc: Face a block Author: Ann");
    // The author is cut to 30 characters, counting the blank after the colon: 1 + 29 for "A name
    // far longer than thirty".
    EXPECT_EQ(g.GetItemText(2, 2), " A name far longer than thirty");
    // The keyword is found inside "xDesc:" too, and with no blank after the colon the text starts
    // directly at "Pocket".
    EXPECT_EQ(g.GetItemText(2, 1), "Pocket");
    EXPECT_EQ(g.GetItemText(3, 1), "error ->.set file missing");
    EXPECT_EQ(g.GetItemText(3, 2), "UnKnown");
    EXPECT_EQ(entries[2].ScreenFile, "Missing Set File");
    EXPECT_EQ(g.GetItemText(4, 1), "error ->.set file damaged");
    EXPECT_EQ(g.GetItemText(4, 2), "Damaged");
    EXPECT_EQ(entries[3].ScreenFound, 0);
}

TEST_F(AddonFixture, RunChoosesTheFocusRowOnceAndCancelClearsTheChoice)
{
    Addon("First", {"Desc: one"});
    Addon("Second", {}, nullptr);
    {
        auto d = Open();
        // With no focus cell the first add-on is taken. Index counts from 1, like the grid rows,
        // so Index 1 belongs to entries[0].
        d->RunChosen(); // no focus: the first
        EXPECT_EQ(choice.Index, 1);
        EXPECT_EQ(choice.ScreenPath, entries[0].FolderPath + "/Screen.set");
        EXPECT_EQ(choice.InitMacroPath, entries[0].FolderPath + "/Init.m1s");
        EXPECT_EQ(block->DialogOpen, 1);
        // A second run on the same dialog must not load again, so the count stays at 1.
        d->RunChosen();
        EXPECT_EQ(loads, 1);
    }
    {
        auto d = Open();
        d->Grid().SetFocusCell(2, 1);
        d->RunChosen();
        EXPECT_EQ(choice.Index, 2);
        EXPECT_EQ(choice.Chosen, 1);
        // An add-on without a screen set can still be chosen; its placeholder text is joined to
        // the folder as if it were a file name.
        EXPECT_EQ(choice.ScreenPath, entries[1].FolderPath + "/Missing Set File");
        EXPECT_EQ(loads, 2);
    }
    {
        auto d = Open();
        // Chosen is still 1 from the block before, so the 0 below shows that cancelling resets it.
        d->reject();
        EXPECT_EQ(choice.Chosen, 0);
    }
    {
        // A double click on a row runs it.
        auto d = Open();
        RECT r;
        ASSERT_TRUE(d->Grid().GetCellRect(2, 1, &r));
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QTest::mouseClick(d->Grid().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d->Grid().viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(choice.Index, 2);
        EXPECT_EQ(choice.Chosen, 1);
        // The count runs on through all the dialogs of this test: the click and the double click
        // together add one load, and the cancelled dialog added none.
        EXPECT_EQ(loads, 3);
    }
}

} // namespace
