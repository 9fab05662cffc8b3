#pragma once
// The joystick as the engine and the jog pad read it: stick X and Y and the throttle
// (Z), each 0..65535 with the centre at 32767, and the buttons. On Linux the stick
// is the joystick device /dev/input/js<n>, read without blocking: each read takes
// the events that are pending and keeps the latest value of every axis. No joystick
// is normal on most machines: the read then reports "none" and nothing else happens.
//
// Tests replace the device with a JoystickSource (or feed a reader event bytes).

#include <linux/joystick.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform
{

struct JoystickPosition
{
    uint32_t X = 32767;
    uint32_t Y = 32767;
    uint32_t Z = 32767;   // the throttle
    uint32_t Buttons = 0; // bit n: button n held
};

// The position of joystick `id` (0 the first). False when there is none; `out` is
// then left as it was.
bool ReadJoystick(int id, JoystickPosition& out);

using JoystickSource = std::function<bool(int id, JoystickPosition& out)>;
// Installs a source in place of the devices and returns the one it replaces; an
// empty source gives the devices back.
JoystickSource SetJoystickSource(JoystickSource source);

// One joystick device. Opened on first read; a device that is missing, refused or
// unplugged is tried again at most once per `retry`, so plugging the stick in while
// the program runs works.
class JoystickReader
{
  public:
    explicit JoystickReader(std::string devicePath,
                            std::chrono::milliseconds retry = std::chrono::milliseconds(1000));
    ~JoystickReader();
    JoystickReader(const JoystickReader&) = delete;
    JoystickReader& operator=(const JoystickReader&) = delete;

    // Takes every pending event; false while there is no device.
    bool Read(JoystickPosition& out);

    // Takes raw event bytes as the device gives them; a part event waits for the
    // rest. The device path uses this too.
    void Feed(const void* bytes, size_t count);
    const JoystickPosition& Position() const { return m_Position; }

    // The device axis numbers that give X, Y and the throttle (found from the
    // device's axis map when it has one).
    void SetAxisNumbers(int x, int y, int z);

  private:
    bool Open();
    void Close();
    void Apply(const js_event& e);

    std::string m_Path;
    std::chrono::milliseconds m_Retry;
    std::chrono::steady_clock::time_point m_LastTry{};
    bool m_Tried = false;
    int m_Fd = -1;
    int m_AxisX = 0, m_AxisY = 1, m_AxisZ = 2;
    unsigned char m_Partial[sizeof(js_event)] = {};
    size_t m_PartialCount = 0;
    JoystickPosition m_Position;
};

// For tests: a joystick that is there (or not) with a position the test sets.
// Installs itself for its lifetime.
class FakeJoystick
{
  public:
    FakeJoystick();
    ~FakeJoystick();
    FakeJoystick(const FakeJoystick&) = delete;
    FakeJoystick& operator=(const FakeJoystick&) = delete;

    bool Present = true;
    JoystickPosition Position;
    int Reads = 0;

  private:
    JoystickSource m_Previous;
};

} // namespace platform
