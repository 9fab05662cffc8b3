#include "engine/XmlProfile.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Sound.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using testing_support::TempFolder;

std::string Slurp(const std::string& path)
{
    std::string s;
    platform::ReadFileWhole(path, s);
    return s;
}

const char* const WithDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<profile><Preferences><Units>1</Units><A>12abc</A><B>-7</B><C> 5</C>"
                                    "<D>x5</D><E></E><F>2.5</F><Name>Vexa Mill</Name></Preferences>"
                                    "<Control><Device>Printer</Device></Control>"
                                    "<Preferences><Units>0</Units><Late>3</Late></Preferences></profile>";
const char* const WithoutDeclaration =
    "<profile>\n <Preferences>\n  <Units>1</Units>\n  <A>12abc</A>\n  <B>-7</B>\n"
    "  <C> 5</C>\n  <D>x5</D>\n  <E/>\n  <F>2.5</F>\n  <Name>Vexa Mill</Name>\n"
    " </Preferences>\n <Control><Device>Printer</Device></Control>\n"
    " <Preferences><Units>0</Units><Late>3</Late></Preferences>\n</profile>\n";

TEST(XmlProfile, ReadsKeysAsTheStoreDefines)
{
    struct Case
    {
        const char* section;
        const char* key;
        int intValue;          // GetInt with default 99
        const char* textValue; // GetString with default "def"
    };
    const Case cases[] = {
        {"Preferences", "Units", 1, "1"}, // the first of two equal sections is the one read
        {"Preferences", "A", 12, "12abc"},     {"Preferences", "B", -7, "-7"},
        {"Preferences", "C", 5, " 5"},         {"Preferences", "D", 0, "x5"},
        {"Preferences", "F", 2, "2.5"},        {"Preferences", "Name", 0, "Vexa Mill"},
        {"Preferences", "E", 99, "def"},    // empty: the default
        {"Preferences", "Late", 99, "def"}, // lives only in the second section
        {"Preferences", "Missing", 99, "def"}, {"NoSection", "Units", 99, "def"},
        {"Control", "Device", 0, "Printer"},
    };
    for (const char* file : {WithDeclaration, WithoutDeclaration})
    {
        TempFolder dir;
        std::string path = dir.File("Vexa3Mill.xml");
        ASSERT_TRUE(platform::WriteFileWhole(path, file));
        XmlProfile profile(path);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.section) + "/" + c.key);
            EXPECT_EQ(profile.GetInt(c.section, c.key, 99), c.intValue);
            EXPECT_EQ(profile.GetString(c.section, c.key, "def"), c.textValue);
        }
        profile.Save();

        // Reading created nothing; the empty key is gone; everything else is kept.
        std::string saved = Slurp(path);
        EXPECT_EQ(saved.find("NoSection"), std::string::npos);
        EXPECT_EQ(saved.find("Missing"), std::string::npos);
        EXPECT_EQ(saved.find("<E"), std::string::npos);
        EXPECT_NE(saved.find("<Late>3</Late>"), std::string::npos);
        EXPECT_NE(saved.find("<C> 5</C>"), std::string::npos);
        EXPECT_EQ(platform::FileExists(path + ".unreadable"), false);
    }
}

TEST(XmlProfile, WritesAppendInFirstWriteOrderAndReplaceInPlace)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path()); // the refused names go to the error log
    std::string path = dir.File("p.xml");
    ASSERT_TRUE(platform::WriteFileWhole(path, "<profile><Preferences><Z>1</Z></Preferences></profile>"));
    {
        XmlProfile profile(path);
        EXPECT_TRUE(profile.WriteInt("Preferences", "B", -42));
        EXPECT_TRUE(profile.WriteString("New", "K", "a<b & \"c\""));
        EXPECT_TRUE(profile.WriteInt("Preferences", "A", 5));
        EXPECT_TRUE(profile.WriteInt("Preferences", "B", 7)); // replaces, creates nothing
        EXPECT_TRUE(profile.WriteString("Preferences", "Empty", ""));
        EXPECT_EQ(profile.GetString("New", "K", ""), "a<b & \"c\"");
        // A name that would make the file unreadable is refused.
        EXPECT_FALSE(profile.WriteInt("PlugIns", "My Plugin", 1));
        EXPECT_FALSE(profile.WriteInt("1st", "Key", 1));
    } // the destructor of an open store writes the file

    std::string saved = Slurp(path);
    size_t z = saved.find("<Z>"), b = saved.find("<B>7</B>"), a = saved.find("<A>5</A>"),
           n = saved.find("<New>");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(z, b);
    EXPECT_LT(b, a);
    EXPECT_LT(a, n); // the new section follows the existing ones
    EXPECT_EQ(saved.find("<B>-42"), std::string::npos);
    EXPECT_EQ(saved.find("My Plugin"), std::string::npos);

    XmlProfile again(path);
    EXPECT_EQ(again.GetInt("Preferences", "B", 0), 7);
    EXPECT_EQ(again.GetInt("Preferences", "Empty", 3), 3); // an empty value reads as missing
    EXPECT_NE(Slurp(dir.File("LastErrors.txt")).find("My Plugin"), std::string::npos);
    platform::SetWorkingFolder("");
}

