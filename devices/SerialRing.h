#pragma once
// The serial servo ring: up to five drives on one line, each request addressed to one
// drive. The ring keeps a record of every drive (firmware, status word, position, following
// error, velocity and 75 parameters), polls their status words every second, and lets the
// operator read and write parameters, clear shutdowns, jog a motor and zero its position.
//
// The port's event thread parses the replies; the two timers (the 50 ms send queue and the
// per-second poll with the line watchdog) run on the ring's own clock thread, or are called
// by the caller when it drives the ring itself (tests). All ring state is under one lock,
// and nothing outside the ring is called while it is held: the status texts and boxes a
// call raises go out when it releases the lock.

#include "devices/SerialPort.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One drive of the ring, as its replies left it.
struct ServoDrive
{
    static constexpr int ParameterCount = 75;
    std::string Firmware;
    uint32_t Status = 0;
    int32_t Position = 0;
    int32_t FollowingError = 0;
    double Velocity = 0.0;
    double LValue = 0.0;
    std::array<double, ParameterCount> Parameters{};
};

// One row of the drives' parameter table: its name and the scale its raw value carries.
struct ServoParameter
{
    const char* Name;
    double Scale; // 0: never asked for, skipped when browsing
};
const std::array<ServoParameter, ServoDrive::ParameterCount>& ServoParameterTable();
// The row's value as the window shows it: "%d" for a row of scale 1, else "%.4f".
std::string ServoParameterText(int row, double value);

// The status word's 32 bits as the indicators name them, bit 0 first.
const std::array<const char*, 32>& ServoStatusBitNames();

class SerialRing
{
  public:
    static constexpr int MaxDrives = 6;    // drive numbers the wire carries, 0 to 5
    static constexpr int QueueSlots = 512; // at most 511 requests wait: five drives refresh whole
    static constexpr int ReceiveSize = 256; // at most 255 bytes are held
    static constexpr int SliderRest = 30000;

    enum RequestType : int
    {
        AskFirmware = 0,
        AskInitRing = 1,
        AskResetRing = 2,
        AskStatus = 3,
        AskClearShutdown = 4,
        AskParameter = 5,
        AskWrite = 6,
        AskX = 7,
        AskZero = 8,
        AskL = 9,
        AskPosition = 10,
        AskVelocity = 11,
        AskMove = 12,
    };

    struct Hooks
    {
        // The engine's status line ("Communications lost to Servos" and its return).
        std::function<void(const std::string&)> SetStatus;
        // The engine is in its emergency state: the motion poll rests.
        std::function<bool()> Emergency;
        // Wall-clock seconds (the watchdog's one-second resolution); tests hold it still.
        std::function<int64_t()> ClockSeconds;
        // The waits after Reset Ring and InitRing; tests pass one that returns at once.
        std::function<void(int ms)> Wait;
    };

    explicit SerialRing(Hooks hooks = {});
    ~SerialRing(); // StopTimers, then the port is stopped
    SerialRing(const SerialRing&) = delete;
    SerialRing& operator=(const SerialRing&) = delete;

    // The ring's start: the settings ("SerialRingPort", "SerialRingAuto"), the port opened
    // when auto-connect is on, and when it opened Reset Ring and InitRing, each followed by
    // its wait. The timers are not started.
    void Initialise(int port, bool autoConnect);
    // Initialise on the clock thread, which then runs the two timers until StopTimers.
    void Start(int port, bool autoConnect);
    void StopTimers();
    // Stops the timers and the port (the event thread ends and is joined).
    void Stop();

    // The two timers, for callers that drive the ring themselves.
    void QueueTimer();
    void SecondTimer();

    // The engine's questions.
    bool AnyDriveDisabled() const;
    // Sends "b" to every located drive, 0 upward (the argument is ignored).
    void ClearShutdowns(short which = 0);
    // The engine's Reset: with a drive disabled, clears the shutdowns twice and forgets the
    // status words of the located drives until new ones arrive. True when it did.
    bool ClearAfterReset();

    // Connection.
    bool OpenPort();     // " Serial Initialized " or " Port Opening Error "
    void Connect();      // opens the port unless it is open
    void ResetRing();    // 9C 20 9B 98 at once, the queue emptied
    void InitRing();     // A0 9B 98, sent or queued
    void RefreshData();  // "F", "D" and every parameter of every located drive

