// A save killed at any moment (the power cut, kill -9) leaves every stored file
// whole, as it was or as it was being saved, and the next start removes what the
// killed save left beside it.
#include "engine/RecordFiles.h"
#include "engine/tests/TableMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using testing_support::TableMachine;
using testing_support::TempFolder;

// The temporaries WriteFileWhole leaves when killed: the file's name, '.', six more.
int Temporaries(const std::string& path)
{
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
    {
        const std::string name = e.path().filename().string();
        n += name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    }
    return n;
}

std::string Bytes(const std::string& path)
{
    std::string bytes;
    platform::ReadFileWhole(path, bytes);
    return bytes;
}

// Runs f in a child process and waits for it.
void InChild(const std::function<void()>& f)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        f();
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

struct Store
{
    const char* name;
    std::string path;
    std::function<void(int)> save; // writes version 0 or 1
    std::function<void()> startUp; // what the next start does with the file
};
} // namespace

TEST(KilledSaves, EveryFileIsWholeOldOrNewAndTheNextStartClearsWhatTheKillLeft)
{
    TempFolder dir;
    TableMachine m(dir.Path());
    // A profile of some size, so that a save takes a while to be killed in.
    for (int i = 0; i < 3000; ++i)
        m.profile->WriteInt("Preferences", "Key" + std::to_string(i), i);
    const std::string profilePath = m.profile->Path();
    std::vector<Store> stores = {
        {"profile", profilePath,
         [&](int v)
         {
             m.profile->WriteInt("Preferences", "Version", v);
             m.profile->Save();
             m.profile->Reload();
         },
         [&] { XmlProfile again(profilePath); }},
        {"tools3.dat", ProfileRecordPath("tools3.dat"),
         [&](int v)
         {
             m.engine->Tools.Find(1)->Description = v ? "new" : "old";
             m.engine->Tools.Save();
         },
         [&] { m.engine->Tools.Load(); }},
        {"fixtures.dat", ProfileRecordPath("fixtures.dat"),
         [&](int v)
         {
             m.engine->Fixtures.SetOffset(AxisX, 1, v);
             m.engine->Fixtures.Save();
         },
         [&] { m.engine->Fixtures.Load(); }},
    };

    std::mt19937 random(36);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    int leftByKills = 0;
    std::vector<std::array<std::string, 2>> versions(stores.size());
    auto wholeOldOrNew = [&](size_t i)
    {
        const std::string now = Bytes(stores[i].path);
        return now == versions[i][0] || now == versions[i][1];
    };
    for (size_t i = 0; i < stores.size(); ++i)
    {
        Store& s = stores[i];
        // The two files a save can leave: the old and the new.
        for (int v : {0, 1, 0})
        {
            s.save(v);
            versions[i][v] = Bytes(s.path);
        }
        ASSERT_NE(versions[i][0], versions[i][1]) << s.name;
        for (int round = 0; round < 40; ++round)
        {
            const pid_t child = ::fork();
            if (child == 0)
                for (int k = 1;; ++k)
                    s.save(k & 1);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ASSERT_TRUE(wholeOldOrNew(i)) << s.name << " round " << round;
        }
        leftByKills += Temporaries(s.path);
    }
    RecordProperty("TemporariesLeftByKills", leftByKills);

    // The next start: a process begun after every kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    InChild(
        [&]
        {
            for (Store& s : stores)
                s.startUp();
        });
    for (size_t i = 0; i < stores.size(); ++i)
    {
        EXPECT_EQ(Temporaries(stores[i].path), 0) << stores[i].name;
        EXPECT_TRUE(wholeOldOrNew(i)) << stores[i].name;
    }
}