// A text setting made only of blanks (a blank delimiter) is a value: it reads back after
// a save and a new start, and after a reload. The blanks that lay out the file are not.
TEST(XmlProfile, ABlankValueSurvivesASaveAndANewStart)
{
    TempFolder dir;
    std::string path = dir.File("p.xml");
    // Sections that hold only layout blanks, as an editor leaves them.
    ASSERT_TRUE(platform::WriteFileWhole(path,
                                         "<profile>\n\t<Preferences>\n\t</Preferences>\n\t<Empty> </Empty>\n"
                                         "\t<Kept><Tab>\t</Tab><Two>  </Two></Kept>\n</profile>\n"));
    {
        XmlProfile profile(path);
        EXPECT_EQ(profile.GetString("Kept", "Tab", "def"), "\t");
        EXPECT_EQ(profile.GetString("Kept", "Two", "def"), "  ");
        EXPECT_TRUE(profile.WriteString("Preferences", "Delimiter", " "));
        EXPECT_TRUE(profile.WriteString("Empty", "Key", "x"));
    }
    const std::string saved = Slurp(path);
    EXPECT_EQ(saved, "<?xml version=\"1.0\"?>\n"
                     "<profile>\n\t<Preferences>\n\t\t<Delimiter> </Delimiter>\n\t</Preferences>\n"
                     "\t<Empty>\n\t\t<Key>x</Key>\n\t</Empty>\n"
                     "\t<Kept>\n\t\t<Tab>\t</Tab>\n\t\t<Two>  </Two>\n\t</Kept>\n</profile>\n");

    XmlProfile again(path);
    EXPECT_EQ(again.GetString("Preferences", "Delimiter", "def"), " ");
    EXPECT_EQ(again.GetString("Empty", "Key", "def"), "x");
    EXPECT_TRUE(again.WriteString("Preferences", "Delimiter", "   "));
    again.Save();
    again.Reload();
    EXPECT_EQ(again.GetString("Preferences", "Delimiter", "def"), "   ");
    EXPECT_EQ(again.GetString("Kept", "Two", "def"), "  ");
}

TEST(XmlProfile, AClosedStoreReadsZeroAndABlankAndDropsWrites)
{
    TempFolder dir;
    std::string path = dir.File("p.xml");
    XmlProfile profile(path);
    EXPECT_TRUE(profile.WriteInt("Preferences", "Units", 1));
    profile.Save();
    EXPECT_FALSE(profile.IsOpen());
    EXPECT_EQ(profile.GetInt("Preferences", "Units", 5), 0);
    EXPECT_EQ(profile.GetString("Preferences", "Units", "x"), " ");
    EXPECT_FALSE(profile.WriteInt("Preferences", "Lost", 1));

    profile.Reload();
    EXPECT_EQ(profile.GetInt("Preferences", "Units", 5), 1);
    EXPECT_EQ(profile.GetInt("Preferences", "Lost", 5), 5);
    profile.Save();
    EXPECT_EQ(Slurp(path).find("Lost"), std::string::npos);
}

TEST(XmlProfile, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    std::string path = dir.File("Vexa3Mill.xml");
    const std::string halfWritten = "<profile><Preferences><Units>1</Units><RapidFeed>12";
    ASSERT_TRUE(platform::WriteFileWhole(path, halfWritten));
    {
        XmlProfile profile(path);
        EXPECT_EQ(profile.GetInt("Preferences", "Units", 0), 0);
        EXPECT_TRUE(profile.WriteInt("Preferences", "Units", 1));
    }
    EXPECT_EQ(Slurp(path + ".unreadable"), halfWritten);
    EXPECT_NE(Slurp(path).find("<Units>1</Units>"), std::string::npos);
    EXPECT_NE(Slurp(dir.File("LastErrors.txt")).find(".unreadable"), std::string::npos);

    // A missing or empty file is simply an empty profile: nothing to keep.
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("empty.xml"), ""));
    XmlProfile empty(dir.File("empty.xml"));
    EXPECT_EQ(empty.GetInt("Preferences", "Units", 4), 4);
    EXPECT_FALSE(platform::FileExists(dir.File("empty.xml.unreadable")));
    platform::SetWorkingFolder("");
}

