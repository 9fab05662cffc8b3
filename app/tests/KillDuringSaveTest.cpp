// A machine loses power or the program is killed at any moment: whatever a save was
// doing then, each file it touches must afterwards hold its old text or its new one,
// whole. A child process saves over and over and is killed with SIGKILL at a random
// moment, many times; after each kill every file is read back and checked.

#include "app/ScreenSetFile.h"
#include "platform/core/Files.h"
#include "platform/core/ProfileBackups.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using platform::BackupProfile;
using platform::ListProfileBackups;
using platform::MaxProfileBackups;
namespace fs = std::filesystem;

namespace
{

struct Scratch
{
    fs::path dir;
    explicit Scratch(const std::string& tag)
    {
        dir = fs::temp_directory_path() / ("corvane-kill-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Runs save(n) for n = 1, 2, ... in a child until a kill at a random moment within
// maxDelay; then check() looks at what is on the disk. rounds times.
void KillWhileSaving(int rounds, std::chrono::microseconds maxDelay, const std::function<void(int)>& save,
                     const std::function<void(int round)>& check)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, long(maxDelay.count()));
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            for (int n = 1;; ++n)
                save(n);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own";
        check(round);
    }
}

// A text that shows whether it is whole: its version at both ends and a known length.
std::string Version(int n, size_t size)
{
    const std::string head = "<v" + std::to_string(n) + ">", tail = "</v" + std::to_string(n) + ">";
    std::string text = head;
    text.resize(size - tail.size(), char('a' + n % 26));
    return text + tail;
}

// The version a text holds, or -1 when it is not one whole version.
int WholeVersion(const std::string& text, size_t size)
{
    if (text.size() != size || text.rfind("<v", 0) != 0) return -1;
    const int n = std::atoi(text.c_str() + 2);
    return n > 0 && text == Version(n, size) ? n : -1;
}

} // namespace

// The profile is rewritten and backed up in a loop, as starts that each change it
// would: every backup and the profile stay whole however the kill falls, and the
// next backup brings the folder back to 22.
TEST(KillDuringSave, ProfileBackupsStayWhole)
{
    Scratch s("backup");
    constexpr size_t size = 256 * 1024;
    const std::string profile = (s.dir / "Mill.xml").string();
    ASSERT_TRUE(platform::WriteFileWhole(profile, Version(1, size)));
    KillWhileSaving(
        40, std::chrono::milliseconds(25),
        [&](int n)
        {
            platform::WriteFileWhole(profile, Version(n + 1, size));
            BackupProfile(s.dir, "Mill");
        },
        [&](int round)
        {
            std::string text;
            ASSERT_TRUE(platform::ReadFileWhole(profile, text));
            EXPECT_GT(WholeVersion(text, size), 0) << "profile, round " << round;
            const auto numbers = ListProfileBackups(s.dir, "Mill");
            // A kill between the new copy and the deletion of the oldest leaves one more.
            EXPECT_LE(numbers.size(), size_t(MaxProfileBackups) + 1) << "round " << round;
            for (long long b : numbers)
            {
                ASSERT_TRUE(platform::ReadFileWhole(
                    (s.dir / "xmlbackups" / ("Mill.xb" + std::to_string(b))).string(), text));
                EXPECT_GT(WholeVersion(text, size), 0) << "backup " << b << ", round " << round;
            }
        });
    // The next start clears what the kills left and takes its backup as usual.
    std::string text;
    ASSERT_TRUE(platform::ReadFileWhole(profile, text));
    ASSERT_TRUE(platform::WriteFileWhole(profile, text + "x"));
    const auto before = ListProfileBackups(s.dir, "Mill");
    BackupProfile(s.dir, "Mill");
    const auto after = ListProfileBackups(s.dir, "Mill");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), before.empty() ? 1 : before.back() + 1);
    EXPECT_LE(after.size(), size_t(MaxProfileBackups));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.dir / "xmlbackups"))
        ++files;
    EXPECT_EQ(files, after.size()); // no temporary is left among the backups
}

// A screen set and an add-on screen's ".def" file saved over and over: each read back
// after a kill is one whole version.
TEST(KillDuringSave, ScreenSetAndUserValuesStayWhole)
{
    Scratch s("screens");
    const std::string setPath = (s.dir / "Mill.set").string(), defPath = (s.dir / "Mill.set.def").string();
    // Version n: n controls (up to 2000), each with a caption long enough to take time.
    auto screenSet = [](int n)
    {
        ScreenSetFile f;
        const int count = 1 + n % 300;
        for (int i = 0; i < count; ++i)
        {
            ScreenControlRecord r;
            r.Kind = KindButton;
            r.Number = n;
            r.Caption = std::string(600, char('A' + n % 26));
            r.Rect = {i, i, i + 10, i + 10};
            f.Records.push_back(r);
        }
        return f;
    };
    auto userValues = [](int n)
    {
        std::vector<UserValueRecord> v(UserValueRecords);
        for (int i = 0; i < UserValueRecords; ++i)
            v[size_t(i)] = {double(n) + i / 1000.0, uint8_t(n & 1),
                            std::string(100 + n % 50, char('a' + n % 26))};
        return v;
    };
    ASSERT_TRUE(SaveScreenSetFile(setPath, screenSet(1)));
    ASSERT_TRUE(SaveUserValues(defPath, userValues(1)));
    KillWhileSaving(
        40, std::chrono::milliseconds(25),
        [&](int n)
        {
            SaveScreenSetFile(setPath, screenSet(n + 1));
            SaveUserValues(defPath, userValues(n + 1));
        },
        [&](int round)
        {
            std::string bytes;
            ASSERT_TRUE(platform::ReadFileWhole(setPath, bytes));
            ScreenSetFile f;
            ASSERT_EQ(ReadScreenSet(bytes, f), ScreenSetStatus::Ok) << "round " << round;
            const int n = f.Records.front().Number;
            EXPECT_EQ(WriteScreenSet(f), WriteScreenSet(screenSet(n))) << "screen set, round " << round;

            ASSERT_TRUE(platform::ReadFileWhole(defPath, bytes));
            std::vector<UserValueRecord> v;
            ASSERT_TRUE(ReadUserValues(bytes, UserValueRecords, v)) << "round " << round;
            ASSERT_EQ(v.size(), size_t(UserValueRecords));
            EXPECT_EQ(v, userValues(int(v.front().Value))) << ".def, round " << round;
        });
}
