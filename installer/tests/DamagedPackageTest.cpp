// Damaged packages: each is refused with a box that names the fault, the program folder is
// left exactly as it was and the package is kept. The plug-in check reads the dynamic
// symbol table itself; readelf reads the same tables here to show that it reads them right.

#include "installer/BrevondApp.h"
#include "installer/ElfImage.h"
#include "installer/FileTypeAccess.h"
#include "installer/tests/InstallerTestSupport.h"

#include "platform/core/MessageBox.h"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace installer_test;

namespace
{
// One row is one test case. Make writes the package, Machine then changes the program folder if
// the row sets it, and the test below opens the package with CBrevondApp and compares the box and
// the folders. Fault need not be the whole message: the box's text is compared only as far as
// Fault reaches, so " is damaged: " accepts whatever reason follows. {prog} and {root} in it stand
// for folders that are known only while the test runs.
struct Damage
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* Name;
    // A bare file name, put into the download folder. The rows with .kvp expect a plug-in's
    // messages, those with .kvs a screen set's.
    const char* Package;
    std::function<void(const std::string& path)> Make;
    std::string Fault; // what the box says after the package's path
    // What stands in the program folder besides the machine's files.
    std::function<void(const std::string& program)> Machine = nullptr;
};

// An odd length rounds down, so the result is shorter than the input for anything but an empty
// string.
std::string Half(const std::string& bytes)
{
    return bytes.substr(0, bytes.size() / 2);
}

// A sound package as bytes, for rows that cut it. It goes through a file because WriteArchive
// writes to a path; the process id in the name keeps test processes that run side by side from
// taking each other's file.
std::string GoodScreenSet(bool gzip = true)
{
    const std::string path = fs::temp_directory_path() / ("good-" + std::to_string(::getpid()) + ".kvs");
    // The row that cuts at a member boundary counts on the first member's size and on gzip being
    // false: 8000 bytes of data fill 16 blocks of 512, which is 8192, so the second header begins
    // at 512 + 8192 = 8704. Change the size here and that cut moves off the boundary.
    WriteArchive(path, {{"Good.set", std::string(8000, 'g')}, {"Other.set", std::string(8000, 'o')}}, gzip);
    std::string bytes = ReadFile(path);
    fs::remove(path);
    return bytes;
}

// A tar header by hand, for a member whose size no writer would put on the disk: 5 GiB.
std::string HugeMemberHeader()
{
    // A tar header is one block of 512 bytes. Starting from zeros ends each text field and leaves
    // the fields not set below empty. No data follows the header, so the refusal has to come from
    // the size it states.
    std::string h(512, '\0');
    auto field = [&h](size_t at, const std::string& text) { h.replace(at, text.size(), text); };
    char size[16];
    // Tar keeps sizes as octal text. 5 GiB is 5 times 8 to the 10th, so this gives "50000000000",
    // just the eleven digits the field holds beside its closing zero byte.
    std::snprintf(size, sizeof size, "%011llo", 5ull << 30);
    field(0, "Huge.set");
    field(100, "0000644");
    field(108, "0000000");
    field(116, "0000000");
    field(124, size);
    field(136, "00000000000");
    // The checksum is defined over the header with its own field read as eight blanks, so the
    // blanks must stand here before the sum is taken.
    field(148, "        ");
    // Type '0' is a regular file, the kind of member whose size counts.
    h[156] = '0';
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The literal is in two pieces so that the digits after \0 are not read as part of the octal
    // escape.
    field(257, std::string("ustar\0"
                           "00",
                           8));
    unsigned sum = 0;
    // Bytes are added as unsigned, as tar does. At most the sum is 512 times 255 = 130560, or
    // 377000 in octal, so six digits are always enough.
    for (unsigned char c : h)
        sum += c;
    char check[8];
    std::snprintf(check, sizeof check, "%06o", sum);
    // Seven bytes replace the first seven blanks: six octal digits and the zero byte that snprintf
    // put after them. The eighth blank stays, which is the usual form of this field.
    field(148, std::string(check, 7));
    return h;
}