TEST(XmlProfile, OnlyAReloadThatFindsNoProfileSoundsTheQuestionBeep)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path()); // the unreadable file's log line stays here
    struct Case
    {
        const char* name;
        bool present;
        const char* text;
        bool beeps;
    };
    const Case cases[] = {
        {"missing", false, "", true},
        {"empty", true, "", true},
        {"blanks only", true, " \r\n", true},
        {"not well-formed", true, "<profile><Preferences><Units>1", true},
        {"no root element", true, "<?xml version=\"1.0\"?>", true},
        {"a profile", true, "<profile><Preferences><Units>1</Units></Preferences></profile>", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(std::string(c.name) + ".xml");
        platform::BeepRecorder beeps;
        if (c.present)
        {
            ASSERT_TRUE(platform::WriteFileWhole(path, c.text));
        }
        XmlProfile profile(path);
        EXPECT_TRUE(beeps.Beeps().empty()) << "the constructor never beeps";

        profile.Save();
        std::filesystem::remove(path);
        if (c.present)
        {
            ASSERT_TRUE(platform::WriteFileWhole(path, c.text));
        }
        profile.Reload();
        EXPECT_TRUE(profile.IsOpen());
        if (c.beeps)
            EXPECT_EQ(beeps.Beeps(), std::vector<platform::BeepKind>{platform::BeepKind::Question});
        else
            EXPECT_TRUE(beeps.Beeps().empty());
    }
    platform::SetWorkingFolder("");
}

TEST(XmlProfile, AFailedSaveIsLoggedAndClosesTheStore)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    XmlProfile profile(dir.File("no-such-folder/p.xml"));
    EXPECT_TRUE(profile.WriteInt("Preferences", "Units", 1));
    profile.Save();
    EXPECT_FALSE(profile.IsOpen());
    EXPECT_NE(Slurp(dir.File("LastErrors.txt")).find("Profile could not be saved"), std::string::npos);
    platform::SetWorkingFolder("");
}

TEST(XmlProfile, TheDefaultStoreFindsTheProfileByNameWithoutRegardToCase)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    ProfileName = "Vexa3Mill";
    ASSERT_TRUE(platform::WriteFileWhole(dir.File("VEXA3MILL.xml"), "<profile><A><B>9</B></A></profile>"));
    {
        XmlProfile profile;
        EXPECT_EQ(profile.GetInt("A", "B", 0), 9);
        EXPECT_EQ(ProfilePath, dir.File("VEXA3MILL.xml"));
        EXPECT_EQ(g_Profile, &profile);
    }
    EXPECT_EQ(g_Profile, nullptr);
    ProfileName.clear();
    platform::SetWorkingFolder("");
}
} // namespace

namespace
{
// Runs f where file permissions hold: as root, in a child process that has become
// the unprivileged "nobody" (root reads any file); otherwise right here. Returns
// f's result.
int WithoutPrivileges(const std::function<int()>& f)
{
    if (::geteuid() != 0) return f();
    const pid_t child = ::fork();
    if (child == 0) _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? f() : 99);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
} // namespace

// Only a profile that does not exist is started afresh. One that is there and cannot
// be read is left exactly as it was, and the operator is told why.
TEST(XmlProfile, AProfileThatCannotBeReadIsLeftUntouchedAndTheOperatorTold)
{
    TempFolder dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all); // "nobody" works here too
    platform::SetWorkingFolder(dir.Path());
    const std::string settings = "<profile><Preferences><Units>1</Units></Preferences></profile>";

    // No permission to read it.
    const std::string locked = dir.File("locked.xml");
    ASSERT_TRUE(platform::WriteFileWhole(locked, settings));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const int failures = WithoutPrivileges(
        [&]
        {
            int bad = 0;
            {
                XmlProfile profile(locked);
                bad += profile.GetInt("Preferences", "Units", 7) != 7; // runs on defaults
                bad += !profile.WriteInt("Preferences", "Units", 0);
                const std::vector<XmlProfile::Notice> notices = profile.TakeNotices();
                bad += notices.size() != 1 ||
                       notices[0].Text.find("Permission denied") == std::string::npos ||
                       notices[0].Text.find("left as it is") == std::string::npos;
                bad += !profile.TakeNotices().empty(); // taken once
            }                                          // the store's end would save: refused
            bad += platform::FileExists(locked + ".unreadable");
            return bad;
        });
    EXPECT_EQ(failures, 0);
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Slurp(locked), settings);

    // A folder where the file should be.
    const std::string folder = dir.File("folder.xml");
    std::filesystem::create_directories(folder + "/inside");
    {
        XmlProfile profile(folder);
        EXPECT_TRUE(profile.WriteInt("Preferences", "Units", 0));
        const std::vector<XmlProfile::Notice> notices = profile.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].Text.find("is a folder"), std::string::npos) << notices[0].Text;
        EXPECT_FALSE(notices[0].Shown);
        profile.Save();

        // A reload in a running program shows what it found at once.
        platform::ScriptedResponder boxes;
        profile.Reload();
        EXPECT_EQ(boxes.Texts().size(), 1u);
        ASSERT_EQ(profile.TakeNotices().size(), 1u);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    const std::string log = Slurp(dir.File("LastErrors.txt"));
    EXPECT_NE(log.find("folder.xml could not be read"), std::string::npos);
    EXPECT_NE(log.find("folder.xml was not saved"), std::string::npos);
    platform::SetWorkingFolder("");
}

