#pragma once
// The threaded serial port of the servo ring and the serial monitor. Each open port has an
// event thread of its own that waits on the line and on a wake-up descriptor, and reports
// what happens to one listener. Received data comes one read at a time (one byte by
// default), and the port starts no new read until the listener has taken the data and
// called RearmRead. Writes are fire and forget from a 256-byte transmit buffer: a send
// while a write is still going, or of 256 bytes or more, is dropped.
//
// Port names are those of the operator's settings, "COM<n>" or "COM<n>:", and name the
// device Zelm would open for that port ($CORVANE_COM<n>, else /dev/ttyS<n-1>). The device
// is held for this program alone (flock and the terminal's exclusive mode).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// What the event thread reports to its listener.
enum SerialPortEvent : int
{
    SerialThreadStarted = 0,
    SerialThreadEnded = 1, // Stop, a failed read or write, or the far end gone: the port is closed
    SerialWriteDone = 2,
    SerialDataReceived = 3, // ReceivedData()/ReceivedCount() hold it until RearmRead
    SerialRingIndicator = 4,
    SerialCarrierOn = 5,
    SerialCarrierOff = 6,
};

// The listener. Invoke runs on the port's event thread, one call at a time; it must not wait
// on the user-interface thread (message boxes are posted, see PostedMessage.h).
class SerialCallback
{
  public:
    virtual ~SerialCallback() = default;
    virtual bool Invoke(int event) = 0;
};

// A listener that calls a member function of its target.
template <typename T> class SerialMemberCallback : public SerialCallback
{
  public:
    using Handler = void (T::*)(int event);

    SerialMemberCallback() = default;
    SerialMemberCallback(T* target, Handler handler) : m_Target(target), m_Handler(handler) {}
    void Set(T* target, Handler handler)
    {
        m_Target = target;
        m_Handler = handler;
    }

    bool Invoke(int event) override
    {
        if (m_Target != nullptr && m_Handler != nullptr)
            (m_Target->*m_Handler)(event);
        else
            std::fputs("ERROR : the callback function has not been defined !!!!\n", stdout);
        return false;
    }

  private:
    T* m_Target = nullptr;
    Handler m_Handler = nullptr;
};

class SerialPort
{
  public:
    // Open's results; a later failure replaces an earlier one.
    enum OpenResult : int
    {
        OpenOk = 0,
        OpenModemWatchFailed = 1, // the modem lines cannot be watched
        OpenTimeoutsFailed = 2,
        OpenLineRefused = 4, // the device refused the line settings
        OpenPortFailed = 8,  // no such device, or another program holds it
        OpenNoName = 16,
        OpenEventsInvalid = 32, // the object was closed and cannot open again
    };

    static constexpr int TransmitSize = 256; // a send must be shorter
    static constexpr int MaxReadSize = 256;

    SerialPort();
    ~SerialPort(); // Close
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The listener; set it before Open.
    void SetCallback(SerialCallback* callback) { m_Callback = callback; }

    // Opens the port and starts its event thread: parity 0 none, 1 odd, 2 even (any other
    // value none), dataBits as given, stop bits by the process-wide choice, DTR and RTS on,
    // no flow control. A port still open is stopped and closed first.
    int Open(const char* name, int baud, int parity, int dataBits, int watchModem);

    // Queues one write. Dropped without a word when a write is still going, when length is
    // negative or 256 or more, when data is null and when no event thread runs.
    void Send(const void* data, int length);
    // 1 from Send until the write has left (or the thread has ended).
    int IsSending() const { return m_WritePending.load(std::memory_order_acquire); }

    // The data of the last read, valid while the listener handles SerialDataReceived.
    const char* ReceivedData() const { return m_Receive; }
    int ReceivedCount() const { return m_ReceivedCount; }
    // Lets the port read again; it never does so by itself.
    void RearmRead();

    // Ends the event thread, which closes the port and reports SerialThreadEnded. Always
    // wakes the thread and waits until it has ended; from the listener itself it only asks.
    void Stop();
    // Stop, then frees the wake-up descriptor: the object cannot open again (OpenEventsInvalid).
    // The destructor closes; a listener never destroys the port it listens to.
    void Close();

    // Bytes asked for per read, 1 to 256; set it while the port is closed.
    void SetReadSize(int n);
    // Bytes waiting in the input queue, 0 when closed.
    int InputQueueCount() const;

    bool Running() const { return m_Running.load(std::memory_order_acquire) != 0; }
    // The name given to Open, at most 10 characters.
    const std::string& Name() const { return m_Name; }

    // The process-wide stop-bits choice: 1 two stop bits, 0 one. The servo ring sets 1 and
    // the serial monitor 0 as they initialise; Open reads it.
    static void SetStopBitsChoice(int twoStopBits);
    static int StopBitsChoice();

  private:
    enum Request : unsigned
    {
        RequestStop = 1,
        RequestRead = 2,
        RequestWrite = 4,
    };

    void Run(int fd, bool watchModem);
    void Ask(unsigned request);
    void Notify(int event);
    // After the loop: closes the port, clears the pending flags, reports the end.
    void EndThread(int fd);

    SerialCallback* m_Callback = nullptr;
    std::string m_Name;
    int m_Baud = 0;
    int m_Parity = 0;
    int m_WatchModem = 0;
    int m_ReadSize = 1;

    int m_Wake = -1; // eventfd: the thread's wake-up
    std::atomic<unsigned> m_Requests{0};
    std::atomic<int> m_Running{0};
    std::atomic<uint8_t> m_WritePending{0};
    std::mutex m_SendLock;    // a send and the thread's end never cross
    std::mutex m_ControlLock; // Open, Stop and Close one at a time
    std::thread m_Thread;
    std::atomic<std::thread::id> m_EventThread{};
    mutable std::mutex m_FdLock; // the port descriptor while another thread looks at it
    int m_Fd = -1;

    char m_Receive[MaxReadSize + 1] = {};
    int m_ReceivedCount = 0;
    char m_Transmit[TransmitSize] = {};
    int m_TransmitLength = 0;
};
