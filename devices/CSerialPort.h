#pragma once
// A plain synchronous serial port in which every failing call raises a CSerialException
// carrying the system's error number. Its one user in the program is the script function
// SendSerial (SendSerialText below): open, write the text, wait until it has left, close.
//
// Ports are numbered as the operator numbers them: port n is the device Zelm opens for
// COM<n> ($CORVANE_COM<n>, else /dev/ttyS<n-1>), held for this program alone while open.
// A port that does not exist raises ENOENT, one that another program holds EBUSY.
// Settings the terminal interface cannot give raise too: 1.5 stop bits EINVAL, handshakes
// on DTR or DSR ENOTSUP; so do the operations that only make sense for the completion
// machinery of another platform (ENOTSUP).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class CSerialException : public std::runtime_error
{
  public:
    explicit CSerialException(int error);
    // The errno value.
    int Error() const { return m_Error; }
    // The system's text for the error, copied into buffer (at most size - 1 characters and
    // a terminator). False, and an empty text, when the system has none.
    bool GetErrorMessage(char* buffer, size_t size) const;
    std::string GetErrorMessage() const;

  private:
    int m_Error;
};

// Raises a CSerialException with error, or with errno when error is 0.
[[noreturn]] void ThrowSerialException(int error = 0);

// The line settings of an open port, as GetState gives them and SetState takes them.
struct SerialLineState
{
    uint32_t Baud = 0;
    uint8_t DataBits = 8;
    int Parity = 2;      // CSerialPort::Parity
    int StopBits = 0;    // CSerialPort::StopBits
    int FlowControl = 0; // CSerialPort::FlowControl (NoFlowControl, CtsRtsFlowControl or XonXoffFlowControl)
};

// How long a read or a write may take, in ms, as the other platform counts it: a total of
// multiplier x bytes + constant (no limit when both are 0), and for reads a longest gap
// between two bytes (0 none). A read whose gap is MaxTimeout and whose total is 0 returns
// at once with what has come.
struct SerialTimeouts
{
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// Bytes waiting in the two queues.
struct SerialQueueStatus
{
    uint32_t InQueue = 0;
    uint32_t OutQueue = 0;
};

class CSerialPort
{
  public:
    enum Parity
    {
        EvenParity = 0,
        MarkParity = 1,
        NoParity = 2,
        OddParity = 3,
        SpaceParity = 4,
    };
    enum StopBits
    {
        OneStopBit = 0,
        OnePointFiveStopBits = 1,
        TwoStopBits = 2,
    };
    enum FlowControl
    {
        NoFlowControl = 0,
        CtsRtsFlowControl = 1,
        CtsDtrFlowControl = 2,
        DsrRtsFlowControl = 3,
        DsrDtrFlowControl = 4,
        XonXoffFlowControl = 5,
    };
    // Purge's flags, combined with |.
    enum PurgeFlags : uint32_t
    {
        PurgeTxAbort = 0x1, // nothing is ever in progress here: no effect
        PurgeRxAbort = 0x2, // likewise
        PurgeTxClear = 0x4, // throws away what waits to be sent
        PurgeRxClear = 0x8, // throws away what waits to be read
    };
    // GetModemStatus's bits.
    enum ModemStatus : uint32_t
    {
        CtsOn = 0x10,
        DsrOn = 0x20,
        RingOn = 0x40,
        CarrierOn = 0x80,
    };
    static constexpr uint32_t MaxTimeout = 0xFFFFFFFF;

    CSerialPort() = default;
    virtual ~CSerialPort(); // Close
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens port for reading and writing and sets its line: the rate and data bits (5 to 8)
    // as given, parity, stop bits and flow control by their tables (a value outside a table
    // leaves that setting as the port had it). Flow control NoFlowControl turns CTS, DSR and
    // XON/XOFF off and leaves the DTR and RTS lines as they were. On failure the port is
    // closed again before the exception leaves.
    void Open(int port, uint32_t baud = 9600, int parity = NoParity, uint8_t dataBits = 8,
              int stopBits = OneStopBit, int flowControl = NoFlowControl, bool overlapped = false);
    // Closes when open; never raises, harmless twice.
    void Close();

    // Takes over an open terminal descriptor (closing the current port) / hands the
    // descriptor out and forgets it.
    void Attach(int fd);
    int Detach();
    bool IsOpen() const { return m_Fd >= 0; }
    bool IsOverlapped() const { return m_Overlapped; }

    // Reads up to bytes within the time-outs; returns the count read.
    uint32_t Read(void* data, uint32_t bytes);
    // Writes within the write time-outs; returns the count written (all of it without one).
    uint32_t Write(const void* data, uint32_t bytes);
    // Waits until everything written has left the port.
    void Flush();

    void SetBreak();
    void ClearBreak();
    // Line errors are reported by the terminal in the data itself: the errors returned are
    // always 0; status receives the queue counts.
    uint32_t ClearError(SerialQueueStatus* status = nullptr);
    SerialLineState GetState() const;
    void SetState(const SerialLineState& state);

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();
    // As if the far end had sent XON (output goes on) or XOFF (output stops).
    void SetXON();
    void SetXOFF();
    uint32_t GetModemStatus() const;
    void Purge(uint32_t flags);

    SerialTimeouts GetTimeouts() const;
    void SetTimeouts(const SerialTimeouts& timeouts);
    // Presets: reads return at once with what has come and writes wait without limit; only
    // writes wait without limit; only reads return at once.
    void Set0Timeout();
    void Set0WriteTimeout();
    void Set0ReadTimeout();

    // Operations of the other platform's completion machinery, port configuration records
    // and comm events, which the terminal interface has no meaning for: each raises ENOTSUP.
    void ReadOverlapped(void* data, uint32_t bytes);
    void WriteOverlapped(const void* data, uint32_t bytes);
    void ReadEx(void* data, uint32_t bytes);
    void WriteEx(const void* data, uint32_t bytes);
    bool GetOverlappedResult(uint32_t& bytesTransferred, bool wait);
    void CancelIo();
    void TransmitChar(char c);
    void GetConfig();
    void SetConfig();
    static void GetDefaultConfig(int port);
    static void SetDefaultConfig(int port);
    void GetProperties();
    uint32_t GetMask();
    void SetMask(uint32_t mask);
    uint32_t WaitEvent();
    void Setup(uint32_t inQueue, uint32_t outQueue);

  protected:
    // Completion of a completion-routine read or write; nothing here ever completes one.
    virtual void OnCompletion(uint32_t errorCode, uint32_t bytesTransferred);

  private:
    // The descriptor, or a raised EBADF when the port is closed.
    int Handle() const;

    int m_Fd = -1;
    bool m_Overlapped = false;
    SerialTimeouts m_Timeouts;
};

// The script function SendSerial's work: opens COM<comPort> at baud without flow control,
// with no parity, 8 data bits and one stop bit when serialType is 0, else no parity, 7
// data bits and two stop bits; writes text, waits until it has left and closes. A failure
// goes to the error log with the port and the system's text; false then.
bool SendSerialText(int comPort, uint32_t baud, int serialType, std::string_view text);
