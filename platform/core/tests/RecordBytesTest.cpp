// Every byte value in every field of a stopped install's record, as Brevond's next run and
// Corvane's start read it (both take an install back through FinishStoppedInstall). In a
// name, any byte but NUL is part of the name the system uses: the take-back acts on that very
// file. A NUL byte, which the system's calls stop at, refuses the record with the rule named,
// and nothing is removed, not even the file the name would be cut to. Any byte put into a
// keyword, a mark, a size, the tag, the phase or the record's heading and end leaves the
// folder as it was, and the record with it. The records are written here by hand, sealed as
// Brevond seals them; what must go is worked out from the names alone.

#include "platform/core/InstallJournal.h"

#include "TempFolder.h"
#include "platform/core/tests/StoppedInstallRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace records = stopped_install_records;
using Tree = std::map<std::string, std::string>;
using Lines = std::vector<std::vector<std::string>>;

constexpr const char* Tag = "Ab12Cd";

// As a record holds a name: a backslash, a tab and a line break escaped, every other byte as
// it is; raw leaves all three as they are.
std::string Held(const std::string& name, bool raw)
{
    if (raw) return name;
    std::string out;
    for (char c : name)
        out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

// Where a run tagged Ab12Cd writes a target first: ".name.Ab12Cd" beside it.
std::string TemporaryOf(const std::string& target)
{
    const size_t slash = target.find_last_of('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, at) + "." + target.substr(at) + "." + Tag;
}

// "inode:size" of what stands at path, as an install takes its marks; a folder's size is -1.
std::string Mark(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) return "0:0";
    return std::to_string(st.st_ino) + ":" + (S_ISDIR(st.st_mode) ? "-1" : std::to_string(st.st_size));
}

std::string SizeOf(const std::string& path)
{
    return std::to_string(fs::file_size(path));
}

// The name the system's calls see: a name up to its first NUL byte.
std::string Seen(const std::string& name)
{
    return name.substr(0, name.find('\0'));
}

std::string Text(const Lines& lines)
{
    std::string text = "Brevond install journal 2\n";
    for (const std::vector<std::string>& fields : lines)
    {
        for (size_t i = 0; i < fields.size(); ++i)
            text += (i ? "\t" : "") + fields[i];
        text += "\n";
    }
    return text;
}

void WriteRecord(const std::string& program, const std::string& text)
{
    records::Write(program + "/" + platform::InstallJournalName, text);
}

// A record of one kind, made for a name holding the byte: the record's lines, and the
// folder as a take-back that accepts the record leaves it.
struct Made
{
    Lines Record;
    Tree After;
};

// The kinds of record a name can be in; each makes what the record names (or, for a name
// holding a NUL byte, what the system would take it for, marks and all) and returns the
// record and the folder as a trusted take-back leaves it.
struct Kind
{
    const char* Name;
    std::function<Made(const std::string& program, const std::string& piece, bool raw)> Make;
    // Before the placing, what the run makes after its record: the temporary it writes.
    std::function<std::string(const std::string& piece)> MadeAfter = {};
};

Lines Opening(const std::string& package, const char* phase, bool raw)
{
    return {{"package", Held(package, raw)}, {"tag", Tag}, {"phase", phase}};
}

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"a new file",
         [](const std::string& p, const std::string& piece, bool raw)
         {
             const std::string target = "Pi" + piece + "c.set", there = p + "/" + Seen(target);
             records::Write(there, "the package's screens");
             Made made{Opening("/home/op/Mill.kvs", "placing", raw), records::Hashes(p)};
             made.Record.push_back({"file", Held(target, raw), Held(TemporaryOf(target), raw), "",
                                    SizeOf(there), "", Mark(there), ""});
             made.After.erase(target);
             return made;
         }},
        {"a new folder",
         [](const std::string& p, const std::string& piece, bool raw)
         {
             const std::string folder = "Ne" + piece + "w", there = p + "/" + Seen(folder);
             fs::create_directories(there);
             Made made{Opening("/home/op/Mill.kvs", "placing", raw), records::Hashes(p)};
             made.Record.push_back({"folder", Held(folder, raw), Mark(there)});
             made.After.erase(folder);
             return made;
         }},
        {"a file replaced",
         [](const std::string& p, const std::string& piece, bool raw)
         {
             const std::string target = "Sc" + piece + "reen.set", backup = target + ".bak";
             const std::string there = p + "/" + Seen(target), kept = p + "/" + Seen(backup);
             records::Write(kept, "the machine's screens");
             if (kept != there) records::Write(there, "the package's screens, longer");
             Made made{Opening("/home/op/Mill.kvs", "placing", raw), records::Hashes(p)};
             made.Record.push_back({"file", Held(target, raw), Held(TemporaryOf(target), raw),
                                    Held(backup, raw), SizeOf(there), Mark(kept), Mark(there), Mark(kept)});
             made.Record.push_back({"temporary", Held(TemporaryOf(backup), raw)});
             // The old bytes go back in place.
             made.After[target] = made.After[backup];
             made.After.erase(backup);
             return made;
         }},
        {"a temporary before the placing",
         [](const std::string& p, const std::string& piece, bool raw)
         {
             const std::string target = "Wr" + piece + "it.set", temporary = TemporaryOf(target);
             Made made{Opening("/home/op/Mill.kvs", "writing", raw), {}};
             made.Record.push_back({"file", Held(target, raw), Held(temporary, raw), "", "100", "", "", ""});
             // A folder the name leads through stands before the record.
             fs::create_directories(fs::path(p + "/" + Seen(temporary)).parent_path());
             records::NextTick(p);
             return made;
         },
         [](const std::string& piece) { return TemporaryOf("Wr" + piece + "it.set"); }},
        {"the package's name",
         [](const std::string& p, const std::string& piece, bool raw)
         {
             const std::string there = p + "/Pkg.set";
             records::Write(there, "the package's screens");
             Made made{Opening("/home/op/Mi" + piece + "ll.kvs", "placing", raw), records::Hashes(p)};
             made.Record.push_back(
                 {"file", "Pkg.set", TemporaryOf("Pkg.set"), "", SizeOf(there), "", Mark(there), ""});
             made.After.erase("Pkg.set");
             return made;
         }},
    };
    return kinds;
}

