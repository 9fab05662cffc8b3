// File operations: copy naming, folder copies and their recursion guard, deletes with
// read-only questions, moves, and copies that fail without leaving half a file.

#include "platform/core/FileOperation.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::IDCANCEL;
using platform::IDNO;
using platform::IDYES;

namespace
{
// Gives each test a scratch folder of its own under the system's temporary folder. The helpers
// take paths relative to it, with P turning them into full ones.
class FileOperationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "fileops-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in this same buffer, so the pattern must
        // be writable and holds the real folder afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // The walk gives a folder before it goes into it, so the owner's rights are restored in time
    // for its contents to be reached and removed.
    void TearDown() override
    {
        // Read-only files and folders must not keep the scratch folder alive.
        for (auto& e : fs::recursive_directory_iterator(root))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    std::string P(const std::string& relative) const { return (root / relative).string(); }
    void Write(const std::string& relative, const std::string& text) const
    {
        // Makes the parent folders first, so a test can write a deep path in one call.
        fs::create_directories(fs::path(P(relative)).parent_path());
        std::ofstream(P(relative), std::ios::binary) << text;
    }
    std::string Read(const std::string& relative) const
    {
        std::string out;
        platform::ReadFileWhole(P(relative), out);
        return out;
    }
    // Every entry below a folder with its contents ("/" for folders).
    std::map<std::string, std::string> Tree(const std::string& relative = "") const
    {
        // Names are relative to the folder asked for, so trees in two places compare equal when
        // their contents do. A link to a folder appears as "/" but is not entered, as the iterator
        // does not follow links.
        std::map<std::string, std::string> tree;
        const fs::path top = relative.empty() ? root : root / relative;
        for (auto& e : fs::recursive_directory_iterator(top))
        {
            const std::string name = fs::relative(e.path(), top).string();
            tree[name] = e.is_directory() ? "/" : Read(fs::relative(e.path(), root).string());
        }
        return tree;
    }

    fs::path root;
};

TEST(FileOperationNames, CopiesAreNumberedInTheirOwnFolder)
{
    // A plain name gains "Copy of ", and a name that already is a copy has its number raised: none
    // becomes 1 and 9 becomes 10. Brackets without a number count as 0, so "Copy (k) of" becomes
    // "Copy (1) of". Without the closing bracket, or without a blank after "Copy", the name is an
    // ordinary one. Only the last extension is set apart, and dots in folder names play no part.
    const struct
    {
        const char* target;
        const char* copy;
    } rows[] = {
        {"/m/X.txt", "/m/Copy of X.txt"},
        {"/m/Copy of X.txt", "/m/Copy (1) of X.txt"},
        {"/m/Copy (1) of X.txt", "/m/Copy (2) of X.txt"},
        {"/m/Copy (2) of A.txt", "/m/Copy (3) of A.txt"},
        {"Copy (9) of B", "Copy (10) of B"},
        {"/m/notes", "/m/Copy of notes"},
        {"/m/Copy (x.txt", "/m/Copy of Copy (x.txt"},
        {"/m/Copy", "/m/Copy of Copy"},
        {"/m/a.b/c.tar.gz", "/m/a.b/Copy of c.tar.gz"},
        {"/m/Copy (k) of Y.set", "/m/Copy (1) of Y.set"},
        // More to drop than the name holds: the rest is empty.
        {"/m/Copy x.txt", "/m/Copy (1) of .txt"},
        {"/m/Copy (5)", "/m/Copy (6) of "},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FileOperation::NameForCopy(row.target), row.copy) << row.target;
}

TEST_F(FileOperationTest, CopyIntoItsOwnFolderNamesEachCopyAndOverwriteReplaces)
{
    Write("m/X.txt", "original");
    FileOperation op;
    // The target is the source itself, so each round needs a free name. The third round finds
    // X.txt, "Copy of X.txt" and "Copy (1) of X.txt" taken and ends at "Copy (2) of X.txt".
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(op.Copy(P("m/X.txt"), P("m/X.txt"))) << op.ErrorText();
    EXPECT_EQ(Tree("m"), (std::map<std::string, std::string>{{"X.txt", "original"},
                                                             {"Copy of X.txt", "original"},
                                                             {"Copy (1) of X.txt", "original"},
                                                             {"Copy (2) of X.txt", "original"}}));

    Write("new.txt", "replacement");
    op.SetOverwriteMode(true);
    ASSERT_TRUE(op.Copy(P("new.txt"), P("m/X.txt")));
    EXPECT_EQ(Read("m/X.txt"), "replacement");
    // Still the four files from before: overwriting replaced X.txt and made no further numbered
    // copy.
    EXPECT_EQ(Tree("m").size(), 4u);
    EXPECT_EQ(op.ErrorText(), "No error");
}

TEST_F(FileOperationTest, FileCopiedIntoAFolderOrOntoANewPath)
{
    Write("a.txt", "A");
    fs::create_directory(P("into"));
    FileOperation op;
    // An existing folder as the target takes the file under its own name. In the next line the
    // target does not exist yet, so its last part becomes the new name.
    ASSERT_TRUE(op.Copy(P("a.txt"), P("into")));
    ASSERT_TRUE(op.Copy(P("a.txt"), P("into/renamed.txt")));
    EXPECT_EQ(Tree("into"), (std::map<std::string, std::string>{{"a.txt", "A"}, {"renamed.txt", "A"}}));
}

TEST_F(FileOperationTest, FolderTreeCopiedWithModesAndNothingWhenCopiedIntoItsParent)
{
    Write("src/top.txt", "1");
    Write("src/sub/deeper/leaf.txt", "2");
    fs::create_directories(P("src/empty"));
    // New files are not normally made with mode 0750, so finding it on the copy shows that the
    // mode was carried over.
    fs::permissions(P("src/top.txt"), fs::perms(0750));

    FileOperation op;
    ASSERT_TRUE(op.Copy(P("src"), P("dst"))) << op.ErrorText();
    EXPECT_EQ(Tree("dst"), Tree("src"));
    EXPECT_EQ(fs::status(P("dst/top.txt")).permissions(), fs::perms(0750));

    // The copy would land on the source itself. That counts as success with nothing done, so the
    // whole tree is compared and not just the result.
    const auto before = Tree();
    EXPECT_TRUE(op.Copy(P("src"), root.string()));
    EXPECT_TRUE(op.Copy(P("src"), root.string() + "/"));
    EXPECT_EQ(Tree(), before);
}

// The folder a copy goes into is its source's parent when the file system says so: by
// "..", by a link or with a trailing "/", but not by a name that differs in case only.
TEST_F(FileOperationTest, OwnParentIsJudgedOnRealPaths)
{
    Write("top/src/f.txt", "f");
    fs::create_directory_symlink(P("top"), P("link"));
    FileOperation op;
    const auto before = Tree();
    for (const std::string& dest : {P("top/src/.."), P("link"), P("link/"), P("top/./")})
        EXPECT_TRUE(op.Copy(P("top/src"), dest)) << dest;
    EXPECT_EQ(Tree(), before);

    // On a file system that tells case apart, TOP is another folder than top, so this copy must
    // really take place.
    fs::create_directory(P("TOP"));
    ASSERT_TRUE(op.Copy(P("top/src"), P("TOP/src"))) << op.ErrorText();
    EXPECT_EQ(Read("TOP/src/f.txt"), "f");
    ASSERT_TRUE(op.Copy(P("top/src"), P("TOP"))) << op.ErrorText();
    EXPECT_EQ(Read("TOP/f.txt"), "f") << "a folder's contents go into the destination";
}

// A tree copied into a new folder holds what "cp -r" makes of it, byte for byte.
TEST_F(FileOperationTest, FolderCopyMatchesCpR)
{
    Write("src/a.txt", "alpha\r\n");
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty.
    Write("src/with blank/b c.bin", std::string("\0\1\2\377", 4));
    Write("src/sub/deeper/deepest/leaf.txt", "leaf");
    Write("src/.hidden", "h");
    Write("src/sub/big.bin", std::string(300000, 'q'));
    fs::create_directories(P("src/empty/also empty"));
    FileOperation op;
    ASSERT_TRUE(op.Copy(P("src"), P("ours"))) << op.ErrorText();
    const std::string cp = "cp -r '" + P("src") + "' '" + P("theirs") + "'";
    // "theirs" must not exist yet: cp -r into an existing folder would put src inside it, and the
    // trees would differ by one level. diff returns 0 only when it finds no difference.
    ASSERT_EQ(std::system(cp.c_str()), 0);
    const std::string diff = "diff -r '" + P("ours") + "' '" + P("theirs") + "'";
    EXPECT_EQ(std::system(diff.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(P("ours/empty/also empty")));
}

TEST_F(FileOperationTest, RefusalsKeepTheirTextAndCode)
{
    Write("file.txt", "f");
    fs::create_directory(P("folder"));
    FileOperation op;

    // These first two refusals are the class's own, with its own text and code 0. Only the third
    // comes from the system and carries an errno value.
    EXPECT_FALSE(op.Copy(P("folder"), P("file.txt")));
    EXPECT_EQ(op.ErrorText(), "Wrong operation");
    EXPECT_EQ(op.ErrorCode(), 0);

    EXPECT_FALSE(op.Copy(P("missing.txt"), P("folder")));
    EXPECT_EQ(op.ErrorText(), P("missing.txt") + " not found");
    EXPECT_EQ(op.ErrorCode(), 0);

    // A copy into a folder that is not there: the system's reason.
    EXPECT_FALSE(op.Copy(P("file.txt"), P("nowhere/file.txt")));
    EXPECT_EQ(op.ErrorCode(), ENOENT);
    EXPECT_EQ(op.ErrorText(), std::strerror(ENOENT));

    platform::ScriptedResponder boxes;
    // Shows the error kept from the last failed copy, so nothing may be done with op in between.
    op.ShowError();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, std::strerror(ENOENT));
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Error");
    EXPECT_EQ(boxes.Boxes()[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
}

TEST_F(FileOperationTest, CopyIntoItsOwnSubfolderEntersNoMoreFoldersThanLevelsBetween)
{
    Write("A/a.txt", "a");
    Write("A/B/b.txt", "b");
    Write("A/B/C/c.txt", "c");
    FileOperation op;
    // The destination lies inside the source, so an unlimited copy would keep finding its own
    // output. A/B is one level below A, which allows one folder to be entered: B is copied to
    // A/B/B, and C inside it would be the second, so it is left out.
    ASSERT_TRUE(op.Copy(P("A"), P("A/B"))) << op.ErrorText();
    // One level below: the files of A, and one folder entered (B, as A/B/B).
    EXPECT_EQ(Read("A/B/a.txt"), "a");
    EXPECT_EQ(Read("A/B/B/b.txt"), "b");
    EXPECT_FALSE(fs::exists(P("A/B/B/C")));
    EXPECT_FALSE(fs::exists(P("A/B/B/B")));

    // A sibling whose name only begins like the source is not below it: all is copied.
    Write("Mill/Sub/deep.txt", "d");
    // Comparing the paths as plain text would take Mill2 for something below Mill and limit the
    // depth. The file in Sub shows that no limit was applied.
    ASSERT_TRUE(op.Copy(P("Mill"), P("Mill2")));
    EXPECT_EQ(Read("Mill2/Sub/deep.txt"), "d");
}

TEST_F(FileOperationTest, DeleteKeepsAReadOnlyFileTheOperatorKeeps)
{
    Write("t/keep/ro.txt", "r");
    Write("t/keep/plain.txt", "p");
    Write("t/other/x.txt", "x");
    fs::permissions(P("t/keep/ro.txt"), fs::perms(0444));

    platform::ScriptedResponder boxes;
    boxes.Answer(IDNO);
    FileOperation op;
    // Keeping a file is not a failure: Delete returns true and Declined() tells that something was
    // left. The other files go, while t and t/keep stay because they still hold ro.txt.
    EXPECT_TRUE(op.Delete(P("t")));
    EXPECT_TRUE(op.Declined());
    EXPECT_EQ(Tree(),
              (std::map<std::string, std::string>{{"t", "/"}, {"t/keep", "/"}, {"t/keep/ro.txt", "r"}}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "ro.txt is read olny. Do you want delete it?");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Warning");
    EXPECT_EQ(boxes.Boxes()[0].Flags, platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);

    // Yes clears the attribute and deletes.
    boxes.Answer(IDYES);
    FileOperation again;
    EXPECT_TRUE(again.Delete(P("t")));
    EXPECT_FALSE(fs::exists(P("t")));
}

TEST_F(FileOperationTest, CancelStopsTheDeleteWithCodeZero)
{
    Write("t/a.txt", "a");
    Write("t/b.txt", "b");
    fs::permissions(P("t/a.txt"), fs::perms(0444));
    platform::ScriptedResponder boxes;
    boxes.Answer(IDCANCEL);
    FileOperation op;
    // Cancel also returns true. The code is 0, but the text is the system's wording for 0 and not
    // the "No error" seen after a successful copy.
    EXPECT_TRUE(op.Delete(P("t")));
    EXPECT_EQ(op.ErrorCode(), 0);
    EXPECT_EQ(op.ErrorText(), std::strerror(0));
    // Stopped at the first file: the rest stays.
    EXPECT_EQ(Read("t/b.txt"), "b");

    // A path with nothing at it is a failure with the system's reason.
    FileOperation missing;
    EXPECT_FALSE(missing.Delete(P("none")));
    EXPECT_EQ(missing.ErrorCode(), ENOENT);
}

TEST_F(FileOperationTest, MoveTakesReadOnlyFilesWithoutAQuestion)
{
    Write("s/ro.txt", "r");
    Write("s/sub/f.txt", "f");
    fs::permissions(P("s/ro.txt"), fs::perms(0444));
    platform::ScriptedResponder boxes;
    FileOperation op;
    // No answer is queued for the read-only file; the check further down that no box appeared
    // covers both this move and the single-file one.
    ASSERT_TRUE(op.Move(P("s"), P("d"))) << op.ErrorText();
    EXPECT_FALSE(fs::exists(P("s")));
    EXPECT_EQ(Read("d/ro.txt"), "r");
    EXPECT_EQ(Read("d/sub/f.txt"), "f");

    // A single file: moved, and the move reports success.
    ASSERT_TRUE(op.Move(P("d/sub/f.txt"), P("f2.txt"))) << op.ErrorText();
    EXPECT_FALSE(fs::exists(P("d/sub/f.txt")));
    EXPECT_EQ(Read("f2.txt"), "f");
    EXPECT_TRUE(boxes.Boxes().empty());

    // The question is back on after the move.
    boxes.Answer(IDNO);
    // The same object is used on purpose: if the move left the question switched off, the file
    // would go without a box. The answer No still makes Delete return true.
    EXPECT_TRUE(op.Delete(P("d/ro.txt")));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(FileOperationTest, RenameNeverReplaces)
{
    Write("a.txt", "a");
    Write("b.txt", "b");
    FileOperation op;
    // The system's rename() replaces an existing file without a word, so a refusal with EEXIST
    // takes more than passing the call on.
    EXPECT_FALSE(op.Rename(P("a.txt"), P("b.txt")));
    EXPECT_EQ(op.ErrorCode(), EEXIST);
    EXPECT_EQ(Read("b.txt"), "b");
    EXPECT_TRUE(op.Rename(P("a.txt"), P("c.txt")));
    EXPECT_EQ(Read("c.txt"), "a");
}

TEST_F(FileOperationTest, CheckPathKinds)
{
    Write("f.txt", "f");
    fs::create_directory(P("d"));
    EXPECT_EQ(FileOperation::CheckPath(P("f.txt")), FileOperation::PathFile);
    EXPECT_EQ(FileOperation::CheckPath(P("d")), FileOperation::PathFolder);
    EXPECT_EQ(FileOperation::CheckPath(P("none")), FileOperation::PathMissing);
    // For a path below a regular file the system reports ENOTDIR and not ENOENT; both have to
    // count as missing.
    EXPECT_EQ(FileOperation::CheckPath(P("f.txt/below")), FileOperation::PathMissing);
}

TEST_F(FileOperationTest, AFailedCopyLeavesTheOldFileWholeAndNoTemporary)
{
    Write("m/target.bin", "old contents");
    Write("big.bin", std::string(256 * 1024, 'x'));
    Write("tree/pipe-sibling.txt", "s");
    ASSERT_EQ(::mkfifo(P("tree/pipe").c_str(), 0600), 0);

    // A disk that fills: the file-size limit stops the write part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit normally ends the process with SIGXFSZ. With the signal ignored, the
    // write fails with EFBIG instead and the copy can handle it.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again without special rights. At
    // 64 KiB the 256 KiB file breaks off after a quarter.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    FileOperation op;
    op.SetOverwriteMode(true);
    // The result is kept and the limit put back before anything is checked, as the limit holds for
    // each file this process writes, a test log included.
    const bool copied = op.Copy(P("big.bin"), P("m/target.bin"));
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(copied);
    EXPECT_EQ(op.ErrorCode(), EFBIG);
    // The map must match exactly, so a temporary file left beside the target would fail this as
    // surely as changed contents.
    EXPECT_EQ(Tree("m"), (std::map<std::string, std::string>{{"target.bin", "old contents"}}));

    // A FIFO in a tree is refused, never read (that would wait for a writer).
    EXPECT_FALSE(op.Copy(P("tree"), P("copy")));
    EXPECT_EQ(op.ErrorText(), P("tree/pipe") + " is not a regular file");
}

} // namespace
