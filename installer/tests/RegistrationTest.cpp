// Registering the package types: brevond started without a package, as a process, and the
// desktop's own tools asked what they now know.

#include "installer/FileTypeAccess.h"
#include "installer/tests/InstallerTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace installer_test;

namespace
{
// In a desktop entry, an argument with blanks or reserved characters such as parentheses goes in
// double quotes, and within them a quote, dollar sign, backquote or backslash takes a backslash
// before it. Letters beyond ASCII need no quotes. A line break would end the entry's line, so an
// empty result is expected for that path.
TEST(ExecLine, QuotedOnlyWhereTheRulesAsk)
{
    const struct
    {
        const char* path;
        const char* exec;
    } rows[] = {
        {"/opt/corvane/brevond", "/opt/corvane/brevond"},
        {"/opt/Corvane CNC/brevond", "\"/opt/Corvane CNC/brevond\""},
        {"/opt/\xc3\xbc/brevond", "/opt/\xc3\xbc/brevond"},
        {"/a\"b$c`d\\e/brevond", "\"/a\\\"b\\$c\\`d\\\\e/brevond\""},
        {"/opt/a(1)/brevond", "\"/opt/a(1)/brevond\""},
        {"/opt/line\nbreak/brevond", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(brevond::ExecArgument(row.path), row.exec) << row.path;
}

class Registration : public Sandbox
{
  protected:
    // Runs in Downloads, so file names in args are relative to it. The child inherits the
    // sandbox's XDG folders, and the answer therefore reflects what brevond registered there.
    std::string Query(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdg-mime", "query"};
        argv.insert(argv.end(), args.begin(), args.end());
        Ran ran = Execute(argv, Downloads);
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        while (!ran.Out.empty() && ran.Out.back() == '\n')
            ran.Out.pop_back();
        return ran.Out;
    }
    // The prefixes keep an entry of the same name in both trees from overwriting the other.
    std::map<std::string, std::string> Registered() const
    {
        std::map<std::string, std::string> all;
        for (const auto& [name, entry] : Snapshot(Data))
            all["data/" + name] = entry;
        for (const auto& [name, entry] : Snapshot(Config))
            all["config/" + name] = entry;
        return all;
    }
};

TEST_F(Registration, OpensBothTypesWithBrevondAndKeepsTheUsersOtherChoices)
{
    // Only the first entry spells out std::pair; the list's type is deduced from it. The test
    // stops here when a tool is lacking, as the checks below would otherwise fail for a reason
    // that is not brevond's.
    for (const auto& [program, package] : {std::pair{"desktop-file-validate", "desktop-file-utils"},
                                           {"update-mime-database", "shared-mime-info"},
                                           {"xdg-mime", "xdg-utils"},
                                           {"mimetype", "libfile-mimeinfo-perl"}})
        ASSERT_EQ(Missing(program, package), "");
    // Another program stands before brevond for one type, and the other type has no line at all,
    // so a single run has to reorder one line and add another.
    WriteFile(Config + "/mimeapps.list", "[Added Associations]\n"
                                         "image/png=viewer.desktop;\n"
                                         "\n"
                                         "[Default Applications]\n"
                                         "text/plain=editor.desktop;\n"
                                         "application/x-kvplugin=other-installer.desktop;brevond.desktop;\n");

    const Ran first = Execute({Brevond});
    EXPECT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Err, "");

    // The files, each for this user alone.
    const std::string desktop = ReadFile(Data + "/applications/brevond.desktop");
    // The path is expected in quotes because the sandbox's program folder has blanks in its name.
    // The line breaks in the searched text pin it to a whole line.
    EXPECT_NE(desktop.find("\nExec=\"" + Brevond + "\" %f\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("\nMimeType=application/x-kvplugin;application/x-kvscreen;\n"), std::string::npos);
    EXPECT_NE(desktop.find("\nNoDisplay=true\n"), std::string::npos);
    EXPECT_EQ(ReadFile(Data + "/dbus-1/services/CGFileType.Application.service"),
              "[D-BUS Service]\nName=CGFileType.Application\nExec=\"" + Brevond + "\" -Automation\n");
    const std::string types = ReadFile(Data + "/mime/packages/corvane-packages.xml");
    EXPECT_NE(types.find("<comment>KvPlugIn.Document</comment>"), std::string::npos);
    EXPECT_NE(types.find("<comment>KvScreen.Document</comment>"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Data + "/icons/hicolor/scalable/apps/brevond.svg"));
    const Ran valid = Execute({"desktop-file-validate", Data + "/applications/brevond.desktop"});
    EXPECT_EQ(valid.Status, 0) << valid.Out << valid.Err;

    // What the desktop now tells of packages, in any case and in any folder.
    WriteFile(Downloads + "/a.kvp", ReadFile(TEST_PLUGIN));
    WriteArchive(Downloads + "/B.KVS", {{"B.set", "screens"}});
    // The folder's name holds the other type's extension and a blank; the type must still follow
    // from the file.
    WriteArchive(Downloads + "/kvp files/Lathe.kvs", {{"Lathe.set", "screens"}});
    EXPECT_EQ(Query({"filetype", "a.kvp"}), "application/x-kvplugin");
    EXPECT_EQ(Query({"filetype", "B.KVS"}), "application/x-kvscreen");
    EXPECT_EQ(Query({"filetype", "kvp files/Lathe.kvs"}), "application/x-kvscreen");
    EXPECT_EQ(Query({"default", "application/x-kvplugin"}), "brevond.desktop");
    EXPECT_EQ(Query({"default", "application/x-kvscreen"}), "brevond.desktop");

    // Brevond has moved to the front and is named once, the other installer stays as second
    // choice, and the sections and lines of other types are as they were.
    EXPECT_EQ(ReadFile(Config + "/mimeapps.list"),
              "[Added Associations]\n"
              "image/png=viewer.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "text/plain=editor.desktop;\n"
              "application/x-kvplugin=brevond.desktop;other-installer.desktop;\n"
              "application/x-kvscreen=brevond.desktop;\n");

    // A second registration changes no byte anywhere.
    const auto registered = Registered();
    // The comparison covers names, modes, bytes and link targets but not times, so rewriting a
    // file with the same content would pass.
    const Ran second = Execute({Brevond});
    EXPECT_EQ(second.Status, 0) << second.Err;
    EXPECT_EQ(Registered(), registered);
}

// A user who keeps the list with other settings in a folder of their own and links it in:
// Brevond's lines go into that file, the user's stay, and the link stays a link.
TEST_F(Registration, WritesThroughALinkedMimeappsList)
{
    WriteFile(Root + "/dotfiles/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop;\n");
    // A relative target is resolved from the link's own folder: from Config, "../dotfiles" is the
    // folder under Root.
    fs::create_symlink("../dotfiles/mimeapps.list", Config + "/mimeapps.list");

    const Ran ran = Execute({Brevond});
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    // The test must stop if this fails, because read_symlink throws for a path that is not a link.
    ASSERT_TRUE(fs::is_symlink(Config + "/mimeapps.list"));
    EXPECT_EQ(fs::read_symlink(Config + "/mimeapps.list"), "../dotfiles/mimeapps.list");
    EXPECT_EQ(ReadFile(Root + "/dotfiles/mimeapps.list"), "[Default Applications]\n"
                                                          "text/plain=editor.desktop;\n"
                                                          "application/x-kvplugin=brevond.desktop;\n"
                                                          "application/x-kvscreen=brevond.desktop;\n");
    EXPECT_EQ(Snapshot(Root + "/dotfiles").size(), 1u) << "no temporary is left beside the list";
}

// Takes three failures in turn in one sandbox, each expected to end with status 1. What a step
// changes in the environment or in rights is put back before the next, and files from earlier runs
// are still there.
TEST_F(Registration, FailuresAreReportedAndWhatCouldBeWrittenStays)
{
    // A configuration folder that cannot be made, even by root: it would lie below a file.
    WriteFile(Root + "/blocked", "a file, not a folder");
    ::setenv("XDG_CONFIG_HOME", (Root + "/blocked/config").c_str(), 1);
    const Ran blocked = Execute({Brevond});
    EXPECT_EQ(blocked.Status, 1);
    EXPECT_NE(blocked.Err.find(Root + "/blocked/config/mimeapps.list"), std::string::npos) << blocked.Err;
    EXPECT_TRUE(fs::is_regular_file(Data + "/applications/brevond.desktop"));
    // The cache is written by update-mime-database, so its presence shows that the run went on
    // after the list could not be written.
    EXPECT_TRUE(fs::is_regular_file(Data + "/mime/mime.cache")) << "the update tools still ran";
    ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);

    // No update tools on the path.
    const std::string path = std::getenv("PATH");
    // An empty folder as PATH hides the tools, while brevond itself is still found, as it is
    // started by a path with slashes. PATH is restored before the checks because TearDown does not
    // do it.
    fs::create_directories(Root + "/no-tools");
    ::setenv("PATH", (Root + "/no-tools").c_str(), 1);
    const Ran bare = Execute({Brevond});
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(bare.Status, 1);
    EXPECT_NE(bare.Err.find("update-mime-database cannot be run"), std::string::npos) << bare.Err;
    EXPECT_NE(bare.Err.find("install the Debian package shared-mime-info"), std::string::npos);
    EXPECT_NE(bare.Err.find("install the Debian package desktop-file-utils"), std::string::npos);
    // Missing tools must not keep the list from being written, now that the configuration folder
    // is usable again.
    EXPECT_NE(ReadFile(Config + "/mimeapps.list").find("application/x-kvscreen=brevond.desktop;"),
              std::string::npos);

    // Folders the user may not write, where the rights are not root's to ignore.
    if (::geteuid() != 0)
    {
        // Removed first, so that brevond has to create it anew in Data, which mode 0555 forbids.
        // Left in place, the folder would still be writable by its own mode, and the removal
        // itself needs Data writable.
        fs::remove_all(Data + "/applications");
        fs::permissions(Data, fs::perms(0555));
        EXPECT_EQ(Execute({Brevond}).Status, 1);
        fs::permissions(Data, fs::perms(0755));
    }
}

} // namespace