struct Outcome
{
    platform::StoppedInstall Said;
    std::string Folder; // the program folder
    Tree Program, Outside;
};

class RecordBytes : public ::testing::Test
{
  protected:
    // On a file system in memory where there is one: a take-back flushes the disk each time.
    RecordBytes() : m_Dir(fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path()) {}

    void SetUp() override
    {
        Program = m_Dir.File("program");
        Outside = m_Dir.File("outside");
        Fresh();
    }
    void Fresh()
    {
        fs::remove_all(Program);
        fs::remove_all(Outside);
        records::MakeMachine(Program);
        fs::permissions(Program, fs::perms(0755));
        records::Write(Outside + "/victim.set", "another folder's screens");
    }
    Outcome TakeBack()
    {
        Outcome o;
        const platform::InstallLock lock(Program);
        o.Said = platform::FinishStoppedInstall(Program, lock);
        o.Folder = Program;
        o.Program = records::Hashes(Program);
        o.Outside = records::Hashes(Outside);
        return o;
    }

    std::string Program, Outside;

  private:
    testing_support::TempFolder m_Dir;
};

// Each sentence the take-back said, judged against the program folder before and after it.
void ExpectEachSentenceHolds(const Outcome& o, const Tree& before)
{
    for (const std::string& fault :
         records::Judge(o.Said.Text, o.Said.What, ::geteuid(), o.Folder, before, o.Program))
        ADD_FAILURE() << "said, and not so: " << fault << "\n" << o.Said.Text;
}

std::string Described(int byte, bool raw)
{
    char text[32];
    std::snprintf(text, sizeof text, "byte 0x%02X%s", byte, raw ? " unescaped" : "");
    return text;
}

