// The lock keys as the X server keeps them: on a server of the test's own
// (platform_ui_x11_keylocks), xdotool toggles Caps Lock and Num Lock and the reader
// follows; without a display the keyboard lights stand in.

#include "platform/core/KeyLocks.h"
#include "platform/ui/XKeyLocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

bool Press(const std::string& key)
{
    return std::system(("xdotool key " + key).c_str()) == 0;
}

// Reads until the lock differs from was, for a bound that never matters on a loaded
// machine; the last reading either way.
platform::KeyLocks ReadUntilChanged(bool platform::KeyLocks::*which, bool was)
{
    platform::KeyLocks now = platform::ReadKeyLocks();
    for (int i = 0; i < 500 && now.*which == was; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = platform::ReadKeyLocks();
    }
    return now;
}

} // namespace

TEST(X11KeyLocks, FollowTheServersLockKeys)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under tools/with-xserver.sh";
    // The lights of this machine's keyboards say nothing about the X server's.
    platform::SetKeyLockFolder("/nonexistent");
    platform::ui::InstallXKeyLocks();
    for (bool platform::KeyLocks::*which : {&platform::KeyLocks::Caps, &platform::KeyLocks::Num})
    {
        const std::string key = which == &platform::KeyLocks::Caps ? "Caps_Lock" : "Num_Lock";
        SCOPED_TRACE(key);
        const bool before = platform::ReadKeyLocks().*which;
        ASSERT_TRUE(Press(key));
        EXPECT_NE(ReadUntilChanged(which, before).*which, before);
        ASSERT_TRUE(Press(key));
        EXPECT_EQ(ReadUntilChanged(which, !before).*which, before);
    }
    platform::ui::RemoveXKeyLocks();
    platform::SetKeyLockFolder({});
}

TEST(KeyLockReader, WithoutADisplayTheLightsStandIn)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    const std::filesystem::path leds =
        std::filesystem::temp_directory_path() / ("corvane-leds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(leds / "input7::capslock");
    std::ofstream(leds / "input7::capslock" / "brightness") << "1\n";
    platform::SetKeyLockFolder(leds.string());
    platform::ui::InstallXKeyLocks();
    EXPECT_EQ(platform::ReadKeyLocks(), (platform::KeyLocks{true, false, false}));
    platform::ui::RemoveXKeyLocks();
    platform::SetKeyLockFolder({});
    std::filesystem::remove_all(leds);
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
}
