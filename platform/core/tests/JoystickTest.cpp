/*
 * Checks how raw joystick events turn into a position in the engine's range. Events reach a reader
 * either as bytes through Feed or by Read from a path, where a FIFO stands in for the device; both
 * update one remembered position, axis by axis. The last test uses the process-wide read instead,
 * with a fake stick as its source.
 */
#include "platform/core/Joystick.h"

#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using platform::JoystickPosition;
using platform::JoystickReader;
using testing_support::TempFolder;

js_event Axis(uint8_t number, int16_t value, bool init = false)
{
    // The init flag is or-ed into the type, as the Linux driver does for events that report the
    // state on opening, so a reader must mask it off before it compares types.
    return js_event{0, value, static_cast<uint8_t>(JS_EVENT_AXIS | (init ? JS_EVENT_INIT : 0)), number};
}

js_event Button(uint8_t number, int16_t value)
{
    return js_event{0, value, JS_EVENT_BUTTON, number};
}

TEST(JoystickReader, KeepsTheLatestAxisValuesScaledToTheEngineRange)
{
    JoystickReader reader("/nonexistent/js0");
    const std::vector<js_event> events = {
        Axis(0, -32767, true), Axis(1, 32767, true), Axis(2, 0, true), // the state on opening
        Axis(3, 12345),                                                // a fourth axis is not read
        Axis(0, -32768),                                               // below the range
        Button(0, 1),          Button(4, 1),         Button(0, 0),     Axis(1, 16384),
    };
    for (const js_event& e : events)
        reader.Feed(&e, sizeof e);
    const JoystickPosition& p = reader.Position();
    EXPECT_EQ(p.X, 0u);
    // The span -32767..32767 maps onto 0..65535: (16384 + 32767) * 65535 / 65534 = 49151.75, cut
    // to 49151.
    EXPECT_EQ(p.Y, 49151u);
    EXPECT_EQ(p.Z, 32767u); // centred
    EXPECT_EQ(p.Buttons, 1u << 4);

    // Events split anywhere, as a pipe may hand them over.
    const js_event throttle[2] = {Axis(2, 32767), Axis(0, 0)};
    const auto* bytes = reinterpret_cast<const unsigned char*>(throttle);
    // An event is 8 bytes: the first 5 complete none, 11 complete the throttle event and leave 3
    // bytes of the next, and the last 5 finish that one.
    reader.Feed(bytes, 5);
    EXPECT_EQ(reader.Position().Z, 32767u);
    reader.Feed(bytes + 5, 6);
    EXPECT_EQ(reader.Position().Z, 65535u);
    reader.Feed(bytes + 11, sizeof throttle - 11);
    EXPECT_EQ(reader.Position().X, 32767u);

    // A throttle on another axis number.
    reader.SetAxisNumbers(0, 1, 6);
    js_event sixth = Axis(6, -32767);
    reader.Feed(&sixth, sizeof sixth);
    EXPECT_EQ(reader.Position().Z, 0u);
}

TEST(JoystickReader, NoDeviceIsQuietAndAStickPluggedInLaterIsFound)
{
    TempFolder dir;
    const std::string path = dir.File("js0");
    JoystickPosition out;
    // A marker value: a failed Read must leave the caller's position untouched.
    out.X = 7;

    JoystickReader slow(path); // retries once a second
    EXPECT_FALSE(slow.Read(out));
    EXPECT_EQ(out.X, 7u);

    JoystickReader reader(path, std::chrono::milliseconds(0));
    EXPECT_FALSE(reader.Read(out));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(slow.Read(out)); // not tried again at once
    ASSERT_TRUE(reader.Read(out));
    EXPECT_EQ(out.X, 32767u); // nothing sent yet: centred

    // Pending events are taken without waiting; a part event waits for its rest.
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    // Opens only because reader already holds the FIFO's other end; a non-blocking open for
    // writing fails while nobody reads. The successful Read above must therefore come first.
    ASSERT_GE(writer, 0);
    const js_event events[3] = {Axis(0, 32767, true), Axis(2, -32767, true), Axis(1, -32767)};
    const auto* bytes = reinterpret_cast<const unsigned char*>(events);
    ASSERT_EQ(::write(writer, bytes, 2 * sizeof(js_event) + 3),
              static_cast<ssize_t>(2 * sizeof(js_event) + 3));
    ASSERT_TRUE(reader.Read(out));
    EXPECT_EQ(out.X, 65535u);
    EXPECT_EQ(out.Z, 0u);
    EXPECT_EQ(out.Y, 32767u);
    ASSERT_EQ(::write(writer, bytes + 2 * sizeof(js_event) + 3, sizeof(js_event) - 3),
              static_cast<ssize_t>(sizeof(js_event) - 3));
    ASSERT_TRUE(reader.Read(out));
    EXPECT_EQ(out.Y, 0u);

    // The writer gone: the last values stay.
    ::close(writer);
    // A FIFO without a writer reads as end of file, which must neither fail the Read nor centre
    // the axes.
    ASSERT_TRUE(reader.Read(out));
    EXPECT_EQ(out.X, 65535u);
}

TEST(Joystick, TheProcessWideReadTakesAnInstalledSource)
{
    JoystickPosition out;
    EXPECT_FALSE(platform::ReadJoystick(-1, out));
    EXPECT_FALSE(platform::ReadJoystick(99, out));
    {
        platform::FakeJoystick stick;
        stick.Position.Z = 1234;
        ASSERT_TRUE(platform::ReadJoystick(0, out));
        EXPECT_EQ(out.Z, 1234u);
        EXPECT_FALSE(platform::ReadJoystick(1, out));
        stick.Present = false;
        EXPECT_FALSE(platform::ReadJoystick(0, out));
    }
}
} // namespace