// A tar archive in a gzip stream of stored blocks, so that each file's bytes stand in the
// package as they are: a test can damage one of them and nothing else.
std::string StoredGzip(const std::vector<ArchiveMember>& members)
{
    const std::string path = fs::temp_directory_path() / ("stored-" + std::to_string(::getpid()) + ".tar");
    // Written without gzip, since the compression below has to be done by hand to get stored
    // blocks.
    WriteArchive(path, members, false);
    const std::string tar = ReadFile(path);
    fs::remove(path);
    z_stream z{};
    // Level 0 stores the data instead of compressing it, and adding 16 to the window bits makes
    // zlib write a gzip header and trailer in place of its own.
    EXPECT_EQ(::deflateInit2(&z, 0, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Asked after deflateInit2, so that the bound counts the gzip wrapper and the chosen level.
    // With that much room one call with Z_FINISH writes the whole stream and returns Z_STREAM_END;
    // the buffer is then cut to the bytes really written.
    std::string gzip(::deflateBound(&z, tar.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(gzip.data());
    z.avail_out = static_cast<uInt>(gzip.size());
    EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
    gzip.resize(z.total_out);
    ::deflateEnd(&z);
    return gzip;
}

// A gzip package of two screens with one bit flipped: in the second file's bytes, or in
// the trailer, where the length of what it unpacks to is kept. gzip itself finds it.
std::function<void(const std::string&)> FlippedGzip(bool inTheTrailer)
{
    return [inTheTrailer](const std::string& path)
    {
        std::string bytes = StoredGzip({{"Good.set", "good screens"}, {"Other.set", std::string(3000, 'o')}});
        // A gzip trailer is four bytes of CRC and then four of length, lowest byte first. The
        // second byte from the end is thus the third of the length, and flipping 0x10 in it
        // changes the stated length by 1 MiB while the CRC still agrees. The other place is the
        // middle of the 3000 letters: 'o' (0x6F) becomes 0x7F, the tar structure stays whole and
        // the CRC no longer fits.
        const size_t at = inTheTrailer ? bytes.size() - 2 : bytes.find(std::string(3000, 'o')) + 1500;
        ASSERT_LT(at, bytes.size());
        bytes[at] ^= 0x10;
        WriteFile(path, bytes);
        ASSERT_EQ(Missing("gzip", "gzip"), "");
        EXPECT_NE(Execute({"gzip", "-t", path}).Status, 0) << "gzip finds no fault in " << path;
    };
}

// A name longer than a file system holds, ending in ".set".
std::string LongName()
{
    // 252 letters and the four of ".set" make 256 bytes, one more than the 255 allowed. The row
    // that uses it expects both numbers in the message.
    return std::string(252, 'n') + ".set";
}

// A sound member first, so that a check member by member would already have written it.
std::function<void(const std::string&)> ScreenSetWith(ArchiveMember bad)
{
    // The member is captured by value: the function is called while the table is being built, and
    // the lambda runs much later, when its argument is gone.
    return [bad](const std::string& path) { WriteArchive(path, {{"Good.set", "good screens"}, bad}); };
}

// Built before main runs, so a row does no file work here: Make and Machine hold it back until the
// row's own test. A row needs a Name of its own and a Fault that begins with the blank after the
// package's path. The order of the rows has no meaning, as each one gets a fresh sandbox.
const Damage Damages[] = {
    {"PlugInCutShort", "Probe.kvp", [](const std::string& p) { WriteFile(p, Half(ReadFile(TEST_PLUGIN))); },
     " is not a plug-in for this machine: it is cut short (its headers reach past its end)"},
    {"PlugInOneByteShort", "Probe.kvp",
     [](const std::string& p)
     {
         const std::string bytes = ReadFile(TEST_PLUGIN);
         // The smallest possible cut: the ELF header itself is whole, and only the comparison of
         // what the headers describe with the file's real length can show that a byte is gone.
         WriteFile(p, bytes.substr(0, bytes.size() - 1));
     },
     " is not a plug-in for this machine: it is cut short (its headers reach past its end)"},
    {"PlugInCutInsideItsHeader", "Probe.kvp",
     [](const std::string& p) { WriteFile(p, ReadFile(TEST_PLUGIN).substr(0, 40)); },
     " is not a plug-in for this machine: it is cut short (its header is not whole)"},
    {"TextFileNamedKvp", "Probe.kvp",
     [](const std::string& p) { WriteFile(p, "Probe plug-in, version 2\n"); },
     " is not a plug-in for this machine: it is not a library (it has no ELF header)"},
    {"LibraryWithoutThePlugInEntries", "Lacking.kvp",
     [](const std::string& p) { WriteFile(p, ReadFile(TEST_LACKING_PLUGIN)); },
     " is not a Corvane plug-in: it lacks the entries SetDoButton, SetSetDRO, SetGetDRO, SetGetLED, "
     "SetProName, "
     "SetCode, Config"},
    {"PlugInTooLarge", "Huge.kvp",
     [](const std::string& p)
     {
         WriteFile(p, "");
         // Growing the empty file gives it 300 times 1048576 = 314572800 bytes that read as zeros,
         // without writing them. Being over 1 MiB, this package is compared by its size at the end
         // of the test.
         fs::resize_file(p, 300ull << 20);
     },
     " is not a plug-in for this machine: it is too large (314572800 bytes; a plug-in has at most 256 MiB)"},
    {"ScreenSetCutShort", "Mill.kvs", [](const std::string& p) { WriteFile(p, Half(GoodScreenSet())); },
     " is damaged: "},
    {"ScreenSetCutInItsLastBytes", "Mill.kvs",
     [](const std::string& p)
     {
         const std::string bytes = GoodScreenSet();
         // The last four bytes of a gzip file are the length field of its trailer. The compressed
         // data and its CRC are all there, so a reader that stops at the end of the data would
         // notice nothing.
         WriteFile(p, bytes.substr(0, bytes.size() - 4));
     },
     " is damaged: it is cut short"},
    // An uncompressed archive cut right after its first member: header and 8000 bytes of
    // data in 512-byte blocks. What follows, the second member, is lost.
    {"ScreenSetCutAtAMemberBoundary", "Mill.kvs",
     [](const std::string& p) { WriteFile(p, GoodScreenSet(false).substr(0, 512 + 8192)); },
     " is damaged: it is cut short (the archive's end mark is missing)"},
    {"ScreenSetLargerThanAnyDisk", "Mill.kvs", [](const std::string& p) { WriteFile(p, HugeMemberHeader()); },
     " cannot be installed: the member \"Huge.set\" is 5368709120 bytes, more than the 256 MiB a file of a "
     "screen set may have."},
    {"GzipBitFlippedInAFile", "Mill.kvs", FlippedGzip(false),
     " is damaged: its compressed data is corrupt (incorrect data check)"},
    {"GzipLengthWrongInTheTrailer", "Mill.kvs", FlippedGzip(true),
     " is damaged: its compressed data is corrupt (incorrect length check)"},
    {"TextFileNamedKvs", "Mill.kvs", [](const std::string& p) { WriteFile(p, "not an archive at all\n"); },
     " is damaged: "},
    {"MemberLeadingOutside", "Mill.kvs", ScreenSetWith({"../x", "escaped"}),
     " cannot be installed: the member \"../x\" leads outside the program folder"},
    {"MemberLeadingOutsideFromBelow", "Mill.kvs", ScreenSetWith({"Bitmaps/../../x", "escaped"}),
     " cannot be installed: the member \"Bitmaps/../../x\" leads outside the program folder"},
    // Named into the test's own folder, where a written file would be seen.
    {"AbsoluteMember", "Mill.kvs",
     [](const std::string& p)
     {
         // The package lies in the download folder, so two steps up from its path is the sandbox's
         // root, the folder that {root} in the expected text is replaced with.
         const std::string root = fs::path(p).parent_path().parent_path();
         WriteArchive(p, {{"Good.set", "good screens"}, {root + "/escaped", "escaped"}});
     },
     " cannot be installed: the member \"{root}/escaped\" is an absolute path"},
    {"SymbolicLink", "Mill.kvs", ScreenSetWith({"Mill.set", "", AE_IFLNK, "/etc/passwd"}),
     " cannot be installed: the member \"Mill.set\" is a link"},
    {"HardLink", "Mill.kvs", ScreenSetWith({"Copy.set", "", AE_IFREG, "Good.set"}),
     " cannot be installed: the member \"Copy.set\" is a link"},
    {"Device", "Mill.kvs", ScreenSetWith({"null", "", AE_IFCHR}),
     " cannot be installed: the member \"null\" is a device"},
    {"FileOverAFolder", "Mill.kvs", ScreenSetWith({"Bitmaps.bmp", "a picture"}),
     " cannot be installed: the member \"Bitmaps.bmp\" would replace the folder {prog}/Bitmaps.bmp"},
    {"FolderOverAFile", "Mill.kvs", ScreenSetWith({"1024.set/Jog.bmp", "a picture"}),
     " cannot be installed: the member \"1024.set/Jog.bmp\" needs the folder {prog}/1024.set, where a file "
     "stands"},
    {"FileAndFolderOfOneName", "Mill.kvs",
     [](const std::string& p) {
         // The clash is between two members of the package, not with anything on the disk, so it
         // can be found only by comparing the members with each other.
         WriteArchive(p, {{"Mill.set", "a file"}, {"Mill.set/Jog.bmp", "inside"}});
     },
     " cannot be installed: the member \"Mill.set/Jog.bmp\" is both a file and a folder in the package"},
    {"OneFileTwice", "Mill.kvs", ScreenSetWith({"Good.set", "other screens"}),
     " cannot be installed: the member \"Good.set\" is in the package twice"},
    {"OnlyFolders", "Mill.kvs",
     [](const std::string& p) {
         // Names that end in a slash are folders. The archive itself is sound; it is refused
         // because installing it would bring nothing.
         WriteArchive(p, {{"Bitmaps/", ""}, {"Bitmaps/Mill/", ""}});
     },
     " cannot be installed: it holds no files"},
    // Hostile packages: a screen set that would replace the machine's own files, or bring
    // programs, libraries and plug-ins past the plug-in check.
    {"MachineProfile", "Mill.kvs", ScreenSetWith({"Vexa3Mill.xml", "<profile/>"}),
     " cannot be installed: the member \"Vexa3Mill.xml\" is a machine profile. A screen-set package brings "
     "screens, pictures, add-on folders and new macros only; nothing was installed."},
    {"NewProfile", "Mill.kvs", ScreenSetWith({"Other.xml", "<profile/>"}),
     " cannot be installed: the member \"Other.xml\" is a machine profile."},
    {"ProfileBackup", "Mill.kvs", ScreenSetWith({"xmlbackups/Vexa3Mill.xb2", "<profile/>"}),
     " cannot be installed: the member \"xmlbackups/Vexa3Mill.xb2\" is a backup of a machine profile."},
    {"FixtureTable", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/fixtures.dat", "zeroed offsets"}),
     " cannot be installed: the member \"Macros/Vexa3Mill/fixtures.dat\" is a table or setting of the "
     "profile \"Vexa3Mill\"."},
    {"ToolTableInAnotherCase", "Mill.kvs", ScreenSetWith({"MACROS/Vexa3Mill/tools3.dat", "no tools"}),
     " cannot be installed: the member \"MACROS/Vexa3Mill/tools3.dat\" is a table or setting of the profile "
     "\"Vexa3Mill\"."},
    {"ModbusTransfers", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/ModBus.cfg", "other transfers"}),
     " cannot be installed: the member \"Macros/Vexa3Mill/ModBus.cfg\" is a table or setting"},
    {"ScrewMapCurve", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/Curve0.dat", "another curve"}),
     " cannot be installed: the member \"Macros/Vexa3Mill/Curve0.dat\" is a table or setting"},
    {"MachineMacro", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/M6Start.m1s", "' another tool change"}),
     " cannot be installed: the member \"Macros/Vexa3Mill/M6Start.m1s\" would replace the machine's macro "
     "Macros/Vexa3Mill/M6Start.m1s."},
    {"MachineMacroInAnotherCase", "Mill.kvs", ScreenSetWith({"macros/vexa3mill/m6start.m1s", "' another"}),
     " cannot be installed: the member \"macros/vexa3mill/m6start.m1s\" would replace the machine's macro "
     "Macros/Vexa3Mill/M6Start.m1s."},
    {"PlugInPastItsCheck", "Mill.kvs", ScreenSetWith({"PlugIns/Probe.so", Elf + " another plug-in"}),
     " cannot be installed: the member \"PlugIns/Probe.so\" lies in the plug-in folder"},
    {"FileOverTheFolderOfPlugIns", "Mill.kvs", ScreenSetWith({"PlugIns", "not a folder"}),
     " cannot be installed: the member \"PlugIns\" lies in the plug-in folder"},
    {"FolderInThePlugIns", "Mill.kvs", ScreenSetWith({"PlugIns/Extra/", ""}),
     " cannot be installed: the member \"PlugIns/Extra\" is a folder inside PlugIns."},
    {"TheProgram", "Mill.kvs", ScreenSetWith({"corvane", Elf + " another program"}),
     " cannot be installed: the member \"corvane\" is a program."},
    {"TheInstaller", "Mill.kvs", ScreenSetWith({"brevond", "#!/bin/sh\n"}),
     " cannot be installed: the member \"brevond\" is a program."},
    {"ALibrary", "Mill.kvs", ScreenSetWith({"libzelm.so", Elf + " another library"}),
     " cannot be installed: the member \"libzelm.so\" is a library."},
    {"AVersionedLibrary", "Mill.kvs", ScreenSetWith({"Bitmaps/libx.so.1", Elf}),
     " cannot be installed: the member \"Bitmaps/libx.so.1\" is a library."},
    {"ALibraryNamedAsAScreen", "Mill.kvs", ScreenSetWith({"Evil.set", Elf + " a library"}),
     " cannot be installed: the member \"Evil.set\" is a program or library."},
    {"AGCodeProgram", "Mill.kvs", ScreenSetWith({"GCode/Demo.tap", "G0 X100"}),
     " cannot be installed: the member \"GCode/Demo.tap\" is not screen-set content."},
    {"AMacroOutsideAMacroFolder", "Mill.kvs", ScreenSetWith({"Bitmaps/M6Start.m1s", "' a macro"}),
     " cannot be installed: the member \"Bitmaps/M6Start.m1s\" is not screen-set content."},
    {"EveryUnsafeMemberIsNamed", "Mill.kvs",
     [](const std::string& p)
     {
         const std::string root = fs::path(p).parent_path().parent_path();
         // The message has to name the four bad members in the order of the archive and pass over
         // Good.set. The expected text stops at the start of the general sentence that follows the
         // list.
         WriteArchive(p, {{"Good.set", "good screens"},
                          {"../x", "escaped"},
                          {root + "/escaped", "escaped"},
                          {"Mill.set", "", AE_IFLNK, "/etc/passwd"},
                          {"null", "", AE_IFCHR}});
     },
     " cannot be installed: the member \"../x\" leads outside the program folder, the member "
     "\"{root}/escaped\" is an absolute path, the member \"Mill.set\" is a link, the member \"null\" is a "
     "device. A screen-set package"},
    // ".." is taken out of a name before the name is judged, and the message shows both.
    {"DotDotInsideTheFolder", "Mill.kvs", ScreenSetWith({"Bitmaps/../Vexa3Mill.xml", "<profile/>"}),
     " cannot be installed: the member \"Vexa3Mill.xml\" (named \"Bitmaps/../Vexa3Mill.xml\" in the package) "
     "is a machine profile."},
    {"ControlCharactersInNames", "Mill.kvs",
     [](const std::string& p)
     {
         // Names that would upset the box or a terminal must be shown escaped. The last one begins
         // with U+202E, which turns the direction of the text after it, so that "gnp.exe" would be
         // displayed as "exe.png".
         WriteArchive(p, {{"Good.set", "good screens"},
                          {"Line\nBreak.xml", "<profile/>"},
                          {"Esc\x1b[2J\tTab.exe", Elf},
                          {"\xe2\x80\xae"
                           "gnp.exe",
                           Elf}});
     },
     " cannot be installed: the member \"Line\\nBreak.xml\" is a machine profile, the member "
     "\"Esc\\x1B[2J\\tTab.exe\" is not screen-set content, the member \"\\u202Egnp.exe\" is not screen-set "
     "content."},
    // A folder is judged as a file of its path would be: one where the profile's tool table
    // is still to be saved would keep it from ever being saved.
    {"FolderNamedAsAToolTable", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/tools3.dat/", ""}),
     " cannot be installed: the member \"Macros/Vexa3Mill/tools3.dat\" is a folder named as a table or "
     "setting "
     "of the profile \"Vexa3Mill\".",
     [](const std::string& program) { fs::remove(program + "/Macros/Vexa3Mill/tools3.dat"); }},
    {"FolderNamedAsAMacro", "Mill.kvs", ScreenSetWith({"Macros/Vexa3Mill/M901.m1s/", ""}),
     " cannot be installed: the member \"Macros/Vexa3Mill/M901.m1s\" is a folder named as a macro."},
    {"FolderAboveAFileNamedAsAProfile", "Mill.kvs", ScreenSetWith({"Vexa3Lathe.xml/Jog.bmp", "BM"}),
     " cannot be installed: the member \"Vexa3Lathe.xml/Jog.bmp\" needs the folder \"Vexa3Lathe.xml\", which "
     "is "
     "a folder named as a machine profile."},
    // Special files where a member goes are looked at, never opened: opening a FIFO without
    // a writer waits for ever.
    {"FifoWhereAFileGoes", "Mill.kvs", ScreenSetWith({"Mill.set", "screens"}),
     " cannot be installed: the member \"Mill.set\" would replace a FIFO, {prog}/Mill.set.",
     [](const std::string& program) { ASSERT_EQ(::mkfifo((program + "/Mill.set").c_str(), 0644), 0); }},
    {"FifoWhereAMacroOfAnotherCaseStands", "Mill.kvs",
     ScreenSetWith({"Macros/Vexa3Mill/M901.m1s", "' macro"}),
     " cannot be installed: the member \"Macros/Vexa3Mill/M901.m1s\" would replace a FIFO, "
     "{prog}/Macros/Vexa3Mill/m901.M1S.",
     [](const std::string& program)
     { ASSERT_EQ(::mkfifo((program + "/Macros/Vexa3Mill/m901.M1S").c_str(), 0644), 0); }},
    {"SocketWhereAFolderGoes", "Mill.kvs", ScreenSetWith({"Skins/Jog.bmp", "BM"}),
     " cannot be installed: the member \"Skins/Jog.bmp\" needs the folder {prog}/Skins, where a socket "
     "stands.",
     [](const std::string& program)
     {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         // Made from inside the folder: its path may be longer than a socket's address holds.
         const std::string here = fs::current_path();
         fs::current_path(program);
         std::strcpy(at.sun_path, "Skins");
         // Binding is what creates the socket file, under the relative name "Skins". The file
         // stays in the folder after the socket is closed, which is all this row needs.
         EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
         // The current folder belongs to the whole process, so it is set back before the rest of
         // the test runs.
         fs::current_path(here);
         ::close(s);
     }},
    // Links where a member goes: a link is never written through, nor a folder made where
    // a link leads nowhere.
    {"DanglingLinkWhereAFileGoes", "Mill.kvs", ScreenSetWith({"Mill.set", "screens"}),
     " cannot be installed: the member \"Mill.set\" would replace the symbolic link {prog}/Mill.set.",
     [](const std::string& program) { fs::create_symlink("Gone.set", program + "/Mill.set"); }},
    {"DanglingLinkWhereAFolderGoes", "Mill.kvs", ScreenSetWith({"Skins/Jog.bmp", "BM"}),
     " cannot be installed: the member \"Skins/Jog.bmp\" needs the folder {prog}/Skins, where a link leads "
     "nowhere.",
     [](const std::string& program) { fs::create_symlink("Gone", program + "/Skins"); }},
    // Nothing is written through a link to a folder, not even one that leads to a folder:
    // the install and its take-back stay inside the program folder.
    {"LinkToAFolderWhereAFolderGoes", "Mill.kvs", ScreenSetWith({"Skins/Jog.bmp", "BM"}),
     " cannot be installed: the member \"Skins/Jog.bmp\" needs the folder {prog}/Skins, where a symbolic "
     "link "
     "stands (Brevond writes only inside the program folder, never through a link).",
     [](const std::string& program)
     {
         fs::create_directories(program + "/../shared skins");
         // A relative link target is resolved from the folder that holds the link, so this leads
         // to the folder made one line above, beside the program folder. The link works, and the
         // package must still be refused.
         fs::create_directory_symlink("../shared skins", program + "/Skins");
     }},
    {"PlugInsFolderIsALink", "Probe.kvp", [](const std::string& p) { WriteFile(p, ReadFile(TEST_PLUGIN)); },
     " could not be installed: the plug-ins folder {prog}/PlugIns is a symbolic link (Brevond writes only "
     "inside the program folder, never through a link)",
     [](const std::string& program)
     {
         // The real folder is moved aside and stays reachable through the link, so a plug-in could
         // be written there without any error from the system. Only a look at the link itself
         // gives the expected refusal.
         fs::rename(program + "/PlugIns", program + "/../shared plug-ins");
         fs::create_directory_symlink("../shared plug-ins", program + "/PlugIns");
     }},
    {"FolderWhereThePlugInGoes", "Probe.kvp",
     [](const std::string& p) { WriteFile(p, ReadFile(TEST_PLUGIN)); },
     " could not be installed as {prog}/PlugIns/Probe.so (what stands there is no library file); the "
     "plug-ins "
     "folder is as it was",
     [](const std::string& program)
     {
         // A folder cannot be made where a file stands, so whatever has the plug-in's name goes
         // first.
         fs::remove(program + "/PlugIns/Probe.so");
         fs::create_directories(program + "/PlugIns/Probe.so");
     }},
    {"NameTooLongForTheFileSystem", "Mill.kvs", ScreenSetWith({LongName(), "screens"}),
     " cannot be installed: the member \"" + LongName() +
         "\" has a name longer than the file system holds (\"" + LongName() +
         "\" is 256 bytes, at most 255)."},
    // A profile not started yet gets the default macros at its first start, until its
    // FeedRate.m1s stands: a package may neither put that file there nor a default's name.
    {"FeedRateOfAProfileNotStartedYet", "Mill.kvs",
     ScreenSetWith({"Macros/Vexa3Lathe/FeedRate.m1s", "' feed"}),
     " cannot be installed: the member \"Macros/Vexa3Lathe/FeedRate.m1s\" would keep the profile "
     "\"Vexa3Lathe\" "
     "from getting the default macros"},
    {"DefaultMacroOfAProfileNotStartedYet", "Mill.kvs",
     ScreenSetWith({"Macros/Vexa3Lathe/m3.m1s", "' spindle"}),
     " cannot be installed: the member \"Macros/Vexa3Lathe/m3.m1s\" would replace the default macro "
     "Macros/Corvane/M3.m1s, which the profile \"Vexa3Lathe\" gets at its next start."},
    {"EveryRefusedMemberIsNamed", "Mill.kvs",
     [](const std::string& p)
     {
         // Sound members stand before and between the refused ones. The message lists just the
         // three refused, in archive order, and the folder comparison shows that New.set and
         // New.bmp were not written either.
         WriteArchive(p, {{"New.set", "screens"},
                          {"Vexa3Mill.xml", "<profile/>"},
                          {"Macros/Vexa3Mill/fixtures.dat", "zeroed"},
                          {"Bitmaps/New.bmp", "BM"},
                          {"brevond", Elf}});
     },
     " cannot be installed: the member \"Vexa3Mill.xml\" is a machine profile, the member "
     "\"Macros/Vexa3Mill/fixtures.dat\" is a table or setting of the profile \"Vexa3Mill\", the member "
     "\"brevond\" is a program. A screen-set package"},
};

// ctest names each case by its row.
void PrintTo(const Damage& row, std::ostream* out)
{
    *out << row.Name;
}

// The sandbox supplies the folders and the parameter supplies the row. GoogleTest makes a new
// object for each case, so no row sees what another one left.
class DamagedPackage : public Sandbox, public ::testing::WithParamInterface<Damage>
{
};

// The order of the steps matters: the package and the machine are made first, then the state is
// recorded, then the app runs, and last the box and the folders are compared. Anything prepared
// after the recording would be counted as a change made by Brevond.
TEST_P(DamagedPackage, IsRefusedAndChangesNothing)
{
    const Damage& damage = GetParam();
    const std::string package = Downloads + "/" + damage.Package;
    damage.Make(package);
    // A machine stands in the program folder, with a folder named like a picture.
    MakeMachine(Program);
    // The row FileOverAFolder depends on this folder; the other rows just have to leave it alone.
    fs::create_directories(Program + "/Bitmaps.bmp");
    // Runs after MakeMachine, so that it can remove or replace what that put there, and before the
    // snapshots, so that its own changes are part of the state that must be kept.
    if (damage.Machine) damage.Machine(Program);
    // Every start refreshes the automation object's activation file: written beforehand, so
    // that the whole sandbox but the package can be compared.
    std::string error;
    ASSERT_TRUE(brevond::WriteActivationFile(Brevond, brevond::XdgFolders::FromEnvironment(), error))
        << error;
    auto sandbox = [this]
    {
        auto all = Snapshot(Root);
        // Snapshot's names are relative to the folder it is given, so those that begin with "dl"
        // are the download folder and its contents. The package there is compared by itself at the
        // end of the test.
        std::erase_if(all, [](const auto& entry) { return entry.first.rfind("dl", 0) == 0; });
        return all;
    };
    const auto program = Snapshot(Program);
    const auto before = sandbox();
    // A package too large to read is compared by its size.
    const bool small = fs::file_size(package) < (1u << 20);
    const std::string bytes = small ? ReadFile(package) : std::to_string(fs::file_size(package));

    // Made before the app runs, so that the boxes are recorded here and can be read back
    // afterwards.
    platform::ScriptedResponder responder;
    CBrevondApp app;
    app.ProgramFolder = Program;
    app.ExecutablePath = Brevond;
    // 1 is what a refused package gives; the value alone does not tell which fault was found, so
    // the box is examined next.
    EXPECT_EQ(app.InitInstance({package}), 1);

    // An assertion that ends the test, because the next line reads the first box. More than one
    // box is a failure too: all faults of a package belong in one message.
    ASSERT_EQ(responder.Boxes().size(), 1u);
    const auto box = responder.Boxes()[0];
    EXPECT_EQ(box.Caption, "Error");
    EXPECT_EQ(box.Flags, platform::MB_OK | platform::MB_ICONERROR);
    std::string fault = damage.Fault;
    // Only the first {prog} is replaced, and likewise the first {root} below, so a row may use
    // each of them once. This has to be done before the comparison, which takes its length from
    // the finished text.
    if (const size_t at = fault.find("{prog}"); at != std::string::npos) fault.replace(at, 6, Program);
    if (const size_t at = fault.find("{root}"); at != std::string::npos) fault.replace(at, 6, Root);
    // Cuts the box's text to the length of the expected beginning. A text that is shorter stays as
    // it is and fails the comparison rather than throwing.
    EXPECT_EQ(box.Text.substr(0, package.size() + fault.size()), package + fault);
    // Compared apart from the rest of the sandbox, so that a failure shows at once whether the
    // program folder was touched or something beside it.
    EXPECT_EQ(Snapshot(Program), program);
    EXPECT_EQ(sandbox(), before) << "something beside the program folder changed";
    EXPECT_EQ(small ? ReadFile(package) : std::to_string(fs::file_size(package)), bytes);
}

INSTANTIATE_TEST_SUITE_P(Packages, DamagedPackage, ::testing::ValuesIn(Damages),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The dynamic symbols, against readelf ----------------------------------------------

const char* TypeName(unsigned type)
{
    switch (type)
    {
    case STT_NOTYPE:
        return "NOTYPE";
    case STT_OBJECT:
        return "OBJECT";
    case STT_FUNC:
        return "FUNC";
    case STT_SECTION:
        return "SECTION";
    case STT_FILE:
        return "FILE";
    case STT_COMMON:
        return "COMMON";
    case STT_TLS:
        return "TLS";
    case STT_GNU_IFUNC:
        return "IFUNC";
    default:
        // No word of readelf's for a known type, so a type missing from this list shows up as a
        // difference between the two tables.
        return "?";
    }
}

const char* BindingName(unsigned binding)
{
    switch (binding)
    {
    case STB_LOCAL:
        return "LOCAL";
    case STB_GLOBAL:
        return "GLOBAL";
    case STB_WEAK:
        return "WEAK";
    case STB_GNU_UNIQUE:
        return "UNIQUE";
    default:
        return "?";
    }
}

// One line per symbol: name (without its version), type, binding and whether defined,
// from readelf's table...
std::vector<std::string> FromReadelf(const std::string& library)
{
    // Without --wide readelf may shorten long names to fit the line, and they would no longer
    // match ours.
    const Ran ran = Execute({"readelf", "--dyn-syms", "--wide", library});
    EXPECT_EQ(ran.Status, 0) << ran.Err;
    std::vector<std::string> symbols;
    std::istringstream lines(ran.Out);
    std::string line;
    while (std::getline(lines, line))
    {
        // The columns are number, value, size, type, binding, visibility, section and name. A line
        // counts as a symbol if its first word starts with a digit and ends in a colon, which
        // drops the titles: "Num:" has the colon but no digit. As an example, "5: 0000000000001139
        // 22 FUNC GLOBAL DEFAULT 12 Config" becomes "Config FUNC GLOBAL defined".
        std::istringstream fields(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx) || num.back() != ':' ||
            !std::isdigit(static_cast<unsigned char>(num[0])))
            continue;
        std::getline(fields >> std::ws, name);
        name = name.substr(0, name.find_first_of("@ "));
        // Entry 0 of an ELF symbol table is always an empty placeholder. Our list is expected to
        // leave it out, so it must not be counted here.
        if (num == "0:") continue;
        // UND in the section column means that the symbol is defined in another library.
        symbols.push_back(name + " " + type + " " + bind + (ndx == "UND" ? " imported" : " defined"));
    }
    return symbols;
}

// ...and from ours.
std::vector<std::string> FromElfImage(const std::string& library)
{
    const brevond::ElfImage image = brevond::ReadElfImage(ReadFile(library));
    EXPECT_EQ(image.Fault, "") << library;
    std::vector<std::string> symbols;
    // The text must be built exactly as in FromReadelf, down to the blanks, because the two lists
    // are compared as strings.
    for (const auto& s : image.Symbols)
        symbols.push_back(s.Name + " " + TypeName(s.Type) + " " + BindingName(s.Binding) +
                          (s.Defined ? " defined" : " imported"));
    return symbols;
}

TEST(DynamicSymbols, ReadAsReadelfReadsThem)
{
    ASSERT_EQ(Missing("readelf", "binutils"), "");
    Dl_info info{};
    // Finds the file from which the running process got archive_read_new. That gives a third
    // library to read, one not built for these tests, without its path being written down here.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&archive_read_new), &info), 0);
    for (const std::string& library :
         {std::string(TEST_PLUGIN), std::string(TEST_LACKING_PLUGIN), std::string(info.dli_fname)})
    {
        const auto ours = FromElfImage(library);
        // Two empty lists would be equal, so a reader that finds nothing must fail here first.
        EXPECT_GT(ours.size(), 3u) << library;
        // The order counts as well as the contents: both lists follow the symbol table from its
        // start.
        EXPECT_EQ(ours, FromReadelf(library)) << library;
    }
    const auto exported = brevond::ExportedFunctions(brevond::ReadElfImage(ReadFile(TEST_PLUGIN)));
    // The intact test plug-in has each entry the check asks for. The rows that damage a copy of it
    // are therefore refused for the damage and not for a missing entry.
    for (const std::string& entry : brevond::RequiredPlugInEntries())
        EXPECT_NE(std::find(exported.begin(), exported.end(), entry), exported.end()) << entry;
}

} // namespace