    // The operator's controls.
    void SelectDrive(int drive);
    void ParameterUp();
    void ParameterDown();
    // Set: the current row of the selected drive := value; "w<row> <raw>" then "z<row>".
    void SetParameter(double value);
    void Zero();                  // "a<-position>" to the selected drive
    void ReleaseSlider(int position); // "c<position - 30000>" to the selected drive
    void SetMayShow(bool mayShow);
    void SetValueFocus(bool focus);
    void SetPortNumber(int port);
    void SetAutoConnect(bool on);

    // One delivery of the port: the byte filter, then the frame check (public for the tests
    // and the benchmark that feed bytes without a port).
    void Receive(const uint8_t* data, int count);

    // What the window and the engine read.
    struct View
    {
        int Port = 1;
        bool AutoConnect = true;
        std::string ConnectionStatus;
        std::string DataStatus;
        int MessageCount = 0;
        int DrivesLocated = 0;
        int SelectedDrive = 0;
        int ParameterRow = 0;
        bool RingOk = false;
        bool PortOpen = false;
        bool CommLost = false;
        bool LineFree = true;
        bool QueueMode = false;
        int Pending = 0; // requests waiting in the queue
        int PendingType = 0;
        bool MayShow = true;
        bool FirstShow = true;
        int DisplayRevision = 0; // counts the per-second display refreshes
        ServoDrive Selected;
    };
    View Snapshot() const;
    ServoDrive Drive(int drive) const;
    // Rewrites a drive's stored status word (tests of the engine's watch).
    void SetStatusWord(int drive, uint32_t status);
    bool Sending() const { return m_Port.IsSending() != 0; }

  private:
    struct Queued
    {
        std::vector<uint8_t> Frame;
        int16_t Type = 0;
        int16_t Parameter = 0;
    };

    class Locked;

    void OnPortEvent(int event);
    // Called with m_Lock held.
    void RequestLocked(int drive, const std::string& command, int type, int parameter);
    void SendFrameLocked(std::vector<uint8_t> frame, int type, int parameter);
    void TransmitLocked(const std::vector<uint8_t>& frame);
    void RefreshLocked();
    void ClearShutdownsLocked();
    void FrameCheckLocked();
    void StoreReplyLocked(int drive, const std::string& payload);
    void EmptyQueueLocked();
    int QueuedLocked() const { return (m_QueueWrite - m_QueueRead + QueueSlots) % QueueSlots; }
    // The status line's text and a box, told once the lock is released (Locked).
    void StatusLocked(const std::string& text);
    void BoxLocked(const std::string& text);
    int64_t Now() const;
    void ClockThread(int port, bool autoConnect);

    Hooks m_Hooks;
    SerialPort m_Port;
    SerialMemberCallback<SerialRing> m_Callback;

    mutable std::mutex m_Lock;
    std::vector<std::string> m_Statuses; // told when m_Lock is released
    std::vector<std::string> m_Boxes;    // posted when m_Lock is released
    std::array<ServoDrive, MaxDrives> m_Drives{};
    int m_PortNumber = 1;
    bool m_AutoConnect = true;
    std::string m_ConnectionStatus = "Program Start.";
    std::string m_DataStatus;
    int m_Located = 0;
    bool m_RingOk = false;
    bool m_PortOpen = false;
    bool m_CommLost = false;
    bool m_LineFree = true;
    bool m_QueueMode = false;
    bool m_QueueTimerOn = false;
    int m_PendingType = 0;
    int m_PendingParameter = 0;
    std::array<uint8_t, ReceiveSize> m_Buffer{};
    int m_Count = 0;
    int64_t m_LastEvent = 0;
    int m_MessageCount = 0;
    int m_Selected = 0;
    int m_Row = 0;
    bool m_Refresh = false;
    bool m_MayShow = true;
    bool m_FirstShow = true;
    bool m_ValueFocus = false;
    int m_DisplayRevision = 0;
    std::vector<Queued> m_Queue = std::vector<Queued>(QueueSlots);
    int m_QueueRead = 0;
    int m_QueueWrite = 0;

    std::mutex m_ClockLock;
    std::condition_variable m_ClockWake;
    bool m_ClockStop = false;
    std::thread m_Clock;
};