TEST_F(RecordBytes, EveryByteInANameIsPartOfTheNameTheSystemUsesButNul)
{
    const Tree outside = records::Hashes(Outside);
    for (const Kind& kind : Kinds())
        for (int byte = 0; byte < 256; ++byte)
            for (const bool raw : {false, true})
            {
                const char b = char(byte);
                // Only the three bytes the record escapes differ unescaped.
                if (raw && b != '\t' && b != '\n' && b != '\\') continue;
                SCOPED_TRACE(std::string(kind.Name) + ", " + Described(byte, raw));
                Fresh();
                const std::string piece(1, b);
                Made made = kind.Make(Program, piece, raw);
                WriteRecord(Program, records::Sealed(Text(made.Record)));
                if (kind.MadeAfter)
                {
                    // Made by the run after its record; at a NUL, what the name is cut to.
                    const std::string temporary = kind.MadeAfter(piece);
                    records::Write(Program + "/" + Seen(temporary), "screens");
                    made.After = records::Hashes(Program);
                    made.After.erase(temporary);
                }
                const Tree before = records::Hashes(Program);
                const Outcome o = TakeBack();
                ExpectEachSentenceHolds(o, before);
                EXPECT_EQ(o.Outside, outside);
                EXPECT_TRUE(o.Said.Found);
                if (b == '\0' || raw)
                {
                    // Refused whole: nothing goes, the record stays.
                    EXPECT_FALSE(o.Said.Finished) << o.Said.Text;
                    EXPECT_EQ(o.Program, before) << o.Said.Text;
                    if (b == '\0')
                    {
                        EXPECT_NE(o.Said.Text.find("holds a NUL byte"), std::string::npos) << o.Said.Text;
                    }
                    continue;
                }
                made.After.erase(platform::InstallJournalName);
                EXPECT_TRUE(o.Said.Finished) << o.Said.Text;
                EXPECT_NE(o.Said.Text.find("The folder is as it was before."), std::string::npos)
                    << o.Said.Text;
                EXPECT_EQ(o.Program, made.After) << o.Said.Text;
            }
}

// A byte put into a field that is no name: the field is no longer one an install writes,
// or, a digit into a mark, names another file than the one there. Nothing of the folder
// changes; the record stays, but where all it names is left as not the install's.
TEST_F(RecordBytes, AnyByteInAFieldThatIsNoNameLeavesTheFolderAsItWas)
{
    records::Write(Program + "/Plain.set", "the package's screens");
    fs::create_directories(Program + "/Plain");
    // One record for each entry, so that a mark made another leaves nothing to take back.
    Lines file = Opening("/home/op/Mill.kvs", "placing", false), folder = file;
    file.push_back({"file", "Plain.set", TemporaryOf("Plain.set"), "", SizeOf(Program + "/Plain.set"), "",
                    Mark(Program + "/Plain.set"), ""});
    folder.push_back({"folder", "Plain", Mark(Program + "/Plain")});
    // Where the byte goes: a line of one of the records, a field of it (0 is the keyword),
    // and how far into it.
    struct Spot
    {
        const char* Name;
        const Lines& Record;
        size_t Line, Field, At;
    };
    const Spot spots[] = {
        {"the package's keyword", file, 0, 0, 3},
        {"the tag's keyword", file, 1, 0, 1},
        {"the tag", file, 1, 1, 3},
        {"the phase's keyword", file, 2, 0, 2},
        {"the phase", file, 2, 1, 4},
        {"the folder's keyword", folder, 3, 0, 3},
        {"the folder's mark", folder, 3, 2, 1},
        {"the file's keyword", file, 3, 0, 2},
        {"the backup's field", file, 3, 3, 0},
        {"the file's size", file, 3, 4, 1},
        {"the replaced mark", file, 3, 5, 0},
        {"the written mark's inode", file, 3, 6, 1},
        // Between the two digits of its size (a leading zero would leave the number as it is).
        {"the written mark's size", file, 3, 6, Mark(Program + "/Plain.set").find(':') + 2},
        {"the kept mark", file, 3, 7, 0},
    };
    const Tree outside = records::Hashes(Outside);
    const auto withoutRecord = [](Tree tree)
    {
        tree.erase(platform::InstallJournalName);
        return tree;
    };
    for (int byte = 0; byte < 256; ++byte)
    {
        const std::string b(1, char(byte));
        std::vector<std::pair<std::string, std::string>> texts;
        for (const Spot& spot : spots)
        {
            Lines changed = spot.Record;
            changed[spot.Line][spot.Field].insert(spot.At, b);
            texts.push_back({spot.Name, records::Sealed(Text(changed))});
        }
        // The heading, and the record's last line: its line count and its checksum.
        const std::string sealed = records::Sealed(Text(file));
        const size_t end = sealed.rfind("end\t");
        texts.push_back({"the heading", sealed.substr(0, 8) + b + sealed.substr(8)});
        texts.push_back({"the line count", sealed.substr(0, end + 4) + b + sealed.substr(end + 4)});
        texts.push_back(
            {"the checksum", sealed.substr(0, sealed.size() - 4) + b + sealed.substr(sealed.size() - 4)});

        for (const auto& [where, text] : texts)
        {
            SCOPED_TRACE(where + ", " + Described(byte, true));
            WriteRecord(Program, text);
            const Tree before = records::Hashes(Program);
            const Outcome o = TakeBack();
            ExpectEachSentenceHolds(o, before);
            EXPECT_TRUE(o.Said.Found);
            ASSERT_EQ(withoutRecord(o.Program), withoutRecord(before)) << o.Said.Text;
            EXPECT_EQ(o.Program.count(platform::InstallJournalName), o.Said.Finished ? 0u : 1u)
                << o.Said.Text;
            EXPECT_EQ(o.Outside, outside);
            const bool body = where != "the heading" && where != "the line count" && where != "the checksum";
            if (byte == 0 && body)
            {
                EXPECT_NE(o.Said.Text.find("holds a NUL byte"), std::string::npos) << o.Said.Text;
            }
            if (o.Said.Finished)
            {
                // Only a mark made another's by a digit leaves nothing to do.
                EXPECT_EQ(where, "the folder's mark");
                EXPECT_TRUE(byte >= '0' && byte <= '9') << o.Said.Text;
            }
        }
    }
}

