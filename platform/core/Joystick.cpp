#include "platform/core/Joystick.h"

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr int MaxJoysticks = 16;

std::mutex g_JoystickLock;
JoystickSource g_Source;
std::unique_ptr<JoystickReader> g_Readers[MaxJoysticks];

// The device gives -32767..32767; the engine expects 0..65535 with the centre at
// 32767, both ends reached exactly.
uint32_t Scaled(int16_t value)
{
    long v = (static_cast<long>(value) + 32767) * 65535 / 65534;
    if (v < 0) v = 0;
    if (v > 65535) v = 65535;
    return static_cast<uint32_t>(v);
}
} // namespace

bool ReadJoystick(int id, JoystickPosition& out)
{
    JoystickSource source;
    {
        std::lock_guard lock(g_JoystickLock);
        source = g_Source;
    }
    if (source) return source(id, out);

    if (id < 0 || id >= MaxJoysticks) return false;
    std::lock_guard lock(g_JoystickLock);
    std::unique_ptr<JoystickReader>& reader = g_Readers[id];
    if (!reader) reader = std::make_unique<JoystickReader>("/dev/input/js" + std::to_string(id));
    return reader->Read(out);
}

JoystickSource SetJoystickSource(JoystickSource source)
{
    std::lock_guard lock(g_JoystickLock);
    std::swap(g_Source, source);
    return source;
}

JoystickReader::JoystickReader(std::string devicePath, std::chrono::milliseconds retry)
    : m_Path(std::move(devicePath)), m_Retry(retry)
{
}

JoystickReader::~JoystickReader()
{
    Close();
}

void JoystickReader::SetAxisNumbers(int x, int y, int z)
{
    m_AxisX = x;
    m_AxisY = y;
    m_AxisZ = z;
}

bool JoystickReader::Open()
{
    auto now = std::chrono::steady_clock::now();
    if (m_Tried && now - m_LastTry < m_Retry) return false;
    m_Tried = true;
    m_LastTry = now;

    m_Fd = ::open(m_Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_Fd < 0) return false;

    // The throttle is not always the third axis: take the device's own map where it
    // has one, the throttle before a plain Z.
    uint8_t axes = 0;
    uint8_t map[ABS_CNT] = {};
    if (::ioctl(m_Fd, JSIOCGAXES, &axes) >= 0 && ::ioctl(m_Fd, JSIOCGAXMAP, map) >= 0)
    {
        int x = -1, y = -1, z = -1, throttle = -1;
        for (int i = 0; i < axes && i < ABS_CNT; ++i)
        {
            if (map[i] == ABS_X && x < 0) x = i;
            if (map[i] == ABS_Y && y < 0) y = i;
            if (map[i] == ABS_Z && z < 0) z = i;
            if (map[i] == ABS_THROTTLE && throttle < 0) throttle = i;
        }
        SetAxisNumbers(x, y, throttle >= 0 ? throttle : z);
    }
    return true;
}

void JoystickReader::Close()
{
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    m_PartialCount = 0;
    // A stick plugged in again reports its state afresh.
    m_Position = JoystickPosition{};
}

bool JoystickReader::Read(JoystickPosition& out)
{
    if (m_Fd < 0 && !Open()) return false;

    // A bounded number of reads: a stream that never ends cannot hold up the tick.
    unsigned char buf[64 * sizeof(js_event)];
    for (int reads = 0; reads < 64; ++reads)
    {
        ssize_t n = ::read(m_Fd, buf, sizeof buf);
        if (n > 0)
        {
            Feed(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break; // a pipe with no writer: nothing pending
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        // Unplugged (ENODEV) or broken: no joystick until it can be opened again.
        Close();
        return false;
    }
    out = m_Position;
    return true;
}

void JoystickReader::Feed(const void* bytes, size_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (count > 0)
    {
        size_t take = std::min(count, sizeof(js_event) - m_PartialCount);
        std::memcpy(m_Partial + m_PartialCount, p, take);
        m_PartialCount += take;
        p += take;
        count -= take;
        if (m_PartialCount == sizeof(js_event))
        {
            js_event e;
            std::memcpy(&e, m_Partial, sizeof e);
            m_PartialCount = 0;
            Apply(e);
        }
    }
}

void JoystickReader::Apply(const js_event& e)
{
    // The state the driver reports on opening counts like any later change.
    const uint8_t type = e.type & ~JS_EVENT_INIT;
    if (type == JS_EVENT_AXIS)
    {
        if (e.number == m_AxisX) m_Position.X = Scaled(e.value);
        if (e.number == m_AxisY) m_Position.Y = Scaled(e.value);
        if (e.number == m_AxisZ) m_Position.Z = Scaled(e.value);
    }
    else if (type == JS_EVENT_BUTTON && e.number < 32)
    {
        const uint32_t bit = 1u << e.number;
        m_Position.Buttons = e.value ? m_Position.Buttons | bit : m_Position.Buttons & ~bit;
    }
}

FakeJoystick::FakeJoystick()
{
    m_Previous = SetJoystickSource(
        [this](int id, JoystickPosition& out)
        {
            ++Reads;
            if (id != 0 || !Present) return false;
            out = Position;
            return true;
        });
}

FakeJoystick::~FakeJoystick()
{
    SetJoystickSource(std::move(m_Previous));
}

} // namespace platform