TEST(XmlProfile, EachUnreadableProfileIsKeptInACopyOfItsOwn)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    const std::string path = dir.File("Vexa3Mill.xml");
    const std::string first = "<profile><Preferences><Units>1</Units>", second = "<profile><Control>";
    for (const std::string& bytes : {first, second})
    {
        ASSERT_TRUE(platform::WriteFileWhole(path, bytes));
        XmlProfile profile(path);
        ASSERT_EQ(profile.TakeNotices().size(), 1u);
    } // each store saves the defaults over the bad file
    EXPECT_EQ(Slurp(path + ".unreadable"), first);
    EXPECT_EQ(Slurp(path + ".unreadable.2"), second);
    platform::SetWorkingFolder("");
}

namespace
{
// A profile of sections whose keys each hold a chain of elements down to depth
// levels below the document (the root is level 1).
std::string Nested(int sections, int depth)
{
    std::string text = "<profile>";
    for (int s = 0; s < sections; ++s)
    {
        text += "<S" + std::to_string(s) + ">";
        for (int d = 3; d <= depth; ++d)
            text += "<k>";
        text += "v";
        for (int d = 3; d <= depth; ++d)
            text += "</k>";
        text += "</S" + std::to_string(s) + ">";
    }
    return text + "</profile>";
}
} // namespace

// A file nested far deeper than any profile is set aside like any other unreadable
// one; a profile at the bound reads and saves, in a size that grows with the file.
TEST(XmlProfile, DeepNestingIsRefusedAndSavingStaysLinear)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    const std::string deep = dir.File("deep.xml");
    ASSERT_TRUE(platform::WriteFileWhole(deep, Nested(1, 100000)));
    {
        XmlProfile profile(deep);
        const std::vector<XmlProfile::Notice> notices = profile.TakeNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].Text.find("nested more than 16 deep"), std::string::npos) << notices[0].Text;
        EXPECT_EQ(profile.GetString("S0", "k", "none"), "none");
        profile.Save();
    }
    EXPECT_EQ(Slurp(deep + ".unreadable").size(), Nested(1, 100000).size());
    EXPECT_LT(Slurp(deep).size(), 100u); // the empty profile, not the tree

    // At the bound: read, kept and saved; twice the sections save twice the bytes,
    // and the saved file stays within a few times the size of what was read.
    size_t saved[2] = {};
    for (int k : {0, 1})
    {
        const int sections = 200 << k;
        const std::string path = dir.File("bound" + std::to_string(k) + ".xml");
        const std::string text = Nested(sections, XmlProfile::MaxProfileDepth);
        ASSERT_TRUE(platform::WriteFileWhole(path, text));
        {
            XmlProfile profile(path);
            EXPECT_TRUE(profile.TakeNotices().empty());
            EXPECT_TRUE(profile.WriteInt("Preferences", "Units", 1));
            profile.Save();
        }
        EXPECT_FALSE(platform::FileExists(path + ".unreadable"));
        saved[k] = Slurp(path).size();
        EXPECT_LT(saved[k], 8 * text.size());
        XmlProfile again(path);
        EXPECT_EQ(again.GetInt("Preferences", "Units", 0), 1);
        EXPECT_TRUE(again.TakeNotices().empty());
    }
    EXPECT_NEAR(double(saved[1]) / double(saved[0]), 2.0, 0.05);
    platform::SetWorkingFolder("");
}