// A record held in memory is judged by the same rule: a name holding a NUL byte, wherever it
// stands in the record, refuses it whole.
TEST_F(RecordBytes, ANulInANameOfARecordInMemoryRefusesIt)
{
    const std::string nul("\0", 1);
    platform::InstallJournal journal;
    journal.Package = "/home/op/Mill.kvs";
    journal.Tag = Tag;
    journal.Placing = true;
    platform::InstallJournal::File file;
    file.Target = "1024.set";
    file.Temporary = TemporaryOf("1024.set");
    file.Backup = "1024.set.bak";
    file.Size = 21;
    file.Written = file.Replaced = file.Kept = {1, 21};
    journal.Files = {file};
    journal.Folders = {{"Skins", {2, -1}}};
    journal.Temporaries = {TemporaryOf("1024.set.bak")};
    using Journal = platform::InstallJournal;
    const std::vector<std::pair<const char*, std::function<void(Journal&)>>> names = {
        {"the package", [&](Journal& j) { j.Package = "/home/op/Mill" + nul + ".kvs"; }},
        {"the tag", [&](Journal& j) { j.Tag = "Ab1" + nul + "2C"; }},
        {"a folder", [&](Journal& j) { j.Folders[0].Path = "Skins" + nul + "/x"; }},
        {"a target", [&](Journal& j) { j.Files[0].Target = "1024.set" + nul + ".set"; }},
        {"a temporary", [&](Journal& j) { j.Files[0].Temporary = TemporaryOf("1024.set") + nul; }},
        {"a backup", [&](Journal& j) { j.Files[0].Backup = "1024.set" + nul + ".bak"; }},
        {"a backup's temporary", [&](Journal& j) { j.Temporaries[0] += nul; }},
    };
    const Tree before = records::Hashes(Program);
    for (const auto& [name, put] : names)
    {
        SCOPED_TRACE(name);
        Journal j = journal;
        put(j);
        const platform::TakeBackReport report = platform::TakeBackInstall(Program, j);
        EXPECT_NE(report.Refused.find("which holds a NUL byte"), std::string::npos) << report.Refused;
        EXPECT_NE(platform::AgainstTheInstallsRules(j).find("which holds a NUL byte"), std::string::npos);
        EXPECT_EQ(records::Hashes(Program), before);
    }
}

} // namespace
