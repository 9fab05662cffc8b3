/*
 * Runs a request-and-reply protocol with a ring of servo drives over one serial port. One request
 * is out at a time: its type is remembered when it is sent, and the reply, gathered byte by byte
 * on the port's event thread, is read according to that type. Requests made while the line is busy
 * go into a circular queue, which a clock thread empties at up to one per 50 ms tick; about once a
 * second the same thread checks for silence and polls the drives. Both threads and outside callers
 * share the state under m_Lock, and texts for the operator are delivered after that lock is
 * released. The port must be open and the ring initialised before drive requests go out, since the
 * ring's reply gives the number of drives.
 */
#include "devices/SerialRing.h"

#include "devices/PostedMessage.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace
{
constexpr uint8_t FrameEnd = 0x98;
constexpr uint8_t StatusGood = 0x9B;
constexpr uint8_t StatusError = 0x99;
constexpr uint8_t DriveAddress = 0xE0; // request to drive d: E0 + d
constexpr uint8_t ReplyAddress = 0xC0; // reply from drive d: C0 + d
constexpr uint8_t RingSize = 0xA0;     // ring-size reply: A0 + drives
constexpr int QueueTimerMs = 50;
constexpr int SecondMs = 1000;
// Compared with "greater than" on whole seconds: after an event at second 10 the watchdog acts at
// second 14.
constexpr int WatchdogSeconds = 3;
constexpr int RingWaitMs = 1200;
// Bit 7 of the status word, the same position as "Drive Disabled" in ServoStatusBitNames.
constexpr uint32_t DriveDisabledBit = 1u << 7;

// Bytes the line carries that never belong to a frame: a delivery holding one is dropped.
bool Filtered(uint8_t b)
{
    return b == 0xC8 || b == 0xCC || b == 0xE4 || b == 0xE6 || b == 0xF3 || b == 0xFE;
}

// A signed decimal integer at the start of text (blanks before it skipped); 0 when none.
int64_t LeadingInteger(const std::string& text, size_t* end = nullptr)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // std::from_chars takes a minus sign but not a plus, so a plus is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    int64_t value = 0;
    const auto [next, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    // Where the number stopped, as an index into text: "  +42 7" gives 42 and 5. With no digits it
    // is the place where they were expected.
    if (end != nullptr) *end = static_cast<size_t>(next - text.data());
    return error == std::errc() ? value : 0;
}

int64_t WallSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// The index of a row is the parameter number sent to the drive in "z<row>" and "w<row> <value>",
// so the order must not change. A raw value is divided by Scale when read and multiplied by it
// when written: row 12 has 128, so raw 640 is shown as 5.0. Scale 0 marks a row that is neither
// requested nor selectable.
const std::array<ServoParameter, ServoDrive::ParameterCount>& ServoParameterTable()
{
    static const std::array<ServoParameter, ServoDrive::ParameterCount> table = {{
        {"Hardware Revision", 1},
        {"Factory Options", 1},
        {"Unit Serial#", 1},
        {"Acknowledge EE Updated", 1},
        {"Config Mod. not zero", 1},
        {"ROM Checksum", 1},
        {"Update rate - hz", 1},
        {"Error Codes", 1},
        {"Vector Update Rate - hz", 1},
        {"Config bit field", 1},
        {"Encoder Density cnts/rev", 1},
        {"Motor Poles. (Even number)", 1},
        {"Back EMF V/KRPM", 128},
        {"Motor + Drive Ohms", 512},
        {"Winding Time Constant", 512},
        {"Commutation Offset", 1},
        {"RMS Shutdown Limit", 4096},
        {"RMS Time Constant", 8388608},
        {"Maximum Drive Speed", 4},
        {"Commutation Angle (test)", 1},
        {"Not Used", 0},
        {"Vector Loop Prop Gain", 1},
        {"Vector Loop Int. Gain", 1},
        {"Not Used", 0},
        {"Not Used", 0},
        {"Ki - Gain", 1},
        {"Kp - Gain", 1},
        {"Kv - Gain", 1},
        {"Vel - FF Gain", 1},
        {"Accel - FF Gain", 1},
        {"Jerk Feed Forward", 1},
        {"Friction FeedForward", 32768},
        {"Fuzzy Integrator Knv", 1},
        {"Fuzzy Gain Knp", 1},
        {"Regressive Spline Sel.", 1},
        {"Torque Bias", 32768},
        {"P36 - Not used", 0},
        {"P37 - Not used", 0},
        {"P38 - Not used", 0},
        {"P39 - Not used", 0},
        {"P40 - Not used", 0},
        {"P41 - Not used", 0},
        {"P42 - Not used", 0},
        {"P43 - Not used", 0},
        {"P44 - Not used", 0},
        {"Monitor Scaling", 65536},
        {"Monitor variable", 1},
        {"Monitor time constant", 32768},
        {"P48 Not used", 0},
        {"P49 Not used", 0},
        {"P50 Not Used", 0},
        {"Encoder ticks/step", 512},
        {"Analogue Vel. Scaling", 32768},
        {"Analogue Offset", 32768},
        {"P54 Not used", 0},
        {"Torque Output Limit", 32768},
        {"Following Error Shutdown", 1},
        {"In-Position Window-Ticks", 1},
        {"Move Done Time constant", 32768},
        {"Max Error to recover pos.", 1},
        {"Delay, Servo Op to Ready assert", 1},
        {"Delay, Bus Power to Servo Op.", 1},
        {"Torque Feedback Level", 32768},
        {"Hard Stop torque Thresh.", 32768},
        {"Dwell Time sample units", 1},
        {"Torque Limit Constant", 32768},
        {"Nominal Drive Voltage", 32},
        {"Drive Peak Current", 512},
        {"Factory Max RMS limit", 4096},
        {"P69 not used", 0},
        {"Analogue Input", 1},
        {"Digital Inputs", 1},
        {"Current Test point R", 1},
        {"Current Test point S", 1},
        {"Encoder Step-Microns", 1},
    }};
    return table;
}

std::string ServoParameterText(int row, double value)
{
    if (row < 0 || row >= ServoDrive::ParameterCount) return {};
    char text[64];
    if (static_cast<int64_t>(ServoParameterTable()[static_cast<size_t>(row)].Scale) == 1)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%.4f", value);
    // The C library may write a decimal comma in some locales.
    for (char* p = text; *p != 0; ++p)
        if (*p == ',') *p = '.';
    return text;
}

// The index is the bit number in ServoDrive::Status.
const std::array<const char*, 32>& ServoStatusBitNames()
{
    static const std::array<const char*, 32> names = {
        "Encoder Input Failure", "Step Prescaler Failure", " Not Used",        "Torque Force Mode",
        "Positive Limit Switch", "Negative Limit Switch",  "RMS Shutdown",     "Drive Disabled",
        "Logic Power Backup",    "Vector Searching",       "Not Used",         "Thermal Shutdown",
        "Tracking Shutdown",     "OverVoltage/OverCurrent", "Over Temp Shutdown", "Over Speed Fault",
        "Voltage Saturation",    "Compensator Saturation", "Phase Cur Cal Valid", "Not Used",
        "Not in Range",          "Not Move Done",          "HLFB Pin Sate",    "Not USed",
        "Not Used",              "Not USed",               "Not USed",         "Not Used",
        "Hard Stop Entered",     "Not USed",               "Not Used",         "Lock Level (LSB)",
    };
    return names;
}

SerialRing::SerialRing(Hooks hooks) : m_Hooks(std::move(hooks))
{
    // The clock and wait hooks get defaults so that they can be called without a test; the clock
    // must be in place before Now is first used below. SetStatus and Emergency may stay empty and
    // are tested at each use.
    if (!m_Hooks.ClockSeconds) m_Hooks.ClockSeconds = WallSeconds;
    if (!m_Hooks.Wait) m_Hooks.Wait = SleepMs;
    m_Callback.Set(this, &SerialRing::OnPortEvent);
    m_Port.SetCallback(&m_Callback);
    m_LastEvent = m_Hooks.ClockSeconds();
}

// Both threads call into this object, so they have to end before its members go.
SerialRing::~SerialRing()
{
    Stop();
    m_Port.Close();
}

int64_t SerialRing::Now() const
{
    // Several callers hold the ring's lock here, so a clock hook should be quick and must not call
    // back into the ring.
    return m_Hooks.ClockSeconds();
}

// The ring's lock, for every call that may tell the operator something. What it has to
// say waits until the lock is released: a box waits for the operator, and meanwhile the
// window's refresh, the engine's tick and the port's thread all need the ring.
class SerialRing::Locked
{
  public:
    explicit Locked(SerialRing& ring) : m_Ring(ring) { m_Ring.m_Lock.lock(); }
    // Takes the texts out while still locked, then unlocks and delivers them on the thread that
    // made the call, statuses before boxes. A function's return value is already formed by then,
    // so it still reflects the locked state.
    ~Locked()
    {
        std::vector<std::string> statuses, boxes;
        statuses.swap(m_Ring.m_Statuses);
        boxes.swap(m_Ring.m_Boxes);
        m_Ring.m_Lock.unlock();
        if (m_Ring.m_Hooks.SetStatus)
            for (const std::string& text : statuses)
                m_Ring.m_Hooks.SetStatus(text);
        for (std::string& text : boxes)
            PostMessageBox(std::move(text));
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    SerialRing& m_Ring;
};

// Needs a Locked scope, not a plain lock on m_Lock: it is the end of a Locked scope that delivers
// the text.
void SerialRing::StatusLocked(const std::string& text)
{
    m_Statuses.push_back(text);
}

void SerialRing::BoxLocked(const std::string& text)
{
    m_Boxes.push_back(text);
}

// Runs on the clock thread before its first tick, so requests queued during the waits below stay
// queued until it returns.
void SerialRing::Initialise(int port, bool autoConnect)
{
    {
        Locked lock(*this);
        m_Row = 0;
        m_CommLost = m_ValueFocus = m_RingOk = false;
        m_FirstShow = m_MayShow = true;
        m_QueueRead = m_QueueWrite = 0;
        m_ConnectionStatus = "Program Start.";
        m_PortNumber = port;
        m_AutoConnect = autoConnect;
        m_PortOpen = false;
        m_LineFree = true;
        m_QueueMode = false;
        m_Refresh = false;
        m_LastEvent = Now();
    }
    SerialPort::SetStopBitsChoice(1);
    if (autoConnect) OpenPort();
    bool open = false;
    {
        Locked lock(*this);
        m_Selected = 0;
        // Parameters are left as they were; they change when a drive answers a parameter request
        // or SetParameter is called.
        for (ServoDrive& d : m_Drives)
        {
            d.Firmware.clear();
            d.Status = 0;
            d.Position = d.FollowingError = 0;
            d.Velocity = d.LValue = 0.0;
        }
        open = m_PortOpen;
    }
    if (open)
    {
        // Reset first, then the count of drives. The waits are made without the lock because the
        // replies come in on the port's thread, which needs it.
        ResetRing();
        m_Hooks.Wait(RingWaitMs);
        InitRing();
        m_Hooks.Wait(RingWaitMs);
    }
}

void SerialRing::Start(int port, bool autoConnect)
{
    // An earlier clock thread has to be joined first: assigning to a std::thread that is still
    // joinable ends the program.
    StopTimers();
    {
        std::lock_guard lock(m_ClockLock);
        m_ClockStop = false;
    }
    // Initialise runs on the new thread, so the caller does not sit through its two waits of 1.2
    // seconds.
    m_Clock = std::thread([this, port, autoConnect] { ClockThread(port, autoConnect); });
}

// Ticks are set by deadline, not by sleeping a fixed time after each one, so the time spent in the
// timers does not add up as drift. Initialise is not interrupted by a stop request, which is first
// looked at when it returns.
void SerialRing::ClockThread(int port, bool autoConnect)
{
    Initialise(port, autoConnect);
    auto next = std::chrono::steady_clock::now();
    int ticks = 0;
    std::unique_lock lock(m_ClockLock);
    while (!m_ClockStop)
    {
        next += std::chrono::milliseconds(QueueTimerMs);
        // Returns true just when a stop was asked for; the predicate keeps a spurious wake-up from
        // counting as a tick.
        if (m_ClockWake.wait_until(lock, next, [this] { return m_ClockStop; })) break;
        // Released while the timers work, so that StopTimers can set its flag meanwhile.
        lock.unlock();
        QueueTimer();
        // 1000 / 50 makes every twentieth tick a second.
        if (++ticks >= SecondMs / QueueTimerMs)
        {
            ticks = 0;
            SecondTimer();
        }
        lock.lock();
        // A clock that fell far behind (a suspended machine) starts afresh.
        if (std::chrono::steady_clock::now() - next > std::chrono::seconds(2)) next = std::chrono::steady_clock::now();
    }
}

// The flag is set under the lock so that the clock cannot miss the wake-up between testing it and
// going to sleep. Never call this on the clock thread, for instance from a hook, as it would join
// itself, nor with the ring's lock held, which a tick may be waiting for.
void SerialRing::StopTimers()
{
    {
        std::lock_guard lock(m_ClockLock);
        m_ClockStop = true;
    }
    m_ClockWake.notify_all();
    if (m_Clock.joinable()) m_Clock.join();
}

void SerialRing::Stop()
{
    // The clock goes first: its thread may still be inside Initialise and would otherwise open the
    // port again after it was stopped.
    StopTimers();
    m_Port.Stop();
}

bool SerialRing::OpenPort()
{
    int port = 1;
    {
        Locked lock(*this);
        port = m_PortNumber;
    }
    // Never with the lock held: the port's thread takes it to report its start.
    m_Port.Stop();
    // The choice is shared by the whole process and the serial monitor sets it to 0, so it is set
    // again right before opening.
    SerialPort::SetStopBitsChoice(1);
    const std::string name = "COM" + std::to_string(port) + ":";
    // 57600 baud, no parity, 8 data bits, modem lines not watched.
    const int result = m_Port.Open(name.c_str(), 57600, 0, 8, 0);
    Locked lock(*this);
    m_PortOpen = result == SerialPort::OpenOk;
    m_ConnectionStatus = m_PortOpen ? " Serial Initialized " : " Port Opening Error ";
    // Bytes of a half-received frame must not be joined to the first reply of the new connection,
    // and requests queued for the old one are dropped.
    m_Count = 0;
    m_QueueRead = m_QueueWrite = 0;
    return m_PortOpen;
}

// Opens the port and no more; ResetRing and InitRing are separate calls.
void SerialRing::Connect()
{
    bool open = false;
    {
        Locked lock(*this);
        // m_PortOpen is also set by each port event, so Running is asked whether the event thread
        // is alive now.
        open = m_PortOpen && m_Port.Running();
    }
    if (!open) OpenPort();
}

// Leaving queue mode lets the next request go straight out if the line is free. m_QueueTimerOn may
// stay set; the next QueueTimer that finds the line free and the queue empty clears it.
void SerialRing::EmptyQueueLocked()
{
    m_QueueRead = m_QueueWrite = 0;
    m_QueueMode = false;
}

void SerialRing::ResetRing()
{
    Locked lock(*this);
    // Freeing the line and emptying the queue first makes the reset go out at once, even if an
    // earlier reply never came.
    m_LineFree = true;
    EmptyQueueLocked();
    SendFrameLocked({0x9C, 0x20, StatusGood, FrameEnd}, AskResetRing, 0);
}

// Takes its turn like other requests if the line is busy. The reply opens with A0 plus the number
// of drives, so A3 means three.
void SerialRing::InitRing()
{
    Locked lock(*this);
    SendFrameLocked({RingSize, StatusGood, FrameEnd}, AskInitRing, 0);
}

void SerialRing::TransmitLocked(const std::vector<uint8_t>& frame)
{
    // A frame given while the port still writes is dropped by the port; the watchdog then
    // frees the line.
    m_Port.Send(frame.data(), static_cast<int>(frame.size()));
}

// Sends at once or queues. The type and parameter are kept beside the frame because the reply does
// not say which question it answers.
void SerialRing::SendFrameLocked(std::vector<uint8_t> frame, int type, int parameter)
{
    if (m_LineFree && !m_QueueMode)
    {
        m_LineFree = false;
        m_PendingType = type;
        m_PendingParameter = parameter;
        TransmitLocked(frame);
        return;
    }
    // Queue mode outlasts the queue itself: later requests are queued too, which keeps them in
    // order, until EmptyQueueLocked or Initialise ends it.
    m_QueueMode = true;
    // One slot stays free, because equal read and write positions mean an empty queue. On overflow
    // the new request is lost, and with m_RingOk false the position polling pauses until a good
    // ring-size reply.
    if (QueuedLocked() >= QueueSlots - 1)
    {
        m_RingOk = false;
        BoxLocked("Too Many Messages. Buffer Overflow");
        return;
    }
    m_QueueTimerOn = true;
    Queued& q = m_Queue[static_cast<size_t>(m_QueueWrite)];
    q.Frame = std::move(frame);
    q.Type = static_cast<int16_t>(type);
    q.Parameter = static_cast<int16_t>(parameter);
    m_QueueWrite = (m_QueueWrite + 1) % QueueSlots;
}

// Builds address, command text and frame end: "z12" for drive 1 becomes E1 7A 31 32 98. A drive
// beyond those located is ignored silently, so nothing goes out while m_Located is 0.
void SerialRing::RequestLocked(int drive, const std::string& command, int type, int parameter)
{
    if (drive < 0 || drive >= m_Located || drive >= MaxDrives) return;
    std::vector<uint8_t> frame;
    frame.reserve(command.size() + 2);
    frame.push_back(static_cast<uint8_t>(DriveAddress + drive));
    frame.insert(frame.end(), command.begin(), command.end());
    frame.push_back(FrameEnd);
    SendFrameLocked(std::move(frame), type, parameter);
}

void SerialRing::QueueTimer()
{
    Locked lock(*this);
    // While a reply is awaited nothing is sent; a complete frame or the watchdog frees the line.
    if (!m_QueueTimerOn || !m_LineFree) return;
    if (QueuedLocked() > 0)
    {
        Queued& q = m_Queue[static_cast<size_t>(m_QueueRead)];
        // The slot may be given up before its frame is sent, since the lock keeps SendFrameLocked
        // from refilling it.
        m_QueueRead = (m_QueueRead + 1) % QueueSlots;
        m_PendingType = q.Type;
        m_PendingParameter = q.Parameter;
        m_LineFree = false;
        TransmitLocked(q.Frame);
        if (QueuedLocked() == 0) m_QueueTimerOn = false;
        return;
    }
    m_QueueTimerOn = false;
}

void SerialRing::SecondTimer()
{
    // Asked before the lock is taken, so the hook may use locks of its own without a deadlock.
    const bool emergency = m_Hooks.Emergency ? m_Hooks.Emergency() : false;
    Locked lock(*this);
    // Any port event counts as life, a finished write included. While silence lasts this repeats
    // every second, and clearing the pending type lets the status requests below try the line
    // again.
    if (Now() - m_LastEvent > WatchdogSeconds)
    {
        m_CommLost = true;
        m_PendingType = 0;
        m_LineFree = true;
        EmptyQueueLocked();
        StatusLocked("Communications lost to Servos");
    }
    if (m_FirstShow) m_FirstShow = false; // the window goes to the task bar
    if (m_Refresh && m_MayShow)
    {
        ++m_DisplayRevision;
        m_Refresh = false;
    }
    if (m_PendingType == 0)
        for (int d = 0; d < m_Located; ++d)
            RequestLocked(d, "D", AskStatus, 0);
    // If the status requests were queued, m_PendingType is still 0 and these three line up behind
    // them; if one was sent directly, they are skipped this time.
    if (m_MayShow && m_PendingType == 0 && m_RingOk && !m_ValueFocus && !emergency)
    {
        RequestLocked(m_Selected, "p", AskPosition, 0);
        RequestLocked(m_Selected, "v", AskVelocity, 0);
        RequestLocked(m_Selected, "L", AskL, 0);
    }
}

// Runs on the port's event thread. The locked part ends before Receive, which takes the lock
// itself.
void SerialRing::OnPortEvent(int event)
{
    {
        Locked lock(*this);
        m_LastEvent = Now();
        m_PortOpen = true;
        m_Refresh = true;
        ++m_MessageCount;
        if (event == SerialDataReceived && m_CommLost)
        {
            m_CommLost = false;
            StatusLocked(" Communications restored to servos");
        }
    }
    if (event != SerialDataReceived) return;
    Receive(reinterpret_cast<const uint8_t*>(m_Port.ReceivedData()), m_Port.ReceivedCount());
    // Comes last because the port's buffer is valid only until then; without it the port would
    // read nothing more.
    m_Port.RearmRead();
}

// Adds to m_Buffer across calls, since one read may bring a single byte of a frame.
void SerialRing::Receive(const uint8_t* data, int count)
{
    if (data == nullptr || count <= 0) return;
    Locked lock(*this);
    for (int i = 0; i < count; ++i)
    {
        if (m_Count >= ReceiveSize - 1)
        {
            BoxLocked("Wrap Error..Too much Data!");
            m_Count = 0;
            return;
        }
        // Ends this delivery without a frame check. Bytes already gathered stay, so with one byte
        // per read just the filtered byte is left out.
        if (Filtered(data[i])) return;
        m_Buffer[static_cast<size_t>(m_Count++)] = data[i];
    }
    FrameCheckLocked();
}

void SerialRing::FrameCheckLocked()
{
    // Only the last byte is tested; until it is a frame end the bytes wait for the next delivery.
    if (m_Count == 0 || m_Buffer[static_cast<size_t>(m_Count - 1)] != FrameEnd) return;
    // Any frame end frees the line, even when the frame turns out bad, so the queue can move on.
    m_LineFree = true;
    const uint8_t a = m_Buffer[0];
    // A frame end with nothing before it is a fragment.
    const uint8_t s = m_Count >= 2 ? m_Buffer[static_cast<size_t>(m_Count - 2)] : 0;

    // First bytes A1 to A5 are ring-size replies for one to five drives. They are handled before
    // the general status test because a bad one also has to reset the drive count.
    if (m_Count >= 2 && a > RingSize && a <= RingSize + 5)
    {
        const int n = a - RingSize;
        m_Count = 0;
        if (n != m_Located)
        {
            // Must be set before RefreshLocked, as RequestLocked refuses drives beyond it. A reply
            // with an unchanged count does not request everything again.
            m_Located = n;
            RefreshLocked();
        }
        if (s == StatusGood)
        {
            m_DataStatus = "Ring Initialization Complete";
            m_RingOk = true;
            m_Refresh = true;
        }
        else
        {
            // With no drives located, RequestLocked turns away new requests until a later
            // ring-size reply.
            m_Located = 0;
            m_RingOk = false;
            m_DataStatus = "Ring Initialization Error";
        }
        m_PendingType = 0;
        return;
    }
    // m_PendingType stays set here, so SecondTimer adds no polls until a good reply or the
    // watchdog clears it.
    if (m_Count < 2 || s != StatusGood)
    {
        m_DataStatus = s == StatusError && m_Count >= 2 ? "Param Error or Hardware Error" : "Packet Fragmentation Error.";
        m_Refresh = true;
        m_Count = 0;
        return;
    }

    // Between the address and the status byte; none when the two are one byte.
    const size_t length = m_Count >= 3 ? static_cast<size_t>(m_Count - 3) : 0;
    // C1 '4' '2' 9B 98 has five bytes, so length is 2, the payload is "42" and the drive is 1.
    const std::string payload(reinterpret_cast<const char*>(m_Buffer.data()) + 1, length);
    m_Count = 0;
    m_Refresh = true;
    const int d = static_cast<int>(a) - ReplyAddress;
    const bool ringFrame = m_PendingType == AskInitRing || m_PendingType == AskResetRing;
    // Replies to the two ring requests need not start with a drive address: A0 gives d = -32 and
    // is accepted while one of them is pending.
    if ((d < 0 || d >= MaxDrives) && !ringFrame)
    {
        m_RingOk = false;
        BoxLocked(" Scrambled Message Recieved.");
        return;
    }
    // Must come before the pending type is cleared, since that type decides where the payload
    // goes.
    if (d >= 0 && d < MaxDrives) StoreReplyLocked(d, payload);
    m_PendingType = 0;
    m_DataStatus = "Request Complete.";
}

// Stores a payload by the type of the pending request. A payload that is not a number counts as 0,
// and types without a case, such as writes and moves, store nothing.
void SerialRing::StoreReplyLocked(int drive, const std::string& payload)
{
    ServoDrive& r = m_Drives[static_cast<size_t>(drive)];
    switch (m_PendingType)
    {
    case AskFirmware:
        r.Firmware = payload;
        break;
    case AskStatus:
        // Read as signed decimal, then taken as bits: "128" sets bit 7, and a negative number
        // keeps its top bit.
        r.Status = static_cast<uint32_t>(LeadingInteger(payload));
        break;
    case AskParameter:
        if (m_PendingParameter >= 0 && m_PendingParameter < ServoDrive::ParameterCount)
        {
            const double scale = ServoParameterTable()[static_cast<size_t>(m_PendingParameter)].Scale;
            r.Parameters[static_cast<size_t>(m_PendingParameter)] =
                scale == 0 ? 0.0 : static_cast<double>(LeadingInteger(payload)) / scale;
        }
        break;
    case AskL:
        r.LValue = static_cast<double>(LeadingInteger(payload)) / 65536.0;
        break;
    case AskPosition:
    {
        size_t end = 0;
        r.Position = static_cast<int32_t>(LeadingInteger(payload, &end));
        // "1200 -3" is position 1200 and following error -3. Without a blank the previous
        // following error stays.
        const size_t blank = payload.find(' ');
        if (blank != std::string::npos) r.FollowingError = static_cast<int32_t>(LeadingInteger(payload.substr(blank + 1)));
        break;
    }
    case AskVelocity:
        // A raw 524288 is a velocity of 2.0.
        r.Velocity = static_cast<double>(LeadingInteger(payload)) / 262144.0;
        break;
    default:
        break;
    }
}

// Asks each located drive for its firmware, its status and the 58 rows whose scale is not 0. These
// 60 requests need queue room and take about 3 seconds per drive at one per tick.
void SerialRing::RefreshLocked()
{
    const auto& table = ServoParameterTable();
    for (int d = 0; d < m_Located; ++d)
    {
        m_DataStatus = "Request in Progress.";
        RequestLocked(d, "F", AskFirmware, 0);
        RequestLocked(d, "D", AskStatus, 0);
        for (int row = 0; row < ServoDrive::ParameterCount; ++row)
            if (table[static_cast<size_t>(row)].Scale != 0) RequestLocked(d, "z" + std::to_string(row), AskParameter, row);
    }
    m_Refresh = true;
}

void SerialRing::RefreshData()
{
    Locked lock(*this);
    RefreshLocked();
}

// Judges by the last status words stored and asks the drives nothing.
bool SerialRing::AnyDriveDisabled() const
{
    std::lock_guard lock(m_Lock);
    for (int d = 0; d < m_Located && d < MaxDrives; ++d)
        if (m_Drives[static_cast<size_t>(d)].Status & DriveDisabledBit) return true;
    return false;
}

void SerialRing::ClearShutdownsLocked()
{
    for (int d = 0; d < m_Located; ++d)
        RequestLocked(d, "b", AskClearShutdown, 0);
}

void SerialRing::ClearShutdowns(short)
{
    Locked lock(*this);
    ClearShutdownsLocked();
}

bool SerialRing::ClearAfterReset()
{
    Locked lock(*this);
    bool disabled = false;
    for (int d = 0; d < m_Located && d < MaxDrives; ++d)
        disabled = disabled || (m_Drives[static_cast<size_t>(d)].Status & DriveDisabledBit) != 0;
    if (!disabled) return false;
    ClearShutdownsLocked();
    ClearShutdownsLocked();
    // Clearing the stored words keeps the same shutdown from being acted on again before a new
    // status reply arrives.
    for (int d = 0; d < m_Located && d < MaxDrives; ++d)
        m_Drives[static_cast<size_t>(d)].Status = 0;
    return true;
}

void SerialRing::SelectDrive(int drive)
{
    Locked lock(*this);
    // Drives not yet located may be selected, but m_Selected always remains a valid index into
    // m_Drives, which SetParameter, Zero and Snapshot rely on.
    if (drive < 0 || drive >= MaxDrives) return;
    m_Selected = drive;
    m_Refresh = true;
}

// Steps to the next row with a scale, wrapping at the end: from 35 it goes to 45. The loop ends
// because such rows exist.
void SerialRing::ParameterUp()
{
    Locked lock(*this);
    const auto& table = ServoParameterTable();
    do
        m_Row = m_Row >= ServoDrive::ParameterCount - 1 ? 0 : m_Row + 1;
    while (table[static_cast<size_t>(m_Row)].Scale == 0);
    m_Refresh = true;
}

// The reverse of ParameterUp: from 45 to 35, and from 0 to 74.
void SerialRing::ParameterDown()
{
    Locked lock(*this);
    const auto& table = ServoParameterTable();
    do
        m_Row = m_Row <= 0 ? ServoDrive::ParameterCount - 1 : m_Row - 1;
    while (table[static_cast<size_t>(m_Row)].Scale == 0);
    m_Refresh = true;
}

void SerialRing::SetParameter(double value)
{
    Locked lock(*this);
    const double scale = ServoParameterTable()[static_cast<size_t>(m_Row)].Scale;
    // Shown at once; the read requested after the write then replaces it with what the drive
    // reports. In row 12, 5.003 is raw 640.384, goes out as "w12 640" and a drive holding 640
    // reads back as 5.0.
    m_Drives[static_cast<size_t>(m_Selected)].Parameters[static_cast<size_t>(m_Row)] = value;
    const double raw = value * scale;
    // Out-of-range values are held at the 32-bit limits the drive takes.
    const long long sent = raw >= 2147483647.0 ? 2147483647LL : raw <= -2147483648.0 ? -2147483648LL : static_cast<long long>(raw);
    RequestLocked(m_Selected, "w" + std::to_string(m_Row) + " " + std::to_string(sent), AskWrite, m_Row);
    RequestLocked(m_Selected, "z" + std::to_string(m_Row), AskParameter, m_Row);
}

void SerialRing::Zero()
{
    Locked lock(*this);
    // The last position received, not a fresh one: 1500 sends "a-1500". The wider type lets even
    // the lowest 32-bit value be negated.
    const long long position = m_Drives[static_cast<size_t>(m_Selected)].Position;
    RequestLocked(m_Selected, "a" + std::to_string(-position), AskZero, 0);
}

void SerialRing::ReleaseSlider(int position)
{
    Locked lock(*this);
    // Sends the distance from the rest position, so a slider released at rest sends "c0".
    RequestLocked(m_Selected, "c" + std::to_string(position - SliderRest), AskMove, 0);
}

// While false, SecondTimer holds back the display revision and the position polling; a pending
// refresh is kept until it is true again.
void SerialRing::SetMayShow(bool mayShow)
{
    Locked lock(*this);
    m_MayShow = mayShow;
}

// While true, the position, velocity and L polls pause, but status requests go on.
void SerialRing::SetValueFocus(bool focus)
{
    Locked lock(*this);
    m_ValueFocus = focus;
}

// Used at the next OpenPort; a port already open is not changed.
void SerialRing::SetPortNumber(int port)
{
    Locked lock(*this);
    m_PortNumber = port;
}

void SerialRing::SetAutoConnect(bool on)
{
    Locked lock(*this);
    m_AutoConnect = on;
}

// Holds only until the drive's next status reply overwrites it.
void SerialRing::SetStatusWord(int drive, uint32_t status)
{
    Locked lock(*this);
    if (drive >= 0 && drive < MaxDrives) m_Drives[static_cast<size_t>(drive)].Status = status;
}

// Returns a copy, so the caller can read it without the lock; a number out of range gives a
// default ServoDrive.
ServoDrive SerialRing::Drive(int drive) const
{
    std::lock_guard lock(m_Lock);
    return drive >= 0 && drive < MaxDrives ? m_Drives[static_cast<size_t>(drive)] : ServoDrive{};
}

// Copies everything under one lock, so the fields belong to the same moment.
SerialRing::View SerialRing::Snapshot() const
{
    std::lock_guard lock(m_Lock);
    View v;
    v.Port = m_PortNumber;
    v.AutoConnect = m_AutoConnect;
    v.ConnectionStatus = m_ConnectionStatus;
    v.DataStatus = m_DataStatus;
    v.MessageCount = m_MessageCount;
    v.DrivesLocated = m_Located;
    v.SelectedDrive = m_Selected;
    v.ParameterRow = m_Row;
    v.RingOk = m_RingOk;
    v.PortOpen = m_PortOpen;
    v.CommLost = m_CommLost;
    v.LineFree = m_LineFree;
    v.QueueMode = m_QueueMode;
    v.Pending = QueuedLocked();
    v.PendingType = m_PendingType;
    v.MayShow = m_MayShow;
    v.FirstShow = m_FirstShow;
    v.DisplayRevision = m_DisplayRevision;
    v.Selected = m_Drives[static_cast<size_t>(m_Selected)];
    return v;
}
